/*
 * Checks the command lines built for the MHSUSER utility, the owner name that goes into them, and
 * how a run of the utility is reported. The argument and owner tests set shared path and code
 * variables and compare strings. The run tests plant a shell script as the utility, so arguments
 * and exit status pass through a child process and come back in args.txt and on the screen.
 */
#include "mhs/mhs_user.h"

#include <gtest/gtest.h>

#include <string>

#include "config/path_params.h"
#include "config/settings.h"
#include "mhs/netdir_records.h"
#include "mhs_fixture.h"
#include "netware/shell_state.h"

namespace tq {
namespace {

class MhsUserTest : public testing_mhs::MhsTest {
 protected:
  MhsUserTest() {
    StartNetServices();  // FS1, where the workstation's F: is, is the current server
    ProductPath = "FS1\\SYS:TESSIMAL";
    MhsAdminValue = "ADM";
  }
  // A utility that records its arguments, one a line, and ends as told.
  void Utility(const std::string& body, mode_t mode = 0755) {
    // args.txt has no path, so it lands in the directory the child runs in; finding it under EXE
    // shows where the utility was started.
    net_.Tree().Write(MhsHost("EXE/MHSUSER.EXE"),
                      "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > args.txt\n" + body + "\n", mode);
  }
  // Joins the mapping of F: with the current directory, so a run that leaves either one changed
  // shows up in the comparison.
  std::string CurrentDir() {
    std::string dir;
    EXPECT_EQ(Sys().dos->GetCurrentDirectory(0, dir), 0);
    std::string server, volume, root;
    net_.Shell().DriveMapping('F', server, volume, root);
    return server + "\\" + volume + ":" + root + "|" + dir;
  }
};

TEST_F(MhsUserTest, ArgumentLines) {
  MhsAdminValue = "";
  HlCode = "70";
  EXPECT_EQ(MhsUserX10Args(), "-X10 -ATQ -S -EThe_Tessimal -C70 -V");
  MhsAdminValue = "ADM";
  HlCode = "71";
  EXPECT_EQ(MhsUserX10Args(), "-X10 -ATQ -SADM -EThe_Tessimal -C71 -V");
  // HlCode is still 71 here, yet -C70 is expected: this line does not follow HlCode as the -X10
  // line does.
  EXPECT_EQ(MhsUserX31Args(), "-X31 -EThe_Tessimal -HTQ -SADM -T4 -C70 -V");
  MhsRootPath = "FS2\\SYS:MHS";
  EXPECT_EQ(MhsUserX01Args("ALEE", {0x0A, 0, 0, 2}), "-X01 -UALEE -ATQ -SADM -OTESSIMAL -V");
}

TEST_F(MhsUserTest, OwnerIsTheUserWhenProductAndMhsShareAServer) {
  MhsRootPath = "FS1\\SYS:MHS";
  EXPECT_EQ(MhsUserOwnerName({0x0A, 0x00, 0x00, 0x02}), "JOE");
  EXPECT_EQ(MhsUserOwnerName({0x02, 0x00, 0x00, 0x01}), "");  // a group
  EXPECT_EQ(MhsUserOwnerName({0x0B, 0x00, 0x00, 0x09}), "");  // no such object
  EXPECT_EQ(MhsUserX01Args("X", {0x0B, 0, 0, 9}), "-X01 -UX -ATQ -SADM -O -V");
  EXPECT_EQ(MhsUserOwnerName({}), "TESSIMAL");  // a group entry
  MhsRootPath = "FS2\\SYS:MHS";
  EXPECT_EQ(MhsUserOwnerName({0x0A, 0x00, 0x00, 0x02}), "TESSIMAL");
  // Neither path names a server: both server parts are empty.
  ProductPath = "F:";
  MhsRootPath = "SYS:MHS";
  EXPECT_EQ(MhsUserOwnerName({0x0A, 0x00, 0x00, 0x02}), "JOE");
}

TEST_F(MhsUserTest, RunsTheUtilityFromMhsExeAndShowsItsExitCode) {
  Utility("exit 3");
  const std::string before = CurrentDir();
  RunMhsUserX31();
  EXPECT_EQ(net_.Tree().Read(MhsHost("EXE/args.txt")), "-X31\n-EThe_Tessimal\n-HTQ\n-SADM\n-T4\n-C70\n-V\n");
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Exec: MHSUSER -X31 -EThe_Tessimal -HTQ -SADM -T4 -C70 -V\nExit code 0/3\n\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(CurrentDir(), before);
}

TEST_F(MhsUserTest, AChildThatCannotRunOrIsStoppedOnlyLeavesItsNumbers) {
  // The first number is the DOS error from starting the child (2 file not found, 5 access denied).
  // The second is the child's result with the way it ended in the high byte: 256 is 1 * 256 for
  // Ctrl-C, 512 is 2 * 256.
  const struct {
    const char* body;
    mode_t mode;
    const char* line;
  } cases[] = {
      {nullptr, 0, "Exit code 2/0"},             // missing
      {"exit 0", 0644, "Exit code 5/0"},         // not executable
      {"kill -INT $$", 0755, "Exit code 0/256"},  // Ctrl-C
      {"kill -TERM $$", 0755, "Exit code 0/512"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The row without a body must stay first, because later rows leave a script in place.
    if (c.body) Utility(c.body, c.mode);
    RunMhsUserX10();
    EXPECT_NE(Screen().find(c.line), std::string::npos) << Screen();
  }
}

TEST_F(MhsUserTest, AnMhsDirectoryWithoutExeIsARunTimeError) {
  MhsRootPath = "FS2\\SYS:NOMHS";
  auto end = RunToEnd([] { RunMhsUserX31(); });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.kind, EndKind::RunTimeError);
  // 3 is the DOS error for a path that is not found.
  EXPECT_EQ(end.exit.errorCode, 3);
}

}  // namespace
}  // namespace tq
