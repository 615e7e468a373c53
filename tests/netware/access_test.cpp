/*
 * Runs Access against a simulated network and checks that it opens a directory for writing and
 * that what it opened is closed again. Start writes the password file first and then starts the
 * program's modules, because InitAccess has to find that file in place. The results are read from
 * the shell's connection slots, the logged-in users, the files on the simulated disks and the
 * flags AccessInProgress and LoggedInByAccess. These flags are shared program state, so tests end
 * an access through RunExitChain or check that a failed one has cleared them.
 */
#include "netware/access.h"

#include <gtest/gtest.h>

#include "core/program.h"
#include "netware/shell_state.h"
#include "sim/network_fixture.h"

namespace tq {
namespace {

// PW.TQS: a length-prefixed password masked byte by byte with the second half.
std::string PasswordFile(std::string_view password) {
  std::string b(512, '\0');
  // The mask is i * 37 + 11 cut to a byte: 11, 48, 85 and so on. As 37 is odd, the 256 positions
  // get 256 different bytes, so a reader that pairs the two halves wrongly gets a wrong password.
  for (int i = 0; i < 256; ++i) b[256 + i] = static_cast<char>(i * 37 + 11);
  std::string plain(256, '\0');
  // The length takes one byte, so a password may have at most 255 characters; the zeros behind it
  // are masked as well.
  plain[0] = static_cast<char>(password.size());
  plain.replace(1, password.size(), password);
  // XOR with the same mask restores the text. For a password of 6 characters the first byte is 6 ^
  // 11 = 13, and 13 ^ 11 gives 6 again.
  for (int i = 0; i < 256; ++i) b[i] = static_cast<char>(plain[i] ^ b[256 + i]);
  return b;
}

class AccessTest : public ::testing::Test {
 protected:
  // FS2 holds MHS; the supervisor, logged in on FS1 only, has no rights there.
  void Start(std::string_view pwFile = "", std::string_view tessimalPassword = "KELVO") {
    // Written before InitAccess runs. With an empty pwFile there is no file at all, and the
    // default password has to serve.
    if (!pwFile.empty()) net.Tree().Write("fs1/sys/PUBLIC/PW.TQS", pwFile);
    net.Load();
    net.SetPassword("FS2", "TESSIMAL", tessimalPassword);
    ResetProgramEnd();
    StartNetServices();
    StartAccessModule();
    InitAccess(HomePath.view());
  }
  std::string Screen() { return net.Console().Dump(); }
  // Writing in the MHS directory through the DOS layer.
  int WriteInMhs() {
    // Gives the DOS error of the first step that fails, or 0. A failed Create leaves no handle to
    // close, hence the early return; Close has its own check so that it cannot hide an error of
    // Write.
    uint16_t h = 0;
    int e = Sys().dos->Create("FS2\\SYS:MHS\\NEW.TXT", 0, h);
    if (e) return e;
    std::size_t done = 0;
    e = Sys().dos->Write(h, "x", 1, done);
    EXPECT_EQ(Sys().dos->Close(h), 0);
    return e;
  }
  NetworkFixture net{false};
};

TEST_F(AccessTest, LogsInWithThePasswordFileAndDetachesAtTheEnd) {
  Start(PasswordFile("S3CRET"), "S3CRET");
  // The same write is refused before Access and succeeds after it, so the login must have made the
  // difference.
  EXPECT_EQ(WriteInMhs(), doserr::PathNotFound);
  ASSERT_TRUE(Access("fs2/sys:/mhs"));
  EXPECT_EQ(net.LoggedIn("FS2"), "TESSIMAL");
  EXPECT_TRUE(AccessInProgress);
  EXPECT_EQ(AccessServer.str(), "FS2");
  EXPECT_EQ(WriteInMhs(), 0);
  EXPECT_TRUE(net.Tree().Exists("fs2/sys/MHS/NEW.TXT"));
  // A second access on the same server keeps it open.
  EXPECT_TRUE(Access("FS2\\SYS:MHS"));
  // The test does not call EndAccess: ending the program has to release the server by itself, and
  // the user's own login on FS1 has to survive it.
  RunExitChain();
  EXPECT_EQ(net.Shell().SlotOf("FS2"), 0);
  EXPECT_FALSE(AccessInProgress);
  EXPECT_FALSE(LoggedInByAccess);
  EXPECT_EQ(net.LoggedIn("FS1"), "SUPERVISOR");
}

TEST_F(AccessTest, WrongFilePasswordThenTheDefault) {
  // The server has the default password, so success shows that a refused file password is followed
  // by a second try.
  Start(PasswordFile("WRONG"), "KELVO");
  EXPECT_TRUE(Access("FS2\\SYS:MHS"));
  EXPECT_EQ(WriteInMhs(), 0);
}

TEST_F(AccessTest, BothPasswordsWrong) {
  Start(PasswordFile("WRONG"), "OTHER");
  EXPECT_FALSE(Access("FS2\\SYS:MHS"));
  EXPECT_FALSE(AccessInProgress);
  EXPECT_FALSE(LoggedInByAccess);
  // The server had to be attached to try the passwords; after the second refusal that slot must be
  // free again.
  EXPECT_EQ(net.Shell().SlotOf("FS2"), 0);
  EXPECT_NE(WriteInMhs(), 0);
  EXPECT_TRUE(net.Tree().List("fs2/sys/MHS").empty());
}

TEST_F(AccessTest, DefaultPasswordIsASetting) {
  net.Load();
  // Set before the modules start, so that the value is there when the default password is
  // determined.
  net.Dos().SetEnvVar("TQACCOUNTPW", "ELSEWHERE");
  net.SetPassword("FS2", "TESSIMAL", "ELSEWHERE");
  ResetProgramEnd();
  StartNetServices();
  StartAccessModule();
  InitAccess(HomePath.view());  // no PW.TQS
  EXPECT_EQ(DefaultAccountPassword.str(), "ELSEWHERE");
  EXPECT_TRUE(Access("FS2\\SYS:MHS"));
}

TEST_F(AccessTest, PasswordFileThatCannotBeReadGivesTheDefault) {
  Start();
  ASSERT_EQ(DefaultAccountPassword.str(), "KELVO");
  // Writes the file with the given mode and reads it back. The mode is then reset to 0644, so that
  // a read-only case does not get in the way of the next write.
  const auto read = [&](std::string_view content, mode_t mode) {
    net.Tree().Write("c/PW.TQS", content, mode);
    std::string pw = ReadPasswordFile("C:\\PW.TQS").str();
    net.Tree().Chmod("c/PW.TQS", 0644);
    return pw;
  };
  EXPECT_EQ(read(PasswordFile("S3CRET"), 0644), "S3CRET");
  // Bytes after the 512th are ignored, while a file of 511 bytes counts as unreadable and gives
  // the default.
  EXPECT_EQ(read(PasswordFile("S3CRET") + "more", 0644), "S3CRET");
  EXPECT_EQ(read(PasswordFile("S3CRET").substr(0, 511), 0644), "KELVO");
  EXPECT_EQ(read(PasswordFile("S3CRET"), 0444), "KELVO");  // cannot be opened for writing
  EXPECT_EQ(ReadPasswordFile("C:\\NONE.TQS").str(), "KELVO");
}

TEST_F(AccessTest, RightsAlreadyHeldNeedNoLogin) {
  Start();
  EXPECT_TRUE(Access("F:\\PUBLIC"));
  EXPECT_TRUE(AccessInProgress);
  // The supervisor can already write here, so the access is open without a login of its own. That
  // is why the exit chain must leave the FS1 connection alone.
  EXPECT_FALSE(LoggedInByAccess);
  RunExitChain();
  EXPECT_FALSE(AccessInProgress);
  EXPECT_EQ(net.LoggedIn("FS1"), "SUPERVISOR");
}

TEST_F(AccessTest, NoLoginOnTheCurrentServerNorForALocalPath) {
  Start();
  // Changes the user in the shell's connection record directly, without a login. Reading and
  // scanning are not enough for Access, and it may not replace the user on the server the program
  // runs from.
  net.Shell().ConnectionOf(1)->loggedIn = 0x0A000002;  // JOE: only R F on SYS:DATA
  EXPECT_FALSE(Access("FS1\\SYS:DATA"));
  EXPECT_EQ(net.LoggedIn("FS1"), "JOE");
  EXPECT_FALSE(Access("C:\\NOWHERE"));
  EXPECT_FALSE(AccessInProgress);
  EXPECT_EQ(ConnectionCount, 1);
}

TEST_F(AccessTest, AlreadyTheProductAccountWithoutRights) {
  net.Append("ws.toml", "\n[[connections]]\nserver = \"FS2\"\nuser = \"TESSIMAL\"\n");
  net.Tree().MakeDir("fs2/sys/OTHER");
  Start();
  // A new login as the same user would bring no further rights, so Access gives up. The login was
  // there before and therefore stays.
  EXPECT_FALSE(Access("FS2\\SYS:OTHER"));
  EXPECT_EQ(net.LoggedIn("FS2"), "TESSIMAL");
  EXPECT_FALSE(AccessInProgress);
  EXPECT_FALSE(LoggedInByAccess);
}

TEST_F(AccessTest, AnotherUserOnTheServerMakesWayForTheProductAccount) {
  net.Append("ws.toml", "\n[[connections]]\nserver = \"FS2\"\nuser = \"ADMIN\"\n");
  Start();
  ASSERT_TRUE(Access("FS2\\SYS:MHS"));
  EXPECT_EQ(net.LoggedIn("FS2"), "TESSIMAL");
  RunExitChain();
  // The slot is free at the end: the earlier user's login is not restored.
  EXPECT_EQ(net.Shell().SlotOf("FS2"), 0);
}

TEST_F(AccessTest, AFailedSecondAccessDoesNotLeaveTheLoginBehind) {
  Start();
  ASSERT_TRUE(Access("FS2\\SYS:MHS"));
  // FS2 can no longer be found, and the second path does not exist.
  net.Append("state/FS1.toml", "\n[file_servers.FS2]\naddress_readable = false\n");
  // The first access was still open with its own login. Failing here must give up that login too,
  // or the connection would stay behind with no access in progress.
  EXPECT_FALSE(Access("FS2\\SYS:NOWHERE"));
  EXPECT_FALSE(LoggedInByAccess);
  EXPECT_EQ(net.Shell().SlotOf("FS2"), 0);
}

TEST_F(AccessTest, CallsInTheWrongOrderEndTheProgram) {
  const auto ends = [&](auto call, std::string_view message) {
    // Cleared for each call, so that a message from an earlier one cannot satisfy the search.
    net.Console().Screen().ClrScr();
    try {
      call();
      ADD_FAILURE() << "did not end: " << message;
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.exitCode, 1);
      EXPECT_NE(Screen().find("***** " + std::string(message)), std::string::npos) << Screen();
    }
  };
  net.Load();
  ResetProgramEnd();
  StartNetServices();
  StartAccessModule();
  // The hook is in place before InitAccess, once StartAccessModule has run.
  EXPECT_EQ(InstalledExitHooks(), std::vector<std::string>{"AccessExitHook"});
  ends([] { Access("FS2\\SYS:MHS"); }, "Call in unit ROrevazu before InitAccess");
  ends([] { EndAccess(); }, "Call in unit ROrevazu before InitAccess");
  InitAccess(HomePath.view());
  ends([] { EndAccess(); }, "Call to EndAccess with no access in progress!");
  ASSERT_TRUE(Access("F:\\PUBLIC"));
  // A second Access is accepted on the server already open, but a different server needs EndAccess
  // first.
  ends([] { Access("FS2\\SYS:MHS"); }, "Call to Access FS2 before EndAccess on FS1");
}

}  // namespace
}  // namespace tq
