/*
 * Checks how a workstation description becomes a simulated network and how DOS calls then behave
 * on it. The first group mostly loads the standard description with one piece of text replaced and
 * compares the file, line and fault of the WorkstationError. The second group runs DOS calls and
 * shell requests on the loaded network and looks for their effect in the host tree and the
 * servers' state files. Tests that change the description or a state file first build the fixture
 * with false, write the files and only then call Load(), since the default constructor loads at
 * once.
 */
#include "sim/network_setup.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/host_dos.h"
#include "sim/network_fixture.h"

namespace tq {
namespace {

// Replaces the first occurrence only. A text that is not found fails the test, because the case
// would otherwise load the unchanged description and prove nothing.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
  std::size_t p = text.find(from);
  EXPECT_NE(p, std::string::npos) << from;
  if (p != std::string::npos) text.replace(p, from.size(), to);
  return text;
}

int LineOfText(const std::string& text, std::string_view what) {
  std::size_t p = text.find(what);
  int line = 1;
  for (std::size_t i = 0; i < p && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

TEST(NetworkDescription, StandardNetworkComesUpAsDescribed) {
  NetworkFixture net;
  sim::SimShell& shell = net.Shell();
  EXPECT_EQ(shell.SlotOf("FS1"), 1);
  EXPECT_EQ(shell.SlotOf("FS2"), 0);
  EXPECT_EQ(net.LoggedIn("FS1"), "SUPERVISOR");
  EXPECT_NE(shell.GetConnectionNumber(), 0);
  std::string server, volume, root;
  ASSERT_TRUE(shell.DriveMapping('F', server, volume, root));
  EXPECT_EQ(server + "\\" + volume + ":" + root, "FS1\\SYS:");
  // The table is indexed by drive from A: = 0, so entry 5 is F:, and its value is the slot of FS1.
  EXPECT_EQ(shell.GetDriveConnectionIdTable()[5], 1);
  EXPECT_EQ(net.Dos().CurrentDrive(), 5);
  std::string dir;
  // Here 0 means the current drive, not A: as in the numbering of CurrentDrive(). The directory
  // comes back without its leading backslash.
  EXPECT_EQ(net.Dos().GetCurrentDirectory(0, dir), 0);
  EXPECT_EQ(dir, "PUBLIC");
}

TEST(NetworkDescription, FaultsNameTheFileTheLineAndTheFault) {
  const std::string base(StandardDescription);
  struct Case {
    std::string text;
    std::string at;  // the text on the line the fault names
    std::string fault;
  };
  // A bad value or key is reported on its own line, but a fault that only shows when tables are
  // compared is reported on the table's header. An address used twice, for example, names
  // [servers.FS2], not the address line. Server names are compared without regard to case, so fs1
  // duplicates FS1.
  const Case cases[] = {
      {Replace(base, "version = \"3.11\"", "version = \"3.11\"\ncolour = \"blue\""), "colour",
       "unknown key \"colour\" for server FS1"},
      {Replace(base, "address = \"00000010:000000000001:0451\"", "address = \"10:1:451\""),
       "10:1:451", "bad address \"10:1:451\" of server FS1"},
      {Replace(base, "[servers.FS2]", "[servers.fs1]"), "[servers.fs1]", "duplicate server FS1"},
      {Replace(base, "00000030:000000000001:0451", "00000010:000000000001:0451") , "[servers.FS2]",
       "server FS2 has the address of FS1"},
      {Replace(base, "volume = \"SYS\"", "volume = \"VOL1\""), "[drives.F]",
       "drive F: is mapped to unknown volume FS1\\VOL1"},
      {Replace(base, "server = \"FS1\"\nvolume", "server = \"FS2\"\nvolume"), "[drives.F]",
       "drive F: is mapped to server FS2, which is not attached"},
      {Replace(base, "user = \"SUPERVISOR\"", "user = \"NOBODY\""), "[[connections]]",
       "user NOBODY does not exist on server FS1"},
      {Replace(base, "[[connections]]\nserver = \"FS1\"", "[[connections]]\nserver = \"FS9\""),
       "[[connections]]", "unknown server FS9"},
      {Replace(base, "current_dir = \"\\\\PUBLIC\"", "current_dir = \"\\\\NOWHERE\""), "[drives.F]",
       "of drive F: does not exist"},
      {Replace(base, "version = \"2.15\"", "version = \"two\""), "\"two\"", "is not a NetWare version"},
      {Replace(base, "volumes = { SYS = \"fs2/sys\" }", "volumes = { SYS = \"fs2/none\" }"),
       "fs2/none", "does not exist"},
      // A drive's root that climbs out of its volume and back in is refused all the same.
      {Replace(base, "volume = \"SYS\"\ncurrent_dir", "volume = \"SYS\"\ndir = '..\\..\\fs1\\sys'\ncurrent_dir"),
       "[drives.F]", "which is not a directory of volume SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    NetworkFixture net(false);
    net.Tree().Write("ws.toml", c.text);
    try {
      net.Load();
      // Without this a description that loads would pass, since the checks are all in the handler.
      ADD_FAILURE() << "no error";
    } catch (const WorkstationError& e) {
      EXPECT_EQ(e.File(), net.Tree().Path("ws.toml"));
      EXPECT_EQ(e.Line(), LineOfText(c.text, c.at));
      // Only part of the message is compared, as several cases give just its characteristic words.
      EXPECT_NE(e.Fault().find(c.fault), std::string::npos) << e.Fault();
    }
  }
}

// A drive whose root or current directory goes through a symbolic link out
// of its volume is refused at start for what it is, not taken as existing.
TEST(NetworkDescription, ALinkOutOfTheVolumeIsRefusedAtStart) {
  const std::string base(StandardDescription);
  struct Case {
    std::string text;
    std::string fault;
  };
  // In the first case the drive's root is itself the link. In the second the root PUBLIC is fine
  // and the current directory passes through a link below it; the fault gives the whole path but
  // names the link where it leaves the volume. The third has no link, so a directory that is
  // merely missing keeps its own message.
  const Case cases[] = {
      {Replace(base, "volume = \"SYS\"\ncurrent_dir = \"\\\\PUBLIC\"", "volume = \"SYS\"\ndir = 'OUT'"),
       "directory FS1\\SYS:OUT of drive F: leads out of volume FS1\\SYS (OUT is a symbolic link "
       "to a place outside it)"},
      {Replace(base, "current_dir = \"\\\\PUBLIC\"", "dir = 'PUBLIC'\ncurrent_dir = 'out\\SUB'"),
       "directory FS1\\SYS:PUBLIC\\OUT\\SUB of drive F: leads out of volume FS1\\SYS "
       "(PUBLIC\\OUT is a symbolic link to a place outside it)"},
      {Replace(base, "current_dir = \"\\\\PUBLIC\"", "current_dir = 'PUBLIC\\NONE'"),
       "directory FS1\\SYS:PUBLIC\\NONE of drive F: does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    NetworkFixture net(false);
    // SUB really exists behind the link, so the second case cannot be refused just for a missing
    // directory.
    net.Tree().MakeDir("outside/SUB");
    // A relative target is resolved from the directory that holds the link: two levels up from
    // fs1/sys is the root of the tree, and from fs1/sys/PUBLIC it takes three.
    net.Tree().Symlink("../../outside", "fs1/sys/OUT");
    net.Tree().Symlink("../../../outside", "fs1/sys/PUBLIC/OUT");
    net.Tree().Write("ws.toml", c.text);
    try {
      net.Load();
      ADD_FAILURE() << "no error";
    } catch (const WorkstationError& e) {
      EXPECT_EQ(e.File(), net.Tree().Path("ws.toml"));
      EXPECT_EQ(e.Line(), LineOfText(c.text, "[drives.F]"));
      EXPECT_EQ(e.Fault(), c.fault);
    }
  }
}

// Control characters of the description reach the message only escaped:
// they would clear the screen or set the window title, and a NUL would cut
// the message short.
TEST(NetworkDescription, ControlCharactersInFaultsAreEscaped) {
  const std::string base(StandardDescription);
  // The doubled backslashes put the escape sequences themselves into the file, and reading the
  // description turns them into real control characters.
  const std::string evil = "\\u001b[2J\\u001b]0;title\\u0007";
  const std::string shown = "\\x1B[2J\\x1B]0;title\\x07";
  // The user name appears in upper case, TITLE, while the x of \x1B stays small: the name is
  // converted first and escaped afterwards.
  const std::pair<std::string, std::string> cases[] = {
      {Replace(base, "00000010:000000000001:0451", evil),
       "bad address \"" + shown + "\" of server FS1"},
      {Replace(base, "version = \"3.11\"", "version = \"" + evil + "\""), "version \"" + shown + "\""},
      {Replace(base, "user = \"SUPERVISOR\"", "user = \"" + evil + "\""),
       "user \\x1B[2J\\x1B]0;TITLE\\x07 does not exist"},
      {Replace(base, "[drives.F]", "[drives.\"" + evil + "\"]"), "drive letter \"" + shown + "\""},
      {Replace(base, "current_drive = \"F\"", "current_drive = \"F\\u0000 after NUL\""),
       "current_drive \"F\\x00 after NUL\""},
  };
  for (const auto& [text, fault] : cases) {
    SCOPED_TRACE(fault);
    NetworkFixture net(false);
    net.Tree().Write("ws.toml", text);
    try {
      net.Load();
      ADD_FAILURE() << "no error";
    } catch (const WorkstationError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(fault), std::string::npos) << what;
      // The cast matters where char is signed: a byte from 0x80 up would be negative there and
      // count as a control character.
      EXPECT_TRUE(std::none_of(what.begin(), what.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
          << what;
      EXPECT_EQ(e.Fault().find('\x1b'), std::string::npos);
    }
  }
}

TEST(NetworkDescription, FaultInAStateFileNamesThatFile) {
  NetworkFixture net(false);
  // The file is well formed up to its third line, where the key shoe_size is unknown.
  net.Tree().Write("state/FS2.toml", "[users.ADMIN]\nid = \"0A000010\"\nshoe_size = 9\n");
  try {
    net.Load();
    ADD_FAILURE() << "no error";
  } catch (const WorkstationError& e) {
    EXPECT_EQ(e.File(), net.Tree().Path("state/FS2.toml"));
    EXPECT_EQ(e.Line(), 3);
  }
}

// If the directory were read as a state without users, the load would fail later, with SUPERVISOR
// missing on FS1 and the description named as the faulty file.
TEST(NetworkDescription, AStateFileThatIsNoFileIsNotAnEmptyBindery) {
  NetworkFixture net(false);
  // The fixture has already written this file, so it must go before a directory can take its name.
  ASSERT_EQ(::unlink(net.Tree().Path("state/FS1.toml").c_str()), 0);
  net.Tree().MakeDir("state/FS1.toml");
  try {
    net.Load();
    ADD_FAILURE() << "no error";
  } catch (const WorkstationError& e) {
    // Not blamed on the description's connection as SUPERVISOR.
    EXPECT_EQ(std::string(e.what()), net.Tree().Path("state/FS1.toml") + ": is a directory, not a file");
  }
}

TEST(NetworkDescription, WithoutServersThereIsNoShell) {
  NetworkFixture net(false);
  net.Tree().Write("ws.toml", "[workstation]\ncurrent_drive = \"C\"\n[drives.C]\npath = \"c\"\n");
  // The description is loaded straight into a setup of the test's own, and the fixture only lends
  // its tree. Load() is never called on it, so net.Dos() and net.Shell() must not be used here.
  sim::NetworkSetup setup;
  LoadWorkstation(net.Tree().Path("ws.toml"), {&setup});
  EXPECT_EQ(setup.Shell(), nullptr);
}

// The DOS layer on the simulated network.
TEST(NetworkFiles, ReadRightsAloneCannotCreate) {
  NetworkFixture net;
  net.Tree().Write("fs1/sys/DATA/OLD.TXT", "old");
  sim::SimShell& shell = net.Shell();
  // Log the workstation's FS1 connection in as JOE, who holds R F on SYS:DATA.
  shell.ConnectionOf(1)->loggedIn = 0x0A000002;
  HostDos& dos = net.Dos();
  uint16_t h = 0;
  // The same file is tried through the drive and through the server path, as both forms must meet
  // the same rights check.
  EXPECT_EQ(dos.Create("F:\\DATA\\NEW.TXT", 0, h), doserr::AccessDenied);
  EXPECT_EQ(dos.Create("FS1\\SYS:DATA\\NEW.TXT", 0, h), doserr::AccessDenied);
  EXPECT_FALSE(net.Tree().Exists("fs1/sys/DATA/NEW.TXT"));
  EXPECT_EQ(dos.Open("F:\\DATA\\OLD.TXT", 2, h), doserr::AccessDenied);  // read/write needs W
  EXPECT_EQ(dos.SetAttributes("F:\\DATA\\OLD.TXT", 0x80), doserr::AccessDenied);
  ASSERT_EQ(dos.Open("F:\\DATA\\OLD.TXT", 0, h), 0);
  uint16_t dx = 0;
  EXPECT_EQ(dos.IsHandleRemote(h, dx), 0);
  // Bit 15 of dx marks a handle on a network drive, as in the DOS IOCTL call.
  EXPECT_NE(dx & 0x8000, 0);
  EXPECT_EQ(dos.Close(h), 0);
  // The supervisor may.
  shell.ConnectionOf(1)->loggedIn = 0x00000001;
  ASSERT_EQ(dos.Create("F:\\DATA\\NEW.TXT", 0, h), 0);
  EXPECT_EQ(dos.Close(h), 0);
  EXPECT_TRUE(net.Tree().Exists("fs1/sys/DATA/NEW.TXT"));
}

TEST(NetworkFiles, NoPathLeavesTheVolume) {
  NetworkFixture net;
  // The file lies in fs1, one level above the volume's directory fs1/sys.
  net.Tree().Write("fs1/OUTSIDE.TXT", "secret");
  net.Tree().Symlink("../../fs1", "fs1/sys/PUBLIC/LINK");
  HostDos& dos = net.Dos();
  uint16_t h = 0;
  // F:..\.. starts from F:'s current directory \PUBLIC, so the first step up reaches the volume's
  // root and the second would leave it. The other forms start at the root, so there one step up is
  // already too many.
  for (const char* name : {"F:\\..\\OUTSIDE.TXT", "F:..\\..\\OUTSIDE.TXT", "FS1\\SYS:..\\OUTSIDE.TXT",
                           "FS1\\SYS:\\PUBLIC\\..\\..\\OUTSIDE.TXT", "F:\\PUBLIC\\LINK\\OUTSIDE.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(dos.Open(name, 0, h), 0);
  }
}

// Get Effective Directory Rights (E2h 03h) for a path of volume SYS.
uint8_t ServerRightsRequest(sim::SimShell& shell, std::string_view path) {
  // Two length bytes, low byte first, then the function 03h, directory handle 0 and the length of
  // the path. With no handle to start from, the path has to carry its volume name.
  std::vector<uint8_t> request = {0, 0, 0x03, 0, static_cast<uint8_t>(path.size())};
  request.insert(request.end(), path.begin(), path.end());
  // The length does not count its own two bytes, and is set once the path is in: SYS:PUBLIC\IN has
  // 13 characters, which gives 5 + 13 - 2 = 16. Only the low byte is filled, so a path may have at
  // most 252 characters.
  request[0] = static_cast<uint8_t>(request.size() - 2);
  // The reply has room for one byte of rights after its length; callers get only the completion
  // code.
  std::vector<uint8_t> reply = {1, 0, 0};
  return shell.Request(0xE2, request, reply);
}

TEST(NetworkFiles, ALinkOutOfTheVolumeIsRefusedByTheDosLayerAndTheServerAlike) {
  NetworkFixture net;
  net.Tree().Symlink("../DATA", "fs1/sys/PUBLIC/IN");
  // The target is the root of the tree, so PUBLIC\OUT\FS1 names a directory that exists on the
  // host and still has to be refused.
  net.Tree().Symlink(net.Tree().Root(), "fs1/sys/PUBLIC/OUT");
  // A link whose target is missing is denied, whereas the plain missing name PUBLIC\NONE counts as
  // not found.
  net.Tree().Symlink("NOWHERE", "fs1/sys/PUBLIC/DANGLING");
  struct Case {
    const char* path;
    int dosError;
    uint8_t serverCode;
  } cases[] = {
      {"PUBLIC\\IN", 0, sim::cc::Ok},  // a link that stays inside is followed
      {"PUBLIC\\OUT", doserr::AccessDenied, sim::cc::AccessDenied},
      {"PUBLIC\\OUT\\FS1", doserr::AccessDenied, sim::cc::AccessDenied},
      {"PUBLIC\\DANGLING", doserr::AccessDenied, sim::cc::AccessDenied},
      {"PUBLIC\\NONE", doserr::FileNotFound, sim::cc::InvalidPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    uint8_t attr = 0;
    // The connection is logged in as SUPERVISOR, so a denial here comes from the link and not from
    // missing rights.
    EXPECT_EQ(net.Dos().GetAttributes(std::string("F:\\") + c.path, attr), c.dosError);
    EXPECT_EQ(ServerRightsRequest(net.Shell(), std::string("SYS:") + c.path), c.serverCode);
  }
}

TEST(NetworkFiles, ShareableBitPersistsOnTheServer) {
  NetworkFixture net;
  net.Tree().Write("fs1/sys/PUBLIC/TQ.EXE", "x");
  ASSERT_EQ(net.Dos().SetAttributes("F:\\PUBLIC\\TQ.EXE", 0x80), 0);
  uint8_t attr = 0;
  // Set through the drive but read through the server path in small letters: both must lead to the
  // same record.
  ASSERT_EQ(net.Dos().GetAttributes("FS1\\SYS:PUBLIC\\tq.exe", attr), 0);
  EXPECT_EQ(attr, 0x80);
  // A new run reads the server's state again.
  net.Load();
  // The DOS layer is fetched anew, because Load() replaced the run that owned the former one.
  ASSERT_EQ(net.Dos().GetAttributes("F:\\PUBLIC\\TQ.EXE", attr), 0);
  EXPECT_EQ(attr, 0x80);
  // 0x80 is stored as decimal 128. The backslash is doubled once for the state file and once more
  // for the C++ literal.
  EXPECT_NE(net.Tree().Read("state/FS1.toml").find("\"SYS:PUBLIC\\\\TQ.EXE\" = 128"), std::string::npos);
}

// Counts the state files written into a directory (each write renames a
// new file over the old one) from its making on.
class StateWrites {
 public:
  // Non-blocking, so that Count() ends when the queue is empty instead of waiting for another
  // write.
  explicit StateWrites(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    // Both ends of each rename: two of the same event in a row would be
    // merged into one.
    EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
  }
  ~StateWrites() { ::close(fd_); }
  // Drains the waiting events and adds them to a running total, so a repeated call without a new
  // write gives the same number again.
  int Count() {
    // The events are read in place through a cast pointer, which needs their alignment.
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(p);
        // Only the arrival under the final name counts. The other half of the rename would count
        // the same write twice.
        if ((ev->mask & IN_MOVED_TO) && ev->len && std::string(ev->name) == "FS1.toml") ++count_;
        // Events vary in size: len covers the name with its padding, which the next event follows.
        p += sizeof(inotify_event) + ev->len;
      }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

TEST(NetworkFiles, ARenameChangesTheServersRecordsOnceAndOnlyWhenThereIsOne) {
  NetworkFixture net;
  net.Tree().Write("fs1/sys/PUBLIC/TQ.EXE", "x");
  net.Tree().Write("fs1/sys/PUBLIC/PLAIN.TXT", "y");
  ASSERT_EQ(net.Dos().SetAttributes("F:\\PUBLIC\\TQ.EXE", 0x80), 0);
  // Made only now, so that the write caused by SetAttributes above is not counted.
  StateWrites writes(net.Tree().Path("state"));
  // The record goes with the file in one write of the state.
  ASSERT_EQ(net.Dos().Rename("F:\\PUBLIC\\TQ.EXE", "F:\\PUBLIC\\TQ.OLD"), 0);
  EXPECT_EQ(writes.Count(), 1);
  uint8_t attr = 0;
  ASSERT_EQ(net.Dos().GetAttributes("F:\\PUBLIC\\TQ.OLD", attr), 0);
  EXPECT_EQ(attr, 0x80);
  const std::string state = net.Tree().Read("state/FS1.toml");
  EXPECT_NE(state.find("\"SYS:PUBLIC\\\\TQ.OLD\" = 128"), std::string::npos);
  EXPECT_EQ(state.find("TQ.EXE"), std::string::npos);
  // A file without a record moves without a write.
  ASSERT_EQ(net.Dos().Rename("F:\\PUBLIC\\PLAIN.TXT", "F:\\PUBLIC\\PLAIN.OLD"), 0);
  EXPECT_EQ(writes.Count(), 1);
  // A new file swapped in under a free name takes its record in one write.
  uint16_t h = 0;
  // Creating the file and giving it attributes add one write together, as the total of 2 below
  // shows.
  ASSERT_EQ(net.Dos().CreateNew("F:\\PUBLIC\\NEW.$$$", 0, h), 0);
  // 0x82 is the shareable bit together with the DOS hidden bit 0x02.
  ASSERT_EQ(net.Dos().SetAttributes("F:\\PUBLIC\\NEW.$$$", 0x82), 0);
  EXPECT_EQ(writes.Count(), 2);
  ASSERT_EQ(net.Dos().ReplaceWith(h, "F:\\PUBLIC\\NEW.TXT"), 0);
  EXPECT_EQ(writes.Count(), 3);
  ASSERT_EQ(net.Dos().GetAttributes("F:\\PUBLIC\\NEW.TXT", attr), 0);
  EXPECT_EQ(attr, 0x82);
  net.Load();  // as a new run reads it
  ASSERT_EQ(net.Dos().GetAttributes("F:\\PUBLIC\\NEW.TXT", attr), 0);
  EXPECT_EQ(attr, 0x82);
  EXPECT_EQ(net.Tree().Read("state/FS1.toml").find("NEW.$$$"), std::string::npos);
}

TEST(NetworkFiles, AServerNotAttachedIsNotReachable) {
  NetworkFixture net;
  // The file exists on the host, so the refusals below come from the missing connection alone.
  net.Tree().Write("fs2/sys/MHS/X.TXT", "x");
  uint16_t h = 0;
  EXPECT_EQ(net.Dos().Open("FS2\\SYS:MHS\\X.TXT", 0, h), doserr::PathNotFound);
  SearchRec rec;
  EXPECT_EQ(net.Dos().FindFirst("FS2\\SYS:MHS\\*.*", 0x3F, rec), doserr::PathNotFound);
}

}  // namespace
}  // namespace tq
