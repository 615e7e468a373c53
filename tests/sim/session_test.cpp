// Sessions of a workstation: what a child adopts and its parent takes back,
// and the session files that are refused.
#include "sim/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/escape.h"
#include "core/program.h"
#include "netware/access.h"
#include "netware/shell_state.h"
#include "sim/child_session.h"
#include "sim/network_fixture.h"
#include "sim/sim_error.h"

namespace tq {
namespace {

using sim::Session;

// Takes the session from the live workstation and puts the path of its description in it.
// TakeBackSession is given that path as well, and refuses a session that names another
// workstation.
Session Capture(NetworkFixture& net) {
  return sim::CaptureSession(net.Run().Network().WorkstationFile(), net.Dos(), &net.Shell());
}

// A session through its file format and back.
Session RoundTrip(const Session& s) { return sim::ParseSession(sim::FormatSession(s), "s.nwsim"); }

// Tells by a DOS error whether FS2 can be reached and written; 0 means that the file could be
// made. The handle is closed at once, so repeated probes do not use up handles.
int WriteInMhs(HostDos& dos) {
  uint16_t h = 0;
  int e = dos.Create("FS2\\SYS:MHS\\NEW.TXT", 0, h);
  if (e == 0) {
    EXPECT_EQ(dos.Close(h), 0);
  }
  return e;
}

TEST(Session, TakingBackAttachesDetachesAndLogsInAsTheSessionSays) {
  NetworkFixture net;
  net.SetPassword("FS2", "TESSIMAL", "KELVO");
  ResetProgramEnd();
  StartNetServices();
  StartAccessModule();
  InitAccess(HomePath.view());
  const std::string ws = net.Run().Network().WorkstationFile();
  // Both captures pass through the file format, so what is taken back below is just what a session
  // file can carry.
  Session before = RoundTrip(Capture(net));
  // A copy, because the shell's own table changes with the access and again with the taking back.
  const std::vector<uint8_t> tableBefore(net.Shell().GetConnectionIdTable().begin(),
                                         net.Shell().GetConnectionIdTable().end());
  ASSERT_TRUE(Access("FS2\\SYS:MHS"));
  // A change on a local drive beside the one on the network; both have to be undone and redone.
  ASSERT_EQ(net.Dos().ChangeDirectory("C:\\"), 0);
  Session after = RoundTrip(Capture(net));
  ASSERT_EQ(after.shell.connections.size(), 2u);
  EXPECT_EQ(after.shell.connections[1].server, "FS2");
  EXPECT_EQ(after.shell.connections[1].loggedIn, 0x0A000011u);

  // Back to the state before the access: FS2 detached, its connection ended.
  sim::TakeBackSession(before, net.Dos(), &net.Shell(), "s.nwsim", ws);
  // Slot 0 means not attached. The server is asked as well, by the connection number from the
  // later session, since a shell could forget a connection that is still open on the other side.
  EXPECT_EQ(net.Shell().SlotOf("FS2"), 0);
  EXPECT_EQ(net.Server("FS2").Connection(after.shell.connections[1].number), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(net.Shell().GetConnectionIdTable().begin(),
                                 net.Shell().GetConnectionIdTable().end()),
            tableBefore);
  EXPECT_EQ(WriteInMhs(net.Dos()), doserr::PathNotFound);
  std::string dir;
  // Drives count from 1 in this call, so 3 is C:.
  ASSERT_EQ(net.Dos().GetCurrentDirectory(3, dir), 0);
  EXPECT_EQ(dir, "DOS");
  // And forward again: attached with the same connection, TESSIMAL logged in.
  sim::TakeBackSession(after, net.Dos(), &net.Shell(), "s.nwsim", ws);
  // No password is passed in, so the login of TESSIMAL that follows rests on what the session
  // holds.
  EXPECT_EQ(net.Shell().SlotOf("FS2"), 2);
  EXPECT_EQ(net.LoggedIn("FS2"), "TESSIMAL");
  EXPECT_EQ(WriteInMhs(net.Dos()), 0);
  ASSERT_EQ(net.Dos().GetCurrentDirectory(3, dir), 0);
  EXPECT_EQ(dir, "");
  ResetProgramEnd();
}

TEST(Session, AFaultySessionChangesNothing) {
  NetworkFixture net;
  const std::string ws = net.Run().Network().WorkstationFile();
  // The one valid text from which each case is made by a single replacement, so a refusal can be
  // put down to that change.
  const std::string good = sim::FormatSession(Capture(net));
  struct Case {
    std::string from, to, fault;
  };
  // The line server = 'FS1' stands both with the connection and with drive F:. The rows take the
  // start of the next line along, user or volume, to choose which of the two is changed.
  const Case cases[] = {
      {"server = 'FS1'\nuser", "server = 'FS9'\nuser", "unknown server FS9"},
      {"server = 'FS1'\nvolume", "server = 'FS9'\nvolume", "drive F: is mapped to a volume not attached"},
      {"user = '00000001'", "user = '0BADBEEF'", "logged in as an unknown user of FS1"},
      {"volume = 'SYS'", "volume = 'VOL9'", "drive F: is mapped to a volume not attached"},
      {"current_dir = 'PUBLIC'", "current_dir = '..'", "is not a directory name"},
      {"id = 1", "id = 9", "id must be 1 to 8"},
      {"preferred = 0", "preferred = 0\nspare = 1", "unknown key \"spare\""},
      {"workstation = '" + ws + "'", "workstation = '/elsewhere/ws.toml'",
       "belongs to the workstation /elsewhere/ws.toml"},
      {"server = 'FS1'\nvolume = 'SYS'\n", "", "drive F: of the session is no local drive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = good;
    std::size_t at = text.find(c.from);
    // A row whose text no longer occurs in the format stops here, before npos reaches replace,
    // which would throw.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    // The parent refuses to take it back...
    std::string fault;
    try {
      // The refusal may come from the parser or from the taking back, so both are in the try
      // block. If neither throws, fault stays empty and the search below fails.
      Session s = sim::ParseSession(text, "s.nwsim");
      sim::TakeBackSession(s, net.Dos(), &net.Shell(), "s.nwsim", ws);
    } catch (const sim::SimError& e) {
      fault = e.fault;
    }
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    // Login and mapping must be as they were. The rows share net, so a half-done change would
    // spoil the cases after it too.
    EXPECT_EQ(net.LoggedIn("FS1"), "SUPERVISOR");
    std::string server, volume, root;
    EXPECT_TRUE(net.Shell().DriveMapping('F', server, volume, root));
    // ...and a child to adopt it (a network drive without its mapping would
    // be no drive there, and its session could not be read back).
    net.Tree().Write("state/refused.nwsim", text, 0600);
    // Mode 0600 matters: a file that other users may write is refused for that alone, and the
    // fault looked for would not appear.
    try {
      sim::AdoptWorkstation(net.Tree().Path("ws.toml"), net.Tree().Path("state/refused.nwsim"));
      ADD_FAILURE() << "a refused session adopted";
    } catch (const WorkstationError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

TEST(Session, OnlyARegularFileOfThisUserThatNoOneElseMayWriteIsAdopted) {
  NetworkFixture net;
  const std::string text = sim::FormatSession(Capture(net));
  TempTree& tree = net.Tree();
  tree.Write("state/good.nwsim", text, 0600);
  // 0620 lets the group write and 0602 lets others. The content is the valid one in both, so the
  // mode is what is refused.
  tree.Write("state/group.nwsim", text, 0620);
  tree.Write("state/world.nwsim", text, 0602);
  // The link leads to the valid file beside it, so being a link is the one thing wrong with it.
  tree.Symlink("good.nwsim", "state/link.nwsim");
  tree.MakeDir("state/dir.nwsim");
  ASSERT_EQ(::mkfifo(tree.Path("state/fifo.nwsim").c_str(), 0600), 0);
  struct Case {
    const char* file;
    const char* fault;  // empty: adopted
  } cases[] = {
      {"good.nwsim", ""},
      {"group.nwsim", "may be written by other users"},
      {"world.nwsim", "may be written by other users"},
      {"link.nwsim", "is a symbolic link, not a regular file"},
      {"dir.nwsim", "is not a regular file"},
      {"fifo.nwsim", "is not a regular file"},  // and no hang
      {"none.nwsim", "cannot read the session file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = tree.Path(std::string("state/") + c.file), fault;
    try {
      // The adopted workstation is not kept, so its session ends with this statement.
      sim::AdoptWorkstation(tree.Path("ws.toml"), path);
    } catch (const WorkstationError& e) {
      fault = e.what();
      // The error names the session file, not the description passed beside it.
      EXPECT_EQ(e.File(), path);
    }
    if (*c.fault == 0)
      EXPECT_EQ(fault, "");
    else
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
  }
  if (::geteuid() == 0) {  // only root can give a file away
    // The mode is still 0600 and root can read the file regardless, so it is the owner that gets
    // it refused.
    ASSERT_EQ(::chown(tree.Path("state/good.nwsim").c_str(), 65534, 65534), 0);
    try {
      sim::AdoptWorkstation(tree.Path("ws.toml"), tree.Path("state/good.nwsim"));
      ADD_FAILURE() << "another user's session adopted";
    } catch (const WorkstationError& e) {
      EXPECT_NE(std::string(e.what()).find("belongs to another user"), std::string::npos);
    }
  }
}

TEST(Session, AChildAdoptsTheSessionAndWritesBackWhatItChanged) {
  NetworkFixture net;
  // The parent: FS2 attached and TESSIMAL logged in there by hand.
  net.SetPassword("FS2", "TESSIMAL", "KELVO");
  ResetProgramEnd();
  StartNetServices();
  StartAccessModule();
  InitAccess(HomePath.view());
  ASSERT_TRUE(Access("FS2\\SYS:MHS"));
  ResetProgramEnd();
  std::string file = sim::CreateSessionFile(net.Tree().Path("state"), Capture(net));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    auto child = sim::AdoptWorkstation(net.Tree().Path("ws.toml"), file);
    EXPECT_EQ(WriteInMhs(child->Dos()), 0);  // the description alone has no FS2
    ASSERT_EQ(child->Dos().ChangeDirectory("C:\\"), 0);
    // Drives count from 0 in this call, so 2 is C:, where GetCurrentDirectory takes 3 for it.
    ASSERT_EQ(child->Dos().SetCurrentDrive(2), 0);
  }  // written back here
  Session back = sim::ReadSessionFile(file);
  EXPECT_EQ(back.currentDrive, 'C');
  EXPECT_EQ(back.currentDirs.at('C'), "");
  EXPECT_EQ(back.shell.connections.size(), 2u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mode has to outlast the write-back: with write permission for others the session would be
  // refused at the next adoption.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::unlink(file.c_str());
}

TEST(Session, AChildThatChangedNothingLeavesTheFileItWasGiven) {
  NetworkFixture net;
  std::string file = sim::CreateSessionFile(net.Tree().Path("state"), Capture(net));
  struct stat before, after;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  {
    auto child = sim::AdoptWorkstation(net.Tree().Path("ws.toml"), file);
    uint8_t attr = 0;
    // A query on a network drive: the child does work, but changes nothing that the session
    // records.
    EXPECT_EQ(child->Dos().GetAttributes("F:\\", attr), 0);
  }
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // The same file, not a copy renamed over it.
  EXPECT_EQ(after.st_ino, before.st_ino);
  // An equal inode alone would let a rewrite in place go by; the time covers that.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  ::unlink(file.c_str());
}

// The state directory, and so a session's path, comes from the description:
// its control characters are shown escaped, by the parent and the child.
TEST(Session, TheSessionPathIsShownWithItsControlCharactersEscaped) {
  NetworkFixture net;
  const std::string dir = "st\x1B]0;x\x07ate";
  net.Tree().MakeDir(dir);
  const std::string stateDir = net.Tree().Path(dir);
  const auto shownOk = [](const std::string& text) {
    return text.find('\x1B') == std::string::npos && text.find('\x07') == std::string::npos;
  };

  // The parent, for a session its child left unreadable.
  sim::SessionHook hook(net.Run().Network().WorkstationFile(), stateDir, net.Dos(), &net.Shell());
  ChildStart start;
  ASSERT_EQ(hook.Prepare(start), 0);
  std::string file;
  // The hook hands the path to the child in an environment variable, so the test finds the file
  // there.
  for (const auto& [name, value] : start.environment)
    if (name == sim::SessionVariable) file = value;
  ASSERT_EQ(file.rfind(stateDir + "/", 0), 0u) << file;
  // Write takes a path from the tree's root, so the root and the slash after it are cut off.
  net.Tree().Write(file.substr(net.Tree().Root().size() + 1), "[broken\n", 0600);
  // Finish gives the trouble back as a text and does not throw.
  const std::string note = hook.Finish(start, 0);
  EXPECT_TRUE(shownOk(note)) << note;
  EXPECT_EQ(note.rfind("nwsim: " + EscapeControlChars(file) + ":1: ", 0), 0u) << note;

  // The child, whose session cannot be written back.
  file = sim::CreateSessionFile(stateDir, Capture(net));
  // The write-back goes through a file of this name, with the process ID in it. A directory in its
  // place makes that step fail, even for root.
  const std::string blocker = file + "." + std::to_string(::getpid()) + ".new";
  ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
  std::string fault;
  {
    auto child = sim::AdoptWorkstation(net.Tree().Path("ws.toml"), file);
    // Needed, because a session without changes is not written back and no fault would arise.
    ASSERT_EQ(child->Dos().ChangeDirectory("C:\\"), 0);
    // Called by hand because the fault is its return value; the destructor at the end of the block
    // could not hand one over.
    fault = child->EndSession();
  }
  EXPECT_TRUE(shownOk(fault)) << fault;
  EXPECT_EQ(fault.rfind(EscapeControlChars(file) + ": cannot write the session: ", 0), 0u) << fault;
  ::rmdir(blocker.c_str());
  ::unlink(file.c_str());
}

}  // namespace
}  // namespace tq
