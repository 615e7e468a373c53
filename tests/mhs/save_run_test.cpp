#include "mhs/save_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>

#include "config/settings.h"
#include "driver/configuration.h"
#include "driver/tables.h"
#include "mhs/save_report.h"
#include "mhs_fixture.h"
#include "config/path_params.h"
#include "netware/shell_state.h"
#include "support/faulty_dos.h"
#include "support/netdir_tab.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

using netdir_tab::Bytes;
using netdir_tab::HostRec;
using netdir_tab::UserRec;
using testing_mhs::LockHolder;
using testing_mhs::OtherProcessCanLock;

UserEntry& Add(std::string_view first, std::string_view last, std::string_view shortName,
               std::optional<std::string_view> saved, ObjectId id = {0, 0, 0, 1}) {
  UserEntry& e = AppendEntry();
  e.FirstName = first;
  e.LastName = last;
  e.ShortName = PString<8>(shortName);
  if (saved) e.SavedShortName = PString<8>(*saved);
  e.ObjectId = id;
  e.MhsAccess = 1;
  return e;
}

class SaveRunTest : public testing_mhs::MhsTest {
 protected:
  SaveRunTest() {
    ResetTables();
    ResetSaveRecord();
    StartNetServices();  // the current server FS1, where the product's files are
    MhsHostName = "HOST1";
    MhsAdminValue = "ADM";
    HlCode = "70";
    // A utility that notes each argument line it is given.
    net_.Tree().Write(MhsHost("EXE/MHSUSER.EXE"), "#!/bin/sh\necho \"$*\" >> calls.txt\n", 0755);
    WriteNetdir(Bytes({HostRec("ADMIN", "HOST1"), UserRec("ADMIN"), UserRec("ALEE"), UserRec("BOX")}));
  }
  std::string Calls() {
    return net_.Tree().Exists(MhsHost("EXE/calls.txt")) ? net_.Tree().Read(MhsHost("EXE/calls.txt")) : "";
  }
  std::string Product(std::string_view name) { return net_.Tree().Read("fs1/sys/PUBLIC/" + std::string(name)); }
};

TEST_F(SaveRunTest, RegistersChangedNamesWritesTheFilesAndEditsNetdir) {
  Add("Ann", "Lee", "ALEE", "ALEE");  // unchanged: no run
  Add("Bo", "Box", "BOX", "box");     // changed in letter case only
  Add("Cy", "Coe", "CCOE", std::nullopt);  // new: its utility run adds no record here
  SaveRun(0x07, "");
  EXPECT_EQ(Calls(),
            "-X01 -UBOX -ATQ -SADM -OTESSIMAL -V\n"
            "-X01 -UCCOE -ATQ -SADM -OTESSIMAL -V\n"
            "-X10 -ATQ -SADM -EThe_Tessimal -C70 -V\n"
            "-X31 -EThe_Tessimal -HTQ -SADM -T4 -C70 -V\n");
  EXPECT_EQ(Product("MHSUSERS.TXT"),
            "\"Ann\",\"Lee\",\"ALEE @ HOST1\"\r\n\"Bo\",\"Box\",\"BOX @ HOST1\"\r\n"
            "\"Cy\",\"Coe\",\"CCOE @ HOST1\"\r\n");
  EXPECT_EQ(Product("TQNETDIR.TAB").size(), 3u * 256);
  EXPECT_EQ(ReadNetdir(), Bytes({HostRec("ADMIN", "HOST1"), UserRec("ADMIN"),
                                 UserRec("ALEE", "Ann Lee", {"TQ"}), UserRec("BOX", "Bo Box", {"TQ"})}));
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Exit code 0/0\n\n\nWriting TQNETDIR.TAB\n\n\nEditing NETDIR.TAB\n"),
            std::string::npos)
      << screen;
  EXPECT_TRUE(OtherProcessCanLock(LockHostPath()));
  EXPECT_EQ(net_.Tree().List("fs1/sys/PUBLIC"), (std::vector<std::string>{"MHSUSERS.TXT", "TQNETDIR.TAB"}));
}

