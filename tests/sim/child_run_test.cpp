// Child programs on the simulated network: a real child process runs on its
// parent's workstation (connections, logins, drives), what it changes there
// comes back, and what it writes shows on the parent's console.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/program.h"
#include "dos/dos.h"
#include "netware/access.h"
#include "netware/shell_state.h"
#include "sim/network_fixture.h"

namespace tq {
namespace {

class ChildRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child is the doschild tool, started through a DOS program file.
    net.Tree().Write("c/BIN/DOSCHILD.EXE", std::string("#!/bin/sh\nexec '") + TQ_DOSCHILD + "' \"$@\"\n",
                     0755);
    net.Load();
    net.SetPassword("FS2", "TESSIMAL", "KELVO");
    ResetProgramEnd();
    StartNetServices();
    StartAccessModule();
    InitAccess(HomePath.view());
  }
  void TearDown() override { ResetProgramEnd(); }

  // Runs doschild with the arguments; its exit code (or -1 when it could
  // not be started).
  int Child(std::string_view args) {
    uint16_t rc = 0;
    int e = net.Dos().Exec("C:\\BIN\\DOSCHILD.EXE", args, rc);
    EXPECT_EQ(e, 0) << args;
    return e ? -1 : rc;
  }
  bool ScreenHas(std::string_view text) {
    return net.Console().Dump().find(text) != std::string::npos;
  }

  NetworkFixture net{false};
};

TEST_F(ChildRunTest, AChildWritesWithTheProductAccountsRightsOfItsParent) {
  // Before the access the workstation is not attached to FS2 at all.
  EXPECT_EQ(Child("write FS2\\SYS:MHS\\EARLY.TXT"), doserr::PathNotFound);
  ASSERT_TRUE(Access("FS2\\SYS:MHS"));
  ASSERT_EQ(net.LoggedIn("FS2"), "TESSIMAL");

  EXPECT_EQ(Child("write FS2\\SYS:MHS\\CHILD.TXT from-the-child"), 0);
  EXPECT_EQ(net.Tree().Read("fs2/sys/MHS/CHILD.TXT"), "from-the-child");
  // TESSIMAL's rights reach SYS:MHS only.
  EXPECT_EQ(Child("write FS2\\SYS:ROOT.TXT"), doserr::AccessDenied);
  EXPECT_FALSE(net.Tree().Exists("fs2/sys/ROOT.TXT"));
  EXPECT_FALSE(net.Tree().Exists("fs2/sys/MHS/EARLY.TXT"));

  // The parent's workstation is as it was, and no session file is left.
  EXPECT_EQ(net.LoggedIn("FS2"), "TESSIMAL");
  EXPECT_EQ(net.LoggedIn("FS1"), "SUPERVISOR");
  EXPECT_EQ(net.Tree().List("state"), (std::vector<std::string>{"FS1.toml", "FS2.toml"}));
  // The child's standard output and error, on the parent's console.
  EXPECT_TRUE(ScreenHas("doschild: wrote 14 bytes to FS2\\SYS:MHS\\CHILD.TXT"));
  EXPECT_TRUE(ScreenHas("doschild: FS2\\SYS:ROOT.TXT: DOS error 5"));
}

TEST_F(ChildRunTest, WhatTheChildChangesOnTheWorkstationOutlivesIt) {
  ASSERT_TRUE(Access("FS2\\SYS:MHS"));
  // Changing to a directory of another server points the current drive
  // F: at that server's volume.
  EXPECT_EQ(Child("cd FS2\\SYS:MHS write NOTE.TXT"), 0);
  EXPECT_EQ(net.Tree().Read("fs2/sys/MHS/NOTE.TXT"), "written");
  std::string server, volume, root, dir;
  ASSERT_TRUE(net.Shell().DriveMapping('F', server, volume, root));
  EXPECT_EQ(server + "\\" + volume, "FS2\\SYS");
  ASSERT_EQ(net.Dos().GetCurrentDirectory(0, dir), 0);
  EXPECT_EQ(dir, "MHS");
  EXPECT_EQ(net.Dos().HostPathOf("NOTE.TXT"), net.Tree().Path("fs2/sys/MHS/NOTE.TXT"));
  // The parent goes on with what the child left.
  uint8_t attr = 0;
  EXPECT_EQ(net.Dos().GetAttributes("F:\\MHS\\NOTE.TXT", attr), 0);
  EXPECT_EQ(net.Tree().List("state"), (std::vector<std::string>{"FS1.toml", "FS2.toml"}));
}

