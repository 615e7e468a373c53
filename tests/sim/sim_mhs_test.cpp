// The simulated MHS: the tree nwsim makes, the NETDIR.TAB listing, and the
// user utility's switches and work on NETDIR.TAB.
#include "sim/mhs/sim_mhs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/mhs/mhsuser_tool.h"
#include "support/faulty_dos.h"
#include "support/netdir_tab.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

using netdir_tab::AppRec;
using netdir_tab::Bytes;
using netdir_tab::HostRec;
using netdir_tab::Put;
using netdir_tab::Rec;
using netdir_tab::UserRec;

// A record as the utility adds it: the -S value, MHS in the first
// application slot and the -A application in the second, the owner.
Rec User(std::string_view name, std::string_view value = "", std::string_view app = "",
         std::string_view owner = "") {
  return UserRec(name, "", {"MHS", app}, value, owner);
}

class SimMhsTest : public ::testing::Test {
 protected:
  // One byte is enough for the lock file, as the lock covers its first byte. NETDIR.TAB is not
  // made here: a test sets the one it needs, or leaves it out to see the refusal.
  SimMhsTest() {
    tree.MakeDir("MHS/EXE");
    tree.MakeDir("MHS/MAIL/PUBLIC");
    tree.Write("MHS/MAIL/PUBLIC/MHS.LCK", std::string(1, '\0'));
    tree.Dos().SetCurrentDirectoryOf('C', "MHS\\EXE");
  }
  // Both streams are emptied first, so out and err hold the text of the latest run alone. Without
  // dos the run uses the tree's own; a FaultyDos passed instead is built on that same one, so both
  // work on the same files.
  int Run(const std::vector<std::string>& args, Dos* dos = nullptr) {
    out.str("");
    err.str("");
    return sim::RunMhsUserTool(dos ? *dos : tree.Dos(), args, out, err);
  }
  std::string Netdir() { return tree.Read("MHS/MAIL/PUBLIC/NETDIR.TAB"); }
  void SetNetdir(const std::string& b) { tree.Write("MHS/MAIL/PUBLIC/NETDIR.TAB", b); }

  TempTree tree;
  std::ostringstream out, err;
};

TEST_F(SimMhsTest, TreeHoldsWhatTheProductReliesOn) {
  tree.Write("bin/mhsuser", "#!/bin/sh\n", 0755);
  sim::MhsTreeOptions o;
  o.host = "host1";
  o.admin = "ADMIN";
  o.adminValue = "MHS1";
  o.mhsuser = tree.Path("bin/mhsuser");
  std::string fault;
  ASSERT_TRUE(sim::CreateMhsTree(tree.Path("SYS/MHS"), o, fault)) << fault;
  Rec admin = User("ADMIN", "MHS1");
  Put(admin, 10, "MHS administrator");
  // The host setup record comes first, then the administrator as a user. The host1 of the options
  // is stored as HOST1.
  EXPECT_EQ(tree.Read("SYS/MHS/MAIL/PUBLIC/NETDIR.TAB"), Bytes({HostRec("ADMIN", "HOST1"), admin}));
  EXPECT_TRUE(tree.Exists("SYS/MHS/MAIL/PUBLIC/MHS.LCK"));
  EXPECT_TRUE(tree.IsDir("SYS/MHS/MAIL/GATES/TQ/PUBLIC"));
  EXPECT_EQ(tree.Read("SYS/MHS/EXE/MHSUSER.EXE"), "#!/bin/sh\n");
  EXPECT_EQ(tree.Mode("SYS/MHS/EXE/MHSUSER.EXE") & 0111, 0111u);
  EXPECT_NE(tree.Read("SYS/MHS/EXE/MHSVER.COM").find("MHS-Version: 1.51"), std::string::npos);
  // A second tree over the first is refused, and so are names that do not fit.
  EXPECT_FALSE(sim::CreateMhsTree(tree.Path("SYS/MHS"), o, fault));
  EXPECT_NE(fault.find("exists already"), std::string::npos);
  // The target is now MHS2, so the refusal is not due to the tree made above. The name is put
  // right again before the missing program is tried.
  o.host = "TOOLONGHOST";
  EXPECT_FALSE(sim::CreateMhsTree(tree.Path("SYS/MHS2"), o, fault));
  o.host = "H";
  o.mhsuser = tree.Path("bin/none");
  EXPECT_FALSE(sim::CreateMhsTree(tree.Path("SYS/MHS2"), o, fault));
}