// What the save is given: the attribute it clears the screen with, and the
// registered installation, which decides whether TQPATH.TXT must be
// replaceable (only this installation's or none's is written).
TEST_F(SaveRunTest, TheRunsAttributeAndTheRegisteredInstallation) {
  Add("Ann", "Lee", "ALEE", "ALEE");
  ProductPath = "FS1\\SYS:PUBLIC";
  GatewayPublicPath = MhsRootPath.str() + "\\MAIL\\GATES\\TQ\\PUBLIC";
  net_.Tree().MakeDir(MhsHost("MAIL/GATES/TQ/PUBLIC"));
  net_.Tree().Write(MhsHost("MAIL/GATES/TQ/PUBLIC/TQPATH.TXT"), "FS3\\SYS:OTHER\r\n", 0444);
  EXPECT_TRUE(SaveRun(0x1E, "FS3\\SYS:OTHER"));
  EXPECT_EQ(net_.Console().Screen().At(TextScreen::Cols, TextScreen::Rows).attr, 0x1E);
  EXPECT_EQ(Product("MHSUSERS.TXT"), "\"Ann\",\"Lee\",\"ALEE @ HOST1\"\r\n");
  for (std::string_view registered : {"", "FS1\\SYS:PUBLIC"}) {
    SCOPED_TRACE(registered);
    ResetProgramEnd();
    StartNetdirModule();
    net_.Console().Key('x');
    auto end = RunToEnd([registered] { SaveRun(0x07, registered); });
    ASSERT_TRUE(end.ended);
    EXPECT_NE(Screen().find("TQPATH.TXT\n  It is read-only or you lack the rights. Nothing was changed."),
              std::string::npos)
        << Screen();
  }
  GatewayPublicPath = "";
}

// A registration that failed stops the save before anything is written:
// the entries that did register count as saved, the one that failed stays
// new, and the next save runs only that one (and the product's two).
TEST_F(SaveRunTest, AFailedRegistrationStopsTheSaveAndTheNextOneRunsItAgain) {
  net_.Tree().Write("fs1/sys/PUBLIC/MHSUSERS.TXT", "old");
  net_.Tree().Write("fs1/sys/PUBLIC/TQNETDIR.TAB", "old");
  net_.Tree().Write(MhsHost("EXE/MHSUSER.EXE"),
                    "#!/bin/sh\necho \"$*\" >> calls.txt\ncase \"$*\" in *-UBOX*) exit 3;; esac\n", 0755);
  Add("Ann", "Lee", "ALEE", "ALEE");
  Add("Bo", "Box", "BOX", std::nullopt);
  Add("Cy", "Coe", "CCOE", "OLD");
  const std::string before = ReadNetdir();
  EXPECT_FALSE(SaveRun(0x07, ""));
  EXPECT_EQ(Calls(),
            "-X01 -UBOX -ATQ -SADM -OTESSIMAL -V\n"
            "-X01 -UCCOE -ATQ -SADM -OTESSIMAL -V\n"
            "-X10 -ATQ -SADM -EThe_Tessimal -C70 -V\n"
            "-X31 -EThe_Tessimal -HTQ -SADM -T4 -C70 -V\n");
  EXPECT_NE(Screen().find("Not registered with MHS: BOX (Bo Box), exit code 0/3\n\n"
                          "Not saved: MHS did not take 1 registration. Nothing else was changed.\n"),
            std::string::npos)
      << Screen();
  EXPECT_EQ(Product("MHSUSERS.TXT"), "old");
  EXPECT_EQ(Product("TQNETDIR.TAB"), "old");
  EXPECT_EQ(ReadNetdir(), before);
  EXPECT_TRUE(OtherProcessCanLock(LockHostPath()));
  EXPECT_FALSE(Entries[2].SavedShortName);
  ASSERT_TRUE(Entries[3].SavedShortName);
  EXPECT_EQ(Entries[3].SavedShortName->str(), "CCOE");
  // For the report: what registered, and what failed.
  EXPECT_EQ(SaveRecord().registered, std::vector<std::string>{"CCOE"});
  EXPECT_EQ(SaveRecord().failed, std::vector<std::string>{"BOX (Bo Box), exit code 0/3"});

  net_.Tree().Write(MhsHost("EXE/calls.txt"), "");
  net_.Tree().Write(MhsHost("EXE/MHSUSER.EXE"), "#!/bin/sh\necho \"$*\" >> calls.txt\n", 0755);
  EXPECT_TRUE(SaveRun(0x07, ""));
  EXPECT_EQ(Calls(),
            "-X01 -UBOX -ATQ -SADM -OTESSIMAL -V\n"
            "-X10 -ATQ -SADM -EThe_Tessimal -C70 -V\n"
            "-X31 -EThe_Tessimal -HTQ -SADM -T4 -C70 -V\n");
  EXPECT_EQ(Product("MHSUSERS.TXT"),
            "\"Ann\",\"Lee\",\"ALEE @ HOST1\"\r\n\"Bo\",\"Box\",\"BOX @ HOST1\"\r\n"
            "\"Cy\",\"Coe\",\"CCOE @ HOST1\"\r\n");
  // The whole run's registrations, the earlier failure kept; the records
  // found and rewritten (CCOE has none), of which ALEE's and BOX's changed.
  const SaveFacts& facts = SaveRecord();
  EXPECT_EQ(facts.registered, (std::vector<std::string>{"CCOE", "BOX"}));
  EXPECT_EQ(facts.failed, std::vector<std::string>{"BOX (Bo Box), exit code 0/3"});
  EXPECT_EQ(facts.usersEntries, 3);
  EXPECT_EQ(facts.tqnetdirRecords, 3);
  EXPECT_EQ(facts.netdirRewritten, 2);
  EXPECT_EQ(facts.netdirChanged, (std::vector<std::string>{"ALEE", "BOX"}));

  // A third save finds the records edited already: rewritten, none changed.
  EXPECT_TRUE(SaveRun(0x07, ""));
  EXPECT_EQ(SaveRecord().netdirRewritten, 2);
  EXPECT_EQ(SaveRecord().netdirChanged, std::vector<std::string>{});
  EXPECT_EQ(SaveRecord().registered, (std::vector<std::string>{"CCOE", "BOX"}));
}

