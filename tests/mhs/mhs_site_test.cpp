// The save run on a simulated site with the real user utility: MHSUSER.EXE
// runs as the program's child on the same workstation, with the product
// account's login on the MHS server that Access made, and the two share
// one NETDIR.TAB under MHS.LCK.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/path_params.h"
#include "config/settings.h"
#include "core/program.h"
#include "driver/configuration.h"
#include "driver/tables.h"
#include "lists/loading.h"
#include "mhs/netdir.h"
#include "mhs/mhs_user.h"
#include "mhs/netdir_records.h"
#include "mhs/save_run.h"
#include "netware/access.h"
#include "netware/shell_state.h"
#include "sim/mhs/sim_mhs.h"
#include "sim/net_types.h"
#include "sim/server_state.h"
#include "sim/network_fixture.h"
#include "support/netdir_tab.h"

namespace tq {
namespace {

using netdir_tab::AppRec;
using netdir_tab::Bytes;
using netdir_tab::HostRec;
using netdir_tab::Rec;
using netdir_tab::UserRec;

class MhsSiteTest : public ::testing::Test {
 protected:
  MhsSiteTest() {
    sim::MhsTreeOptions o;
    o.adminValue = "ADM";
    o.mhsuser = TQ_MHSUSER;
    std::string fault;
    EXPECT_TRUE(sim::CreateMhsTree(net.Tree().Path("fs2/sys/MHS"), o, fault)) << fault;
    net.Load();
    net.SetPassword("FS2", "TESSIMAL", "KELVO");
    ResetProgramEnd();
    ResetTables();
    StartNetServices();
    StartAccessModule();
    InitAccess(HomePath.view());
    ProductPath = HomePath;
    MhsRootPath = "FS2\\SYS:MHS";
    MhsMailPath = "FS2\\SYS:MHS\\MAIL";
    HlCode = "70";
    StartNetdirModule();
    bool ok = false;
    Access(MhsRootPath.view(), ok);
    EXPECT_TRUE(ok);
    LoadMhsHostInfo();
  }
  ~MhsSiteTest() override { RunExitChain(); }

  void Add(std::string_view first, std::string_view last, std::string_view shortName, ObjectId id,
           bool saved = false) {
    UserEntry& e = AppendEntry();
    e.FirstName = first;
    e.LastName = last;
    e.ShortName = PString<8>(shortName);
    if (saved) e.SavedShortName = PString<8>(shortName);
    e.ObjectId = id;
    e.MhsAccess = 1;
  }
  std::string Netdir() { return net.Tree().Read("fs2/sys/MHS/MAIL/PUBLIC/NETDIR.TAB"); }
  std::string Screen() { return net.Console().Dump(); }