TEST_F(SimMhsTest, ListsOneRecordALine) {
  Rec ann = User("ALEE", "MHS1", "", "JOE");
  Put(ann, 10, "Ann Lee");
  // The application slots are 9 bytes apart, at 46 and 55. The length 3 takes the NUL along, which
  // goes over the S of the MHS that User put in this slot.
  Put(ann, 46, std::string("TQ\0", 3));
  Put(ann, 55, "MHS");
  // The listing has no word for kind 9 and shows its number, with the control character in the
  // name escaped.
  Rec odd{};
  odd[0] = 9;
  Put(odd, 1, "X\x1b");
  std::ostringstream list;
  // The two bytes after the last record of 128 are too few for another; they are reported, not
  // dropped.
  sim::ListNetdir(Bytes({HostRec("ADMIN", "HOST1"), ann, odd}) + "xy", list);
  EXPECT_EQ(list.str(),
            "   0  host  HOST1  administrator ADMIN\n"
            "   1  user  ALEE      \"Ann Lee\"  apps TQ,MHS  value MHS1  owner JOE\n"
            "   2  kind 9  X\\x1B\n"
            "      (2 bytes of a partial record)\n");
  std::ostringstream bare;
  sim::ListNetdir(Bytes({HostRec("ADMIN", "HOST1"), ann, odd}) + "xy", bare, false);
  EXPECT_EQ(bare.str(),
            "host  HOST1  administrator ADMIN\n"
            "user  ALEE      \"Ann Lee\"  apps TQ,MHS  value MHS1  owner JOE\n"
            "kind 9  X\\x1B\n"
            "(2 bytes of a partial record)\n");
}

TEST_F(SimMhsTest, MalformedArgumentLinesAreRefused) {
  SetNetdir(Bytes({HostRec("ADMIN", "HOST1")}));
  // Row 2 is valid. The loop skips it and it runs last, to show that the -X01 arguments which
  // other rows vary are good in themselves.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"-X02", "-UA"},
      {"-X01", "-UA", "-ATQ", "-S", "-O"},  // fine but for the stray argument below
      {"-X01", "-UA", "-ATQ", "-S", "-O", "extra"},
      {"-X01", "-UA", "-UB", "-ATQ", "-S", "-O"},
      {"-X01", "-U", "-ATQ", "-S", "-O"},
      {"-X01", "-UTOOLONGNAME", "-ATQ", "-S", "-O"},
      {"-X01", "-UA", "-ATQ", "-S", "-O", "-C70"},
      {"-X01", "-UA", "-ATQ", "-O"},
      {"-X10", "-ATQ", "-S", "-EThe_Tessimal", "-C7x", "-V"},
      {"-X31", "-EThe_Tessimal", "-HTQ", "-S", "-T4", "-C70", "-Vx"},
      {"-X01", "-UA\x01", "-ATQ", "-S", "-O"},
      {"-Q"},
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    if (i == 2) continue;
    SCOPED_TRACE(i);
    // 1 is the code for bad arguments. The later tests see 2 for a missing or damaged directory, 3
    // for a held lock and 4 for a change that could not be written.
    EXPECT_EQ(Run(bad[i]), 1);
    const std::string message = err.str();
    EXPECT_EQ(message.rfind("MHSUSER: ", 0), 0u);
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  }
  // Looked at before row 2 runs, since that one does add a user.
  EXPECT_EQ(Netdir(), Bytes({HostRec("ADMIN", "HOST1")}));
  EXPECT_EQ(Run(bad[2]), 0);
}