// Every way a run can fail counts: the utility missing or not startable,
// a return code, a run ended by Ctrl-C; for a user or for the product.
TEST_F(SaveRunTest, EveryFailedRunStopsTheSave) {
  const struct {
    const char* script;  // nullptr: no utility at all
    const char* line;
  } cases[] = {
      {nullptr, "Not registered with MHS: ALEE (Ann Lee), exit code 2/0\n"},
      {"#!/bin/sh\nexit 1\n", "Not registered with MHS: ALEE (Ann Lee), exit code 0/1\n"},
      {"#!/bin/sh\nkill -INT $$\n", "Not registered with MHS: ALEE (Ann Lee), exit code 0/256\n"},
      {"#!/bin/sh\ncase \"$*\" in -X10*) exit 4;; esac\n",
       "Not registered with MHS: the application TQ, exit code 0/4\n\nNot saved"},
      {"#!/bin/sh\ncase \"$*\" in -X31*) exit 2;; esac\n",
       "Not registered with MHS: the gateway TQ, exit code 0/2\n\nNot saved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ResetTables();
    net_.Console().Screen().ClrScr();
    net_.Console().Key('x');
    Add("Ann", "Lee", "ALEE", std::nullopt);
    if (c.script)
      net_.Tree().Write(MhsHost("EXE/MHSUSER.EXE"), c.script, 0755);
    else
      ::unlink(net_.Tree().Path(MhsHost("EXE/MHSUSER.EXE")).c_str());
    EXPECT_FALSE(SaveRun(0x07, ""));
    EXPECT_NE(Screen().find(c.line), std::string::npos) << Screen();
    EXPECT_NE(Screen().find("--Press any key to continue--"), std::string::npos) << Screen();
    EXPECT_FALSE(net_.Tree().Exists("fs1/sys/PUBLIC/MHSUSERS.TXT"));
    EXPECT_FALSE(net_.Tree().Exists("fs1/sys/PUBLIC/TQNETDIR.TAB"));
  }
}

TEST_F(SaveRunTest, ShiftF10RegistersEveryEntryAgain) {
  Add("Ann", "Lee", "ALEE", "ALEE");
  Add("Bo", "Box", "BOX", std::nullopt);
  HlCode = "71";
  MarkAllChanged();
  EXPECT_EQ(Entries[1].SavedShortName->str(), " ");
  EXPECT_FALSE(Entries[2].SavedShortName);
  SaveRun(0x07, "");
  EXPECT_EQ(Calls(),
            "-X01 -UALEE -ATQ -SADM -OTESSIMAL -V\n"
            "-X01 -UBOX -ATQ -SADM -OTESSIMAL -V\n"
            "-X10 -ATQ -SADM -EThe_Tessimal -C71 -V\n"
            "-X31 -EThe_Tessimal -HTQ -SADM -T4 -C70 -V\n");
}

TEST_F(SaveRunTest, EmptyTable) {
  const std::string before = ReadNetdir();
  SaveRun(0x07, "");
  EXPECT_EQ(Calls(),
            "-X10 -ATQ -SADM -EThe_Tessimal -C70 -V\n"
            "-X31 -EThe_Tessimal -HTQ -SADM -T4 -C70 -V\n");
  EXPECT_EQ(Product("MHSUSERS.TXT"), "");
  EXPECT_EQ(Product("TQNETDIR.TAB"), "");
  EXPECT_EQ(ReadNetdir(), before);
}

TEST_F(SaveRunTest, LockHeldByMhsStopsBeforeNetdirIsTouched) {
  Add("Ann", "Lee", "ALEE", "ALEE");
  const std::string before = ReadNetdir();
  LockHolder mhs(LockHostPath());
  ASSERT_TRUE(mhs.Held());
  auto end = RunToEnd([] { SaveRun(0x07, ""); });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.exitCode, 1);
  EXPECT_NE(Screen().find("***** Could not gain read/write access to NETDIR.TAB"), std::string::npos);
  EXPECT_EQ(ReadNetdir(), before);
  // The product's own files were written before.
  EXPECT_EQ(Product("MHSUSERS.TXT"), "\"Ann\",\"Lee\",\"ALEE @ HOST1\"\r\n");
}

