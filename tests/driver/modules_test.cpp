// The module table: every run starts from clean module state, and the
// start-ups run in the entry point's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/path_params.h"
#include "config/settings.h"
#include "config/text_utils.h"
#include "core/program.h"
#include "driver/configuration.h"
#include "driver/modules.h"
#include "driver/save_lock.h"
#include "driver/screen_utils.h"
#include "driver/startup_checks.h"
#include "driver/tables.h"
#include "lists/list_reader.h"
#include "mhs/netdir.h"
#include "mhs/netdir_records.h"
#include "netware/access.h"
#include "netware/shell_state.h"
#include "support/program_run.h"

namespace tq {
namespace {

// Every module variable checked at the end is first set by hand to a value a run could leave, so
// one ResetModules call has to account for all of them.
TEST(Modules, ResetLeavesNothingOfAnEarlierRun) {
  // What a run that ended in the middle of its work leaves behind.
  InstallExitHook("stale", [] {});
  // Each value set here must differ from the one expected after the reset, or its check would pass
  // without any reset: 0x07 here against 0x17 below.
  NormalColor = 0x07;
  ErrorDelay = 501;
  NetworkPresent = true;
  HomePath = "FS9\\SYS:OLD";
  CurrentServer = "FS9";
  AccessInitialised = AccessInProgress = LoggedInByAccess = true;
  AccessServer = "FS9";
  AccountPassword = "SECRET";
  ProgramFileName = "OLD.EXE";
  CustomPath = MhsRootPath = "FS9\\SYS:OLD";
  AppendEntry().FirstName = "Old";
  EntryCount = 1;
  DuplicateState = 2;
  RecordCount = 7;
  FieldSeparator = ';';
  SaveDone = true;
  NetdirIsOpen = true;
  // The handles are bare numbers with no file opened for them in this test; only their return to 0
  // matters.
  NetdirHandle = LockHandle = 9;
  ProductSaveLockHandle = MhsSaveLockHandle = 8;
  NetdirRecordNo = 4;
  MhsHostName = "OLDHOST";
  MhsAdminValue = "OLD";
  HlCode = "71";
  AddressBookPath = "FS9\\SYS:OLD";
  RegisteredProductPath = "FS9\\SYS:OLD";

  ResetModules();

  EXPECT_TRUE(InstalledExitHooks().empty());
  EXPECT_EQ(NormalColor, 0x17);
  EXPECT_EQ(ErrorDelay, 0);
  EXPECT_FALSE(NetworkPresent);
  EXPECT_TRUE(HomePath.empty());
  EXPECT_TRUE(CurrentServer.empty());
  // One check for three flags: a single one left true fails it, without telling which.
  EXPECT_FALSE(AccessInitialised || AccessInProgress || LoggedInByAccess);
  EXPECT_TRUE(AccessServer.empty());
  EXPECT_TRUE(AccountPassword.empty());
  EXPECT_TRUE(ProgramFileName.empty());
  EXPECT_TRUE(CustomPath.empty());
  EXPECT_TRUE(MhsRootPath.empty());
  EXPECT_EQ(EntryCount, 0);
  EXPECT_EQ(DuplicateState, 0);
  EXPECT_EQ(RecordCount, 0);
  // Clean does not mean zero everywhere: the separator has to come back as a comma, as the colour
  // does as 0x17 and HlCode as 70.
  EXPECT_EQ(FieldSeparator, ',');
  EXPECT_FALSE(SaveDone);
  EXPECT_FALSE(NetdirIsOpen);
  EXPECT_EQ(NetdirHandle, 0);
  EXPECT_EQ(LockHandle, 0);
  EXPECT_EQ(ProductSaveLockHandle, 0);
  EXPECT_EQ(MhsSaveLockHandle, 0);
  EXPECT_EQ(NetdirRecordNo, 0);
  EXPECT_TRUE(MhsHostName.empty());
  EXPECT_TRUE(MhsAdminValue.empty());
  EXPECT_EQ(HlCode, "70");
  EXPECT_TRUE(AddressBookPath.empty());
  EXPECT_TRUE(RegisteredProductPath.empty());
}

TEST(Modules, StartUpsRunInTheEntryPointsOrder) {
  std::vector<std::string> started;
  for (const ProgramModule& m : ProgramModules()) {
    ASSERT_NE(m.reset, nullptr) << m.name;
    // A start-up is optional, unlike a reset, so modules without one are passed over; nothing is
    // started yet, only the table's order is read.
    if (m.startUp) started.emplace_back(m.name);
  }
  EXPECT_EQ(started, (std::vector<std::string>{"screen utilities", "NetWare services",
                                               "server access", "program name",
                                               "path parameters", "save lock", "NETDIR.TAB access"}));

  // On a real platform the start-ups leave the state the configuration run
  // begins with: the program's own directory as product directory.
  ProgramRun run;
  Platform p;
  p.console = &run.Console();
  p.dos = &run.Dos();
  SetPlatform(p);
  // Clears what earlier tests in this process left, so that the hooks and paths checked below come
  // from this StartModules call alone.
  ResetModules();
  StartModules();
  EXPECT_EQ(ProgramFileName, "DIZERUZA.EXE");
  EXPECT_EQ(CustomPath, "C:\\TESSIMAL");
  EXPECT_EQ(ProductPath, CustomPath);
  // Compared whole and in order: seven start-ups leave four hooks, so a hook added, dropped or
  // moved fails here.
  EXPECT_EQ(InstalledExitHooks(), (std::vector<std::string>{"AccessExitHook", "ExitHandler",
                                                             "SaveLockExitHook", "NetdirExitHook"}));
  // Takes the hooks and paths away again, so that a later test in this process does not inherit
  // them.
  ResetModules();
}

}  // namespace
}  // namespace tq