TEST_F(SimMhsTest, AddsUsersInNameOrderOnceEach) {
  SetNetdir(Bytes({HostRec("ADMIN", "HOST1"), User("ADMIN"), User("CARL")}));
  // bob is stored as BOB. -V asks for the message; the next run goes without it and prints
  // nothing.
  EXPECT_EQ(Run({"-X01", "-Ubob", "-ATQ", "-SV", "-OJOE", "-V"}), 0);
  EXPECT_EQ(out.str(), "MHSUSER: user BOB added\n");
  EXPECT_EQ(Run({"-X01", "-UZED", "-ATQ", "-S", "-OTESSIMAL"}), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(Run({"-X01", "-UAARON", "-ATQ", "-S", "-O"}), 0);
  // The same name in another case and with other values counts as success, but changes nothing:
  // the record keeps V and JOE from the first run.
  EXPECT_EQ(Run({"-X01", "-UBob", "-ATQ", "-S", "-O", "-V"}), 0);
  EXPECT_EQ(out.str(), "MHSUSER: user BOB is registered already\n");
  EXPECT_EQ(Netdir(), Bytes({HostRec("ADMIN", "HOST1"), User("AARON", "", "TQ"), User("ADMIN"),
                             User("BOB", "V", "TQ", "JOE"), User("CARL"), User("ZED", "", "TQ", "TESSIMAL")}));
  EXPECT_EQ(tree.List("MHS/MAIL/PUBLIC"), (std::vector<std::string>{"MHS.LCK", "NETDIR.TAB"}));
}

// Bytes is given its records as a braced list, so a vector goes through it one record at a time.
std::string BytesOf(const std::vector<Rec>& recs) {
  std::string b;
  for (const Rec& r : recs) b += Bytes({r});
  return b;
}

TEST_F(SimMhsTest, ANameAfterEveryUserGoesBeforeTheRecordsThatFollowThem) {
  // Other records after the users, more than a block of them: the new user
  // goes between, the records after it stay in their order.
  std::vector<Rec> tail;
  // 1100 records of 128 bytes fill more than two blocks of 512 records, so the insertion has to
  // carry the tail across block borders.
  for (int i = 0; i < 1100; ++i) tail.push_back(AppRec(3, "A" + std::to_string(i), "App", "V", "71"));
  std::vector<Rec> before = {HostRec("ADMIN", "HOST1"), User("ADMIN"), User("CARL")};
  before.insert(before.end(), tail.begin(), tail.end());
  SetNetdir(BytesOf(before));
  EXPECT_EQ(Run({"-X01", "-UZED", "-ATQ", "-S", "-O"}), 0) << err.str();
  std::vector<Rec> after = {HostRec("ADMIN", "HOST1"), User("ADMIN"), User("CARL"), User("ZED", "", "TQ")};
  after.insert(after.end(), tail.begin(), tail.end());
  EXPECT_EQ(Netdir(), BytesOf(after));
  // Without users the first one follows the host setup record.
  SetNetdir(Bytes({HostRec("ADMIN", "HOST1"), tail[0], tail[1]}));
  EXPECT_EQ(Run({"-X01", "-UBOB", "-ATQ", "-S", "-O"}), 0) << err.str();
  EXPECT_EQ(Netdir(), Bytes({HostRec("ADMIN", "HOST1"), User("BOB", "", "TQ"), tail[0], tail[1]}));
  EXPECT_EQ(tree.List("MHS/MAIL/PUBLIC"), (std::vector<std::string>{"MHS.LCK", "NETDIR.TAB"}));
}

TEST_F(SimMhsTest, RegistersTheApplicationAndTheGatewayOnce) {
  SetNetdir(Bytes({HostRec("ADMIN", "HOST1"), User("ADMIN")}));
  for (int pass = 0; pass < 2; ++pass) {
    // The pass makes the value 70, then 71. One application record with 71 remains, so the second
    // run updated it and added none. The underscore of The_Tessimal becomes a space in the record.
    EXPECT_EQ(Run({"-X10", "-ATQ", "-SV", "-EThe_Tessimal", "-C7" + std::to_string(pass), "-V"}), 0);
    EXPECT_EQ(out.str(), "MHSUSER: application TQ registered\n");
    EXPECT_EQ(Run({"-X31", "-EThe_Tessimal", "-HTQ", "-SV", "-T4", "-C70", "-V"}), 0);
  }
  EXPECT_EQ(Netdir(), Bytes({HostRec("ADMIN", "HOST1"), User("ADMIN"), AppRec(3, "TQ", "The Tessimal", "V", "71"),
                             AppRec(4, "TQ", "The Tessimal", "V", "70", "4")}));
}

TEST_F(SimMhsTest, NoDirectoryOrADamagedOneChangesNothing) {
  const std::vector<std::string> add = {"-X01", "-UANN", "-ATQ", "-S", "-O"};
  EXPECT_EQ(Run(add), 2);  // no NETDIR.TAB
  // 130 bytes are one record of 128 and 2 bytes over, a length that whole records cannot give.
  for (const std::string& bytes : {std::string(), std::string(130, '\1')}) {
    SetNetdir(bytes);
    EXPECT_EQ(Run(add), 2);
    EXPECT_NE(err.str().find("damaged"), std::string::npos);
    EXPECT_EQ(Netdir(), bytes);
  }
  SetNetdir(Bytes({HostRec("ADMIN", "HOST1")}));
  // This time the directory is sound and the lock file is gone; the run refuses and does not go on
  // without a lock.
  ASSERT_EQ(tree.Dos().Delete("C:\\MHS\\MAIL\\PUBLIC\\MHS.LCK"), 0);
  EXPECT_EQ(Run(add), 2);
}

TEST_F(SimMhsTest, AHeldLockOrAFailedWriteLeavesTheDirectoryAsItWas) {
  const std::string before = Bytes({HostRec("ADMIN", "HOST1"), User("ADMIN")});
  SetNetdir(before);
  const std::vector<std::string> add = {"-X01", "-UANN", "-ATQ", "-S", "-O"};
  {
    // Another process (the product, or MHS itself) holds the lock.
    int ready[2], release[2];
    // ready tells the parent how the child's try for the lock went. release keeps the child alive,
    // and the lock with it, until the parent closes its end.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t pid = fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(tree.Path("MHS/MAIL/PUBLIC/MHS.LCK").c_str(), O_RDWR);
      // Zeroed, so the range starts at byte 0 of the file; with length 1 it covers the first byte.
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_len = 1;
      char c = fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) _exit(1);
      // read returns 0 once the parent closes release[1]. The child has closed its own copy of
      // that end; with it open, the read would wait for ever.
      while (::read(release[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    ::close(release[0]);
    ::close(ready[1]);
    char c = 0;
    // Waits for the child's report; a run started sooner could find the lock still free.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(Run(add), 3);
    EXPECT_EQ(err.str(), "MHSUSER: NETDIR.TAB is in use: another process holds MHS.LCK\n");
    ::close(release[1]);
    // The lock lasts as long as the child's open file, so the later runs have to wait until the
    // child has exited.
    waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(Netdir(), before);
  FaultyDos faulty(tree.Dos());
  // The fault hits the writing of the temporary file, while NETDIR.TAB still holds the old
  // records.
  faulty.Fail(FaultyDos::Op::Write, "NETDIR.$$$", 1, doserr::WriteFault);
  EXPECT_EQ(Run(add, &faulty), 4);
  EXPECT_EQ(Netdir(), before);
  EXPECT_EQ(tree.List("MHS/MAIL/PUBLIC"), (std::vector<std::string>{"MHS.LCK", "NETDIR.TAB"}));
  EXPECT_EQ(Run(add), 0);  // the lock was given back each time
}

// What a kill left in an older MHSUSER's replacement is put right under the
// lock before the directory is read; a planted temporary name refuses the
// change and is named.
TEST_F(SimMhsTest, ALeftoverOfAReplacementIsPutRightAndAPlantedOneRefused) {
  const std::string dir = "MHS/MAIL/PUBLIC/";
  const std::string start = Bytes({HostRec("ADMIN", "HOST1"), User("ADMIN")});
  const std::vector<std::string> add = {"-X01", "-UBOB", "-ATQ", "-S", "-O"};
  // There is no NETDIR.TAB at this point: the old directory exists as NETDIR.$$~, beside a
  // half-written NETDIR.$$$. The run has to bring the old one back before it can add BOB.
  tree.Write(dir + "NETDIR.$$~", start);
  tree.Write(dir + "NETDIR.$$$", "half");
  EXPECT_EQ(Run(add), 0) << err.str();
  EXPECT_EQ(Netdir(), Bytes({HostRec("ADMIN", "HOST1"), User("ADMIN"), User("BOB", "", "TQ")}));
  EXPECT_EQ(tree.List("MHS/MAIL/PUBLIC"), (std::vector<std::string>{"MHS.LCK", "NETDIR.TAB"}));
  // Both names: NETDIR.TAB is the truth.
  tree.Write(dir + "NETDIR.$$~", start);
  EXPECT_EQ(Run({"-X01", "-UCY", "-ATQ", "-S", "-O"}), 0) << err.str();
  // Host, ADMIN, BOB and CY. Had the old NETDIR.$$~ been put back over the directory, BOB would be
  // lost and three records left.
  EXPECT_EQ(Netdir().size(), 4 * 128u);
  EXPECT_EQ(tree.List("MHS/MAIL/PUBLIC"), (std::vector<std::string>{"MHS.LCK", "NETDIR.TAB"}));

  const std::string before = Netdir();
  tree.Write(dir + "OTHER.DAT", "other");
  // A write that followed this link would land in OTHER.DAT, which is why its content is checked
  // at the end.
  tree.Symlink("OTHER.DAT", dir + "NETDIR.$$$");
  EXPECT_EQ(Run({"-X01", "-UDAN", "-ATQ", "-S", "-O"}), 4);
  EXPECT_NE(err.str().find("NETDIR.$$$ is in the way (DOS error 5)"), std::string::npos) << err.str();
  EXPECT_EQ(Netdir(), before);
  EXPECT_EQ(tree.Read(dir + "OTHER.DAT"), "other");
}

// A fault at each call of a run in turn: NETDIR.TAB is wholly the old
// directory or the new one afterwards, and the next run makes the change.
TEST_F(SimMhsTest, AFaultAtAnyCallLeavesTheOldDirectoryOrTheNewOne) {
  const std::string before = Bytes({HostRec("ADMIN", "HOST1"), User("ADMIN")});
  const std::string after = Bytes({HostRec("ADMIN", "HOST1"), User("ADMIN"), User("BOB", "", "TQ")});
  const std::vector<std::string> add = {"-X01", "-UBOB", "-ATQ", "-S", "-O"};
  // Each round fails the n-th call. The loop ends with the first run that makes fewer calls than
  // n, so the number of calls need not be known here.
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    SetNetdir(before);
    FaultyDos faulty(tree.Dos());
    faulty.FailCall(n, doserr::WriteFault);
    const int code = Run(add, &faulty);
    const bool hit = faulty.CallFaultHit();
    // A close that failed left its handle open below, as no real close does.
    for (uint16_t h = HostDos::FirstFileHandle; h < HostDos::HandleCount; ++h) (void)tree.Dos().Close(h);
    // Either outcome will do if the exit code tells which it is: 0 goes with the new directory,
    // any other code with the old one.
    EXPECT_EQ(Netdir(), code == 0 ? after : before) << err.str();
    // Works from both outcomes: it adds BOB, or finds him registered already, which gives 0 too.
    EXPECT_EQ(Run(add), 0) << err.str();
    EXPECT_EQ(Netdir(), after);
    EXPECT_EQ(tree.List("MHS/MAIL/PUBLIC"), (std::vector<std::string>{"MHS.LCK", "NETDIR.TAB"}));
    if (!hit) break;
    // Ends the test if the fault is still being hit after 200 rounds.
    ASSERT_LT(n, 200);
  }
}

TEST_F(SimMhsTest, ALargeDirectoryIsReadAndWrittenOncePerRun) {
  std::string bytes = Bytes({HostRec("ADMIN", "HOST1")});
  // Even numbers only, U00000 to U39998, so U19999 has a gap to go into. The leading zeros make
  // the order of the names that of the numbers.
  for (int i = 0; i < 20000; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "U%05d", i * 2);
    bytes += Bytes({User(name)});
  }
  SetNetdir(bytes);
  // No fault is set; the FaultyDos is here for its count of calls.
  FaultyDos counting(tree.Dos());
  EXPECT_EQ(Run({"-X01", "-UU19999", "-ATQ", "-S", "-O"}, &counting), 0);
  // 20001 records are 2560128 bytes, so this bound is 2 + 312 calls. The next one, with blocks of
  // 65536 bytes, is 3 + 39.
  EXPECT_LE(counting.Calls(FaultyDos::Op::Read, "NETDIR.TAB"), 2 + static_cast<int>(bytes.size() / 8192));
  // Read once under the lock, copied as it is searched, and written once,
  // in blocks of 512 records.
  EXPECT_LE(counting.Calls(FaultyDos::Op::Read, "NETDIR.TAB"), 3 + static_cast<int>(bytes.size() / (512 * 128)));
  EXPECT_LE(counting.Calls(FaultyDos::Op::Write, "NETDIR.$$$"), 2 + static_cast<int>(bytes.size() / (512 * 128)));
  const std::string after = Netdir();
  ASSERT_EQ(after.size(), bytes.size() + 128);
  // U19998 is record 10000; the new one follows it.
  EXPECT_EQ(after.substr(10001 * 128, 128), Bytes({User("U19999", "", "TQ")}));
}

}  // namespace
}  // namespace tq