// Whatever the save would fail to replace refuses it before the first
// change: no utility run, no file written.
TEST_F(SaveRunTest, AFileThatCannotBeReplacedRefusesTheSaveBeforeAnyChange) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* shown;
  } cases[] = {
      {"read-only MHSUSERS.TXT", [this] { net_.Tree().Chmod("fs1/sys/PUBLIC/MHSUSERS.TXT", 0444); },
       "MHSUSERS.TXT\n  It is read-only or you lack the rights. Nothing was changed."},
      {"a link planted as TQNETDIR.$$$",
       [this] { net_.Tree().Symlink("MHSUSERS.TXT", "fs1/sys/PUBLIC/TQNETDIR.$$$"); },
       "In the way: F:\\PUBLIC\\TQNETDIR.$$$"},
      {"no gateway directory for VEVODO.EXE",
       [this] {
         net_.Tree().Write("fs1/sys/PUBLIC/VEVODO.EXE", "gateway");
         GatewayPublicPath = MhsRootPath.str() + "\\MAIL\\GATES\\TQ\\PUBLIC";
       },
       "VEVODO.EXE\n  Its directory does not exist. Nothing was changed."},
      {"read-only NETDIR.TAB", [this] { net_.Tree().Chmod(MhsHost("MAIL/PUBLIC/NETDIR.TAB"), 0444); },
       "NETDIR.TAB for update\n  It is missing or read-only, or you lack the rights. Nothing was changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetTables();
    Add("Ann", "Lee", "ALEE", std::nullopt);
    net_.Tree().Write("fs1/sys/PUBLIC/MHSUSERS.TXT", "old users");
    net_.Tree().Write("fs1/sys/PUBLIC/TQNETDIR.TAB", "old copy");
    const std::string netdir = ReadNetdir();
    const std::vector<std::string> product = net_.Tree().List("fs1/sys/PUBLIC");
    GatewayPublicPath = "";
    c.arrange();
    const std::vector<std::string> arranged = net_.Tree().List("fs1/sys/PUBLIC");
    net_.Console().Key('x');
    auto end = RunToEnd([] { SaveRun(0x07, ""); });
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.exit.exitCode, 1);
    EXPECT_NE(Screen().find("***** Cannot "), std::string::npos) << Screen();
    EXPECT_NE(Screen().find(c.shown), std::string::npos) << Screen();
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(Product("MHSUSERS.TXT"), "old users");
    EXPECT_EQ(Product("TQNETDIR.TAB"), "old copy");
    EXPECT_EQ(ReadNetdir(), netdir);
    EXPECT_EQ(net_.Tree().List("fs1/sys/PUBLIC"), arranged);
    // Put back for the next case.
    net_.Tree().Chmod("fs1/sys/PUBLIC/MHSUSERS.TXT", 0644);
    net_.Tree().Chmod(MhsHost("MAIL/PUBLIC/NETDIR.TAB"), 0644);
    for (const auto& name : net_.Tree().List("fs1/sys/PUBLIC")) {
      if (std::find(product.begin(), product.end(), name) == product.end()) {
        ASSERT_EQ(unlink(net_.Tree().Path("fs1/sys/PUBLIC/" + name).c_str()), 0);
      }
    }
    ResetProgramEnd();
    StartNetdirModule();
  }
  GatewayPublicPath = "";
}