TEST_F(ChildRunTest, ASeriesGivesEveryChildTheCurrentSessionAndKeepsOnlyAnUntouchedFile) {
  ASSERT_TRUE(Access("FS2\\SYS:MHS"));
  // A child that leaves its session as it was; it tells which file it got.
  net.Tree().Write("c/BIN/SESSION.EXE",
                   "#!/bin/sh\nprintf '%s\\n' \"$NWSIM_SESSION\" >> '" + net.Tree().Path("c/given.txt") + "'\n",
                   0755);
  auto given = [&] {
    std::vector<std::string> lines;
    std::string all = net.Tree().Read("c/given.txt");
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(all.substr(at, end - at));
    return lines;
  };
  auto stateFiles = [&] { return net.Tree().List("state").size(); };
  {
    const ChildSeries series(net.Dos());
    EXPECT_EQ(Child("write C:\\BIN\\ONE.TXT"), 0);  // it changes nothing of the session
    EXPECT_EQ(stateFiles(), 3u);  // FS1.toml, FS2.toml and the session kept for the next child
    uint16_t rc = 9;
    ASSERT_EQ(net.Dos().Exec("C:\\BIN\\SESSION.EXE", "", rc), 0);
    ASSERT_EQ(net.Dos().Exec("C:\\BIN\\SESSION.EXE", "", rc), 0);
    ASSERT_EQ(given().size(), 2u);
    EXPECT_EQ(given()[0], given()[1]);  // nothing changed: the same file again
    // A kept file that someone else altered is never given again.
    {
      std::ofstream altered(given()[1], std::ios::trunc);
      altered << "not a session\n";
    }
    EXPECT_EQ(Child("write C:\\BIN\\TWO.TXT"), 0);

    // The parent moves: the next child starts where the parent now is.
    ASSERT_EQ(net.Dos().ChangeDirectory("F:\\"), 0);
    EXPECT_EQ(Child("write HERE.TXT"), 0);
    EXPECT_TRUE(net.Tree().Exists("fs1/sys/HERE.TXT"));
    ASSERT_EQ(net.Dos().Exec("C:\\BIN\\SESSION.EXE", "", rc), 0);
    ASSERT_EQ(given().size(), 3u);
    EXPECT_NE(given()[2], given()[1]);

    // A child that moves is taken back, and the one after it starts there.
    EXPECT_EQ(Child("cd FS2\\SYS:MHS"), 0);
    std::string server, volume, root, dir;
    ASSERT_TRUE(net.Shell().DriveMapping('F', server, volume, root));
    EXPECT_EQ(server + "\\" + volume, "FS2\\SYS");
    EXPECT_EQ(Child("write AFTER.TXT"), 0);
    EXPECT_TRUE(net.Tree().Exists("fs2/sys/MHS/AFTER.TXT"));
    ASSERT_EQ(net.Dos().GetCurrentDirectory(0, dir), 0);
    EXPECT_EQ(dir, "MHS");
  }
  // The series' end removes the kept file.
  EXPECT_EQ(net.Tree().List("state"), (std::vector<std::string>{"FS1.toml", "FS2.toml"}));
}

TEST_F(ChildRunTest, TheChildsOutputShowsAtTheCursorWithControlCharactersEscaped) {
  net.Tree().Write("c/BIN/TALK.EXE",
                   "#!/bin/sh\nprintf 'first line\\n'\nprintf 'to stderr\\n' >&2\n"
                   "printf 'esc \\033[2J bel\\a tab\\tend\\n'\n"
                   "if read x; then echo \"read $x\"; else echo 'no keyboard'; fi\n",
                   0755);
  TextScreen& screen = net.Console().Screen();
  screen.GotoXY(5, 10);
  uint16_t rc = 9;
  ASSERT_EQ(net.Dos().Exec("C:\\BIN\\TALK.EXE", "", rc), 0);
  EXPECT_EQ(rc, 0);
  auto row = [&](int r) {
    std::string s = Cp437ToUtf8(screen.RowText(r));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(row(10), "    first line");  // from the cursor on
  EXPECT_EQ(row(11), "to stderr");
  EXPECT_EQ(row(12), "esc \\x1B[2J bel tab     end");
  EXPECT_EQ(row(13), "no keyboard");
  EXPECT_EQ(net.Console().Bells(), 1u);
  EXPECT_EQ(screen.CursorRow(), 14);
  EXPECT_EQ(screen.CursorCol(), 1);
}

}  // namespace
}  // namespace tq
