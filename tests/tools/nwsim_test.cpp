/*
 * Drives the nwsim commands in-process: one helper passes arguments and standard input and catches
 * the exit code, output and errors, and the tests compare these with the files left in a simulated
 * network. Commands in a test meet only through those files, so their order matters, as when a
 * revoke takes back an earlier grant. Exit code 0 stands for done, 1 for a request that was
 * refused and 2 for bad usage. Refusals are also checked for leaving the stored state or the
 * written book as it was.
 */
#include "sim/nwsim_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "netware/attach_login.h"
#include "netware/shell_state.h"
#include "sim/network_fixture.h"

namespace tq {
namespace {

// Nwsim fills these by position, so the order must stay code, out, err; out and err swapped would
// still compile.
struct Result {
  int code;
  std::string out, err;
};

// With the default empty input, a command that reads a password or entries meets the end of input
// at once instead of waiting on a terminal.
Result Nwsim(std::vector<std::string> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int code = sim::RunNwsim(args, in, out, err);
  return {code, out.str(), err.str()};
}

TEST(Nwsim, PasswdStoresOnlyTheHashAndTheLoginThenWorks) {
  NetworkFixture net;
  // A workstation can be named by its ws.toml or by its state directory; passwd has to take both.
  for (const std::string& where : {net.Tree().Path("ws.toml"), net.Tree().Path("state")}) {
    SCOPED_TRACE(where);
    Result r = Nwsim({"passwd", where, "fs2", "tessimal"}, "N3W-PASS\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(net.Tree().Read("state/FS2.toml").find("N3W-PASS"), std::string::npos);
    // The command changed the state file, so the network is loaded again before the login is
    // tried.
    net.Load();
    StartNetServices();
    EXPECT_TRUE(AttachAndLogin("FS2", "TESSIMAL", "N3W-PASS"));
    // Without this the next attempt would start from a server already logged in to, and its
    // refusal would prove nothing.
    DetachServer("FS2");
    // Case counts in the password, though passwd found the server and user under the lower-case
    // names fs2 and tessimal.
    EXPECT_FALSE(AttachAndLogin("FS2", "TESSIMAL", "n3w-pass"));
    // Leaves another password behind, so the second round can pass only if its own passwd took
    // effect.
    ASSERT_EQ(Nwsim({"passwd", where, "FS2", "TESSIMAL"}, "OTHER\n").code, 0);
  }
}

TEST(Nwsim, UsersGroupsAndTrustees) {
  NetworkFixture net;
  net.Tree().MakeDir("fs1/sys/DATA/SUB");
  const std::string ws = net.Tree().Path("ws.toml");
  Result r = Nwsim({"useradd", ws, "FS1", "ann", "EVERYONE"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "user ANN has ID 0A000001\n");
  // The path is spelled sys:/data here and SYS:DATA in the revoke below; both must reach the same
  // trustee entry. ANN gains from it as a member of EVERYONE.
  ASSERT_EQ(Nwsim({"grant", ws, "FS1", "EVERYONE", "sys:/data", "RWF"}).code, 0);
  ASSERT_EQ(Nwsim({"grant", ws, "FS1", "ANN", "SYS:DATA\\SUB", "R"}).code, 0);
  // A 3.x server: the group's RWF on SYS:DATA and ANN's own R below.
  EXPECT_EQ(Nwsim({"rights", ws, "FS1", "ANN", "SYS:DATA\\SUB"}).out, "ANN on FS1\\SYS:DATA\\SUB: RWF\n");
  ASSERT_EQ(Nwsim({"revoke", ws, "FS1", "EVERYONE", "SYS:DATA"}).code, 0);
  EXPECT_EQ(Nwsim({"rights", ws, "FS1", "ANN", "SYS:DATA\\SUB"}).out, "ANN on FS1\\SYS:DATA\\SUB: R\n");
  // Rights flow down the tree only: ANN's R on SYS:DATA\SUB gives nothing on its parent once the
  // group's grant is gone.
  EXPECT_EQ(Nwsim({"rights", ws, "FS1", "ANN", "SYS:DATA"}).out, "ANN on FS1\\SYS:DATA: no rights\n");
  // show is content with the state directory, while rights needs the workstation, as a case in the
  // next test has it.
  Result show = Nwsim({"show", net.Tree().Path("state"), "FS1"});
  EXPECT_NE(show.out.find("user  0A000001 ANN  no password  in EVERYONE"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("trustee SYS:DATA\\SUB  ANN  R"), std::string::npos) << show.out;
}

TEST(Nwsim, FaultsAreReportedAndChangeNothing) {
  NetworkFixture net;
  const std::string ws = net.Tree().Path("ws.toml");
  const std::string before = net.Tree().Read("state/FS1.toml");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  // Each message is a part of the expected error text. In the STAFF case the user name is free and
  // only the group is missing, so the comparison after the loop also proves that no ANN was left
  // half added.
  const Case cases[] = {
      {{"passwd", ws, "FS1", "NOBODY"}, 1, "no user NOBODY"},
      {{"passwd", ws, "FS9", "JOE"}, 1, "describes no server FS9"},
      {{"useradd", ws, "FS1", "JOE"}, 1, "JOE exists already"},
      {{"useradd", ws, "FS1", "ANN", "STAFF"}, 1, "no group STAFF"},
      {{"grant", ws, "FS1", "JOE", "SYS:DATA", "RZ"}, 1, "rights must be letters"},
      {{"grant", ws, "FS1", "JOE", "DATA", "R"}, 1, "is not a path VOLUME:DIR"},
      {{"revoke", ws, "FS1", "JOE", "SYS:PUBLIC"}, 1, "JOE is no trustee of SYS:PUBLIC"},
      {{"rights", net.Tree().Path("state"), "FS1", "JOE", "SYS:DATA"}, 1, "needs the workstation"},
      {{"frobnicate", ws, "FS1"}, 2, "usage"},
      {{"passwd", ws}, 2, "usage"},
      // Names and paths from the command line are shown escaped.
      {{"passwd", ws, "FS\x1b[2J9", "JOE"}, 1, "\"FS\\x1B[2J9\" is not a server name"},
      {{"grant", ws, "FS1", "JOE", "DA\aTA", "R"}, 1, "\"DA\\x07TA\" is not a path VOLUME:DIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Result r = Nwsim(c.args, "");
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Neither a raw escape nor a raw bell may reach the terminal: the bell in DA\aTA must come out
    // as the four characters \x07.
    EXPECT_EQ(r.err.find_first_of("\x1b\a"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Nwsim({"passwd", ws, "FS1", "JOE"}, "").code, 1);  // no password on the input
  EXPECT_EQ(net.Tree().Read("state/FS1.toml"), before);
}

// One argument too few or too many for a command is bad usage, before
// anything is read or changed.
TEST(Nwsim, EveryCommandRefusesTheWrongNumberOfArguments) {
  NetworkFixture net;
  const std::string ws = net.Tree().Path("ws.toml");
  const std::string before = net.Tree().Read("state/FS1.toml");
  const std::vector<std::vector<std::string>> cases = {
      {"passwd", ws, "FS1"},           {"passwd", ws, "FS1", "JOE", "X"},
      {"useradd", ws, "FS1"},          {"groupadd", ws, "FS1"},
      {"groupadd", ws, "FS1", "G", "X"}, {"grant", ws, "FS1", "JOE", "SYS:DATA"},
      {"grant", ws, "FS1", "JOE", "SYS:DATA", "R", "X"}, {"revoke", ws, "FS1", "JOE"},
      {"revoke", ws, "FS1", "JOE", "SYS:DATA", "X"}, {"show", ws},
      {"show", ws, "FS1", "X"},        {"rights", ws, "FS1", "JOE"},
      {"rights", ws, "FS1", "JOE", "SYS:DATA", "X"}, {"book", ws, "FS1"},
      {"book", ws, "FS1", "SYS:DATA", "F", "X"},
  };
  for (const auto& args : cases) {
    // The count leaves out the command name: passwd is complete with workstation, server and user,
    // so it is tried with 2 and with 4.
    SCOPED_TRACE(args[0] + " with " + std::to_string(args.size() - 1) + " arguments");
    // A password is supplied so that passwd cannot fail for want of one; only the argument count
    // is left to refuse.
    Result r = Nwsim(args, "PASS\n");
    EXPECT_EQ(r.code, 2);
    // rfind from position 0 can match only at the very start, so this tests a prefix.
    EXPECT_EQ(r.err.rfind("usage: nwsim", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(net.Tree().Read("state/FS1.toml"), before);
}

// --help is asked for: the usage on the standard output and success; the
// same usage after a mistake goes to the error output with exit code 2.
TEST(Nwsim, HelpWritesTheUsageToTheStandardOutput) {
  for (const char* flag : {"--help", "-h"}) {
    Result r = Nwsim({flag});
    EXPECT_EQ(r.code, 0) << flag;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: nwsim", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  mhsinit  WORKSTATION"), std::string::npos) << r.out;
    // Compared whole: an unknown command gets exactly the help text, with no line of its own
    // added.
    EXPECT_EQ(Nwsim({"frobnicate"}).err, r.out);
  }
  // --help counts only when it stands alone.
  EXPECT_EQ(Nwsim({"--help", "extra"}).code, 2);
}

TEST(Nwsim, MakesAnMhsTreeAndListsItsDirectory) {
  NetworkFixture net;
  net.Tree().Write("bin/mhsuser", "#!/bin/sh\n", 0755);
  // Names the program that mhsinit installs as EXE\MHSUSER.EXE; a bare script will do, as only its
  // presence is checked. The variable belongs to the whole process, hence the unsetenv at the end.
  setenv("NWSIM_MHSUSER", net.Tree().Path("bin/mhsuser").c_str(), 1);
  const std::string ws = net.Tree().Path("ws.toml");
  // The volume's MHS directory exists as "MHS"; a new one is made upper case.
  Result r = Nwsim({"mhsinit", ws, "fs2", "sys:mhs", "host1", "admin", "adm"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "MHS tree made at FS2\\SYS:MHS: host HOST1, administrator ADMIN\n");
  EXPECT_TRUE(net.Tree().Exists("fs2/sys/MHS/EXE/MHSUSER.EXE"));
  EXPECT_TRUE(net.Tree().IsDir("fs2/sys/MHS/MAIL/GATES/TQ/PUBLIC"));
  r = Nwsim({"netdir", ws, "FS2", "SYS:\\MHS"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The listing reflects the mhsinit arguments in upper case: host1 is entry 0, admin is the user
  // in entry 1 and adm is that user's value.
  EXPECT_EQ(r.out,
            "   0  host  HOST1  administrator ADMIN\n"
            "   1  user  ADMIN     \"MHS administrator\"  apps MHS  value ADM\n");
  EXPECT_EQ(Nwsim({"mhsinit", ws, "FS2", "SYS:MHS"}).code, 1);  // there already
  // NEW goes one level down and the two .. go two up, which ends above the volume's root.
  EXPECT_EQ(Nwsim({"mhsinit", ws, "FS2", "SYS:NEW\\..\\..\\X"}).code, 1);
  EXPECT_EQ(Nwsim({"netdir", ws, "FS2", "SYS:NONE"}).code, 1);
  EXPECT_EQ(Nwsim({"netdir", ws, "FS9", "SYS:MHS"}).code, 1);
  EXPECT_EQ(Nwsim({"netdir", ws, "FS2"}).code, 2);
  unsetenv("NWSIM_MHSUSER");
}

}  // namespace
}  // namespace tq

namespace tq {
namespace {

// Every command finds a volume's directories as the DOS layer does: a link
// that stays inside the volume is followed, one that leads out is refused,
// and of names that differ in case alone the first in byte order counts.
TEST(Nwsim, VolumePathsAreFoundAsTheDosLayerFindsThem) {
  NetworkFixture net;
  net.Tree().Write("bin/mhsuser", "#!/bin/sh\n", 0755);
  setenv("NWSIM_MHSUSER", net.Tree().Path("bin/mhsuser").c_str(), 1);
  const std::string ws = net.Tree().Path("ws.toml");
  // The target is relative to the link's own directory, so INSIDE leads to fs1/sys/DATA, where the
  // book is looked for below.
  net.Tree().Symlink("DATA", "fs1/sys/INSIDE");
  // A table lies where netdir would look behind the link, so the refusal of SYS:OUT cannot come
  // from a missing file.
  net.Tree().Write("outside/MAIL/PUBLIC/NETDIR.TAB", std::string(128, '\0'));
  for (const char* server : {"fs1", "fs2"}) net.Tree().Symlink(net.Tree().Path("outside"), std::string(server) + "/sys/OUT");
  // Upper-case letters come before lower-case ones in byte order, so SYS:case must find Case, even
  // though a directory spelled exactly case exists.
  net.Tree().MakeDir("fs1/sys/case");
  net.Tree().MakeDir("fs1/sys/Case");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // The order matters: the first case writes TQBOOK.TXT into DATA, and the last one uses that file
  // where a directory is needed.
  const std::vector<Case> cases = {
      {{"book", ws, "FS1", "SYS:INSIDE"}, 0, ""},
      {{"book", ws, "FS1", "SYS:case"}, 0, ""},
      {{"book", ws, "FS1", "SYS:OUT"}, 1, "nwsim: FS1\\SYS:OUT is no directory\n"},
      {{"netdir", ws, "FS2", "SYS:OUT"}, 1, "nwsim: \"SYS:OUT\" must stay inside its volume\n"},
      {{"mhsinit", ws, "FS2", "SYS:OUT\\MHS"}, 1, "nwsim: \"SYS:OUT\\MHS\" must stay inside its volume\n"},
      {{"mhsinit", ws, "FS1", "SYS:INSIDE\\TQBOOK.TXT"}, 1, "nwsim: FS1\\SYS:INSIDE\\TQBOOK.TXT is no directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[3]);
    const Result r = Nwsim(c.args, "X @ H;a;b\n");
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
  // X @ H;a;b becomes a,b,,X @ H: the address moves to the end and the absent third field stays
  // empty.
  EXPECT_EQ(net.Tree().Read("fs1/sys/DATA/TQBOOK.TXT"), "a,b,,X @ H\r\n");
  EXPECT_TRUE(net.Tree().Exists("fs1/sys/Case/TQBOOK.TXT"));
  EXPECT_FALSE(net.Tree().Exists("fs1/sys/case/TQBOOK.TXT"));
  // A link inside the volume leads mhsinit on; what is missing is made upper case.
  ASSERT_EQ(Nwsim({"mhsinit", ws, "FS1", "SYS:inside\\mhs"}).code, 0);
  EXPECT_TRUE(net.Tree().Exists("fs1/sys/DATA/MHS/MAIL/PUBLIC/NETDIR.TAB"));
  EXPECT_EQ(Nwsim({"netdir", ws, "FS1", "sys:inside/mhs"}).code, 0);
  unsetenv("NWSIM_MHSUSER");
}

TEST(Nwsim, BookWritesTheAddressBookIntoAVolumeDirectory) {
  NetworkFixture net;
  const std::string ws = net.Tree().Path("ws.toml");
  Result r = Nwsim({"book", ws, "fs1", "sys:/data"}, "JSMITH @ HOST1;John;Smith;FS2\nAL @ HOST1;Ann;Lee\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "address book of 2 entries written to FS1\\SYS:DATA\n");
  // Two entries make 276 bytes, one unit of 92 more than there are entries.
  EXPECT_EQ(net.Tree().Read("fs1/sys/DATA/TQBOOK.IDX").size(), 3u * 92);
  // The lines keep the order of the input; they are not sorted by name.
  EXPECT_EQ(net.Tree().Read("fs1/sys/DATA/TQBOOK.TXT"), "John,Smith,FS2,JSMITH @ HOST1\r\nAnn,Lee,,AL @ HOST1\r\n");
  // From a file, replacing what was there.
  net.Tree().Write("entries.txt", "X @ H;Xu;Yi\n");
  ASSERT_EQ(Nwsim({"book", ws, "FS1", "SYS:DATA", net.Tree().Path("entries.txt")}).code, 0);
  EXPECT_EQ(net.Tree().Read("fs1/sys/DATA/TQBOOK.TXT"), "Xu,Yi,,X @ H\r\n");
  // Faults change nothing.
  struct Case {
    std::vector<std::string> args;
    std::string input, err;
  };
  // Blanks around the @ and case do not tell addresses apart: x@h repeats X @ H, and the message
  // quotes the second spelling.
  const std::vector<Case> cases = {
      {{"book", ws, "FS1", "SYS:NOWHERE"}, "X @ H;a;b\n", "nwsim: FS1\\SYS:NOWHERE is no directory\n"},
      {{"book", ws, "FS9", "SYS:DATA"}, "X @ H;a;b\n", "nwsim: " + ws + " describes no server FS9\n"},
      {{"book", ws, "FS1", "SYS:DATA"}, "X @ H;a\n",
       "nwsim: line 1: expected ADDRESS;FIRST;LAST or ADDRESS;FIRST;LAST;THIRD\n"},
      {{"book", ws, "FS1", "SYS:DATA"}, "X @ H;a;b\nx@h;c;d\n", "nwsim: two entries have the address \"x@h\"\n"},
  };
  for (const Case& c : cases) {
    r = Nwsim(c.args, c.input);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // Still the single entry from entries.txt, so even the faults found while reading entries came
  // before the old book was touched.
  EXPECT_EQ(net.Tree().Read("fs1/sys/DATA/TQBOOK.TXT"), "Xu,Yi,,X @ H\r\n");
}

}  // namespace
}  // namespace tq