  NetworkFixture net{false};
};

TEST_F(MhsSiteTest, TheUtilityAddsTheUsersAndTheSaveEditsThem) {
  ASSERT_EQ(MhsHostName.str(), "HOST1");
  ASSERT_EQ(net.LoggedIn("FS2"), "TESSIMAL");
  Add("Bo", "Box", "BOX", {0x0A, 0, 0, 2});
  Add("Ann", "Lee", "ALEE", {0x0A, 0, 0, 7});
  Add("", "SALES", "SALES", {});
  Add("Cy", "Coe", "CCOE", {0x0A, 0, 0, 9}, true);  // saved earlier: no run, and no record
  SortEntries();
  SaveRun(0x07, "");

  Rec admin = UserRec("ADMIN", "MHS administrator", {"MHS"}, "ADM");
  const Rec app = AppRec(3, "TQ", "The Tessimal", "ADM", "70"), gate = AppRec(4, "TQ", "The Tessimal", "ADM", "70", "4");
  const std::string first = Bytes({HostRec("ADMIN", "HOST1"), admin,
                                   UserRec("ALEE", "Ann Lee", {"TQ", "MHS"}, "ADM", "TESSIMAL"),
                                   UserRec("BOX", "Bo Box", {"TQ", "MHS"}, "ADM", "TESSIMAL"),
                                   UserRec("SALES", "SALES", {"TQ", "MHS"}, "ADM", "TESSIMAL"), app, gate});
  EXPECT_EQ(Netdir(), first);
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Exec: MHSUSER -X01 -USALES -ATQ -SADM -OTESSIMAL -V\n"
                        "MHSUSER: user SALES added\n"
                        "Exit code 0/0\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("MHSUSER: gateway TQ registered\nExit code 0/0\n"), std::string::npos);
  EXPECT_EQ(net.LoggedIn("FS2"), "TESSIMAL");  // the child's run left the login as it was
  EXPECT_EQ(net.Tree().List("fs2/sys/MHS/MAIL/PUBLIC"), (std::vector<std::string>{"MHS.LCK", "NETDIR.TAB"}));

  // Shift-F10: every entry is added again; none gets a second record, and
  // CCOE now gets its first.
  MarkAllChanged();
  SaveRun(0x07, "");
  EXPECT_EQ(Netdir(), Bytes({HostRec("ADMIN", "HOST1"), admin,
                             UserRec("ALEE", "Ann Lee", {"TQ", "MHS"}, "ADM", "TESSIMAL"),
                             UserRec("BOX", "Bo Box", {"TQ", "MHS"}, "ADM", "TESSIMAL"),
                             UserRec("CCOE", "Cy Coe", {"TQ", "MHS"}, "ADM", "TESSIMAL"),
                             UserRec("SALES", "SALES", {"TQ", "MHS"}, "ADM", "TESSIMAL"), app, gate}));
  EXPECT_NE(Screen().find("MHSUSER: user SALES is registered already"), std::string::npos);
}

TEST_F(MhsSiteTest, TheUtilityHasTheRightsOfTheProgramsLoginOnly) {
  // The workstation's login on FS2 is now ADMIN, who may run the programs
  // of MHS's EXE but has no rights in its MAIL directory.
  ASSERT_TRUE(net.Server("FS2").State().Mutate([](sim::ServerState& st) {
    st.trustees["SYS:MHS\\EXE"][0x0A000010] = sim::right::Read | sim::right::Open | sim::right::FileScan;
    return true;
  }));
  net.Shell().ConnectionOf(net.Shell().SlotOf("FS2"))->loggedIn = 0x0A000010;
  const std::string before = Netdir();
  RunMhsUserX01("ALEE", {0x0A, 0, 0, 7});
  EXPECT_NE(Screen().find("MHSUSER: cannot open ..\\MAIL\\PUBLIC\\MHS.LCK (DOS error 5)\nExit code 0/2\n"),
            std::string::npos)
      << Screen();
  EXPECT_EQ(Netdir(), before);
}

TEST_F(MhsSiteTest, KilledInTheMiddleOfTheEditsEveryRecordIsWholeAndTheLockFree) {
  // A large directory, and entries that all have their records in it.
  std::string before = Bytes({HostRec("ADMIN", "HOST1"), UserRec("ADMIN", "", {"MHS"}, "ADM")});
  for (int i = 0; i < 20000; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "U%05d", i);
    before += Bytes({UserRec(name, "", {"MHS"}, "ADM")});
    if (i % 16 == 0) Add("First", name, name, {0x0A, 0, 0, 1}, true);
  }
  net.Tree().Write("fs2/sys/MHS/MAIL/PUBLIC/NETDIR.TAB", before);
  net.Tree().Write("fs2/sys/MHS/EXE/MHSUSER.EXE", "#!/bin/sh\n", 0755);  // quick runs
  const std::string lockFile = net.Tree().Path("fs2/sys/MHS/MAIL/PUBLIC/MHS.LCK");

  pid_t pid = fork();
  if (pid == 0) {
    SaveRun(0x07, "");
    _exit(0);
  }
  // As soon as the program holds the lock, it is killed.
  int fd = ::open(lockFile.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  bool seen = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!seen && std::chrono::steady_clock::now() < until) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &fl), 0);
    seen = fl.l_type != F_UNLCK;
  }
  // ... once it has begun to rewrite records.
  const std::string netdirFile = net.Tree().Path("fs2/sys/MHS/MAIL/PUBLIC/NETDIR.TAB");
  struct stat st0 {}, st {};
  ::stat(netdirFile.c_str(), &st0);
  bool writing = false;
  while (seen && !writing && std::chrono::steady_clock::now() < until) {
    ::stat(netdirFile.c_str(), &st);
    writing = st.st_mtim.tv_sec != st0.st_mtim.tv_sec || st.st_mtim.tv_nsec != st0.st_mtim.tv_nsec;
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(seen);
  // The lock can be taken again at once, and each record is the old one or
  // the new one.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_len = 1;
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  ::close(fd);
  const std::string after = Netdir();
  ASSERT_EQ(after.size(), before.size());
  int edited = 0;
  for (std::size_t i = 0; i < after.size() / 128; ++i) {
    const std::string a = after.substr(i * 128, 128), b = before.substr(i * 128, 128);
    if (a == b) continue;
    const std::string name(b.substr(1, 6));
    EXPECT_EQ(a, Bytes({UserRec(name, "First " + name, {"TQ", "MHS"}, "ADM")})) << i;
    ++edited;
  }
  EXPECT_TRUE(writing);
  EXPECT_GE(edited, 1);
  EXPECT_LE(edited, 1250);
}

}  // namespace
}  // namespace tq