TEST_F(SaveRunTest, AFailedWriteIsARunTimeErrorAndLeavesThePreviousFiles) {
  net_.Tree().Write("fs1/sys/PUBLIC/MHSUSERS.TXT", "\"Ann\",\"Lee\",\"OLD @ HOST1\"\r\n");
  net_.Tree().Write("fs1/sys/PUBLIC/TQNETDIR.TAB", std::string(256, '\1'));
  Add("Ann", "Lee", "ALEE", "OLD");
  FaultyDos faulty(*Sys().dos);
  faulty.Fail(FaultyDos::Op::Write, "TQNETDIR.$$$", 1, doserr::WriteFault);
  ScopedDos use(faulty);
  auto end = RunToEnd([] { SaveRun(0x07, ""); });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.kind, EndKind::RunTimeError);
  EXPECT_EQ(end.exit.errorCode, doserr::WriteFault);
  EXPECT_EQ(Product("MHSUSERS.TXT"), "\"Ann\",\"Lee\",\"OLD @ HOST1\"\r\n");
  EXPECT_EQ(Product("TQNETDIR.TAB"), std::string(256, '\1'));
  EXPECT_EQ(net_.Tree().List("fs1/sys/PUBLIC"), (std::vector<std::string>{"MHSUSERS.TXT", "TQNETDIR.TAB"}));
}

TEST_F(SaveRunTest, AFatalErrorInTheMiddleOfTheEditsLeavesWholeRecordsAndNoLock) {
  for (const char* name : {"ALEE", "BOX"}) Add("X", name, name, name);
  const std::string before = ReadNetdir();
  // The second record write fails.
  FaultyDos faulty(*Sys().dos);
  ScopedDos use(faulty);
  faulty.Fail(FaultyDos::Op::Write, "NETDIR.TAB", 2, doserr::WriteFault);
  ResetProgramEnd();
  StartNetdirModule();
  auto end = RunToEnd([] { SaveRun(0x07, ""); });
  ASSERT_TRUE(end.ended);
  EXPECT_NE(Screen().find("***** Unable to write NETDIR.TAB record!"), std::string::npos);
  RunExitChain();
  // The first record is the new one, the second the old one; the lock is free.
  const std::string after = ReadNetdir();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 2 * 128), before.substr(0, 2 * 128));
  EXPECT_EQ(netdir_tab::RecordAt(after, 2), UserRec("ALEE", "X ALEE", {"TQ"}));
  EXPECT_EQ(netdir_tab::RecordAt(after, 3), UserRec("BOX"));
  EXPECT_TRUE(OtherProcessCanLock(LockHostPath()));
}

// Asks the program to stop, as a signal handler does, right after the
// first record write to NETDIR.TAB.
class StopAfterFirstRecord : public FaultyDos {
 public:
  using FaultyDos::FaultyDos;
  int Write(uint16_t handle, const void* buffer, std::size_t count, std::size_t& done) override {
    const int e = FaultyDos::Write(handle, buffer, count, done);
    if (Calls(Op::Write, "NETDIR.TAB") == 1) RequestStop(SIGTERM);
    return e;
  }
};

TEST_F(SaveRunTest, AStopSignalEndsTheRunBetweenTwoRecords) {
  for (const char* name : {"ALEE", "BOX"}) Add("X", name, name, name);
  const std::string before = ReadNetdir();
  StopAfterFirstRecord stopping(*Sys().dos);
  ScopedDos use(stopping);
  auto end = RunToEnd([] { SaveRun(0x07, ""); });
  ClearStopRequest();
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.kind, EndKind::Signal);
  EXPECT_EQ(end.exit.exitCode, 128 + SIGTERM);
  RunExitChain();
  const std::string after = ReadNetdir();
  EXPECT_EQ(netdir_tab::RecordAt(after, 2), UserRec("ALEE", "X ALEE", {"TQ"}));
  EXPECT_EQ(after.substr(3 * 128), before.substr(3 * 128));
  EXPECT_TRUE(OtherProcessCanLock(LockHostPath()));

  // A stop pending when a step ends lets no further step begin.
  const std::string calls = Calls();
  RequestStop(SIGHUP);
  end = RunToEnd([] { SaveRun(0x07, ""); });
  ClearStopRequest();
  EXPECT_EQ(end.exit.kind, EndKind::Signal);
  EXPECT_EQ(Calls(), calls);
}

}  // namespace
}  // namespace tq
