// The one table of the program's modules: adding a module here gives it
// both its reset and its place in the start-up order.
#include "driver/modules.h"

#include "config/messages.h"
#include "config/mhs_location.h"
#include "config/path_params.h"
#include "config/settings.h"
#include "config/text_utils.h"
#include "core/program.h"
#include "driver/configuration.h"
#include "driver/save_lock.h"
#include "driver/screen_utils.h"
#include "driver/startup_checks.h"
#include "driver/tables.h"
#include "lists/list_reader.h"
#include "mhs/netdir.h"
#include "mhs/netdir_records.h"
#include "mhs/save_report.h"
#include "netware/access.h"
#include "netware/shell_state.h"

namespace tq {
namespace {

// The program image's self-integrity check of the original start-up order
// has no counterpart here: the host's own loader guards the executable.
constexpr ProgramModule kModules[] = {
    {"program end", ResetProgramEnd, nullptr},
    {"screen utilities", ResetScreenUtils, InitScreenUtils},
    {"NetWare services", ResetNetServices, InitNetServices},
    {"server access", ResetAccessModule, StartAccessModule},
    {"program name", ResetProgramName, InitProgramName},
    {"path parameters", ResetPathParameters, StartPathParameters},
    // Its hook frees the save's locks after NETDIR.TAB's has freed MHS's,
    // so that a save that follows never finds MHS's byte still held.
    {"save lock", ResetSaveLock, StartSaveLock},
    // Last, so that its hook runs first: NETDIR.TAB is closed and MHS.LCK
    // freed before any other hook reports or detaches.
    {"NETDIR.TAB access", ResetNetdir, StartNetdirModule},
    {"NETDIR.TAB records", ResetNetdirRecords, nullptr},
    {"message catalogue", ResetMessages, nullptr},
    {"settings", ResetSettings, nullptr},
    {"MHS location", ResetMhsLocation, nullptr},
    {"start-up checks", ResetStartupChecks, nullptr},
    {"entry table", ResetTables, nullptr},
    {"list reader", ResetListReader, nullptr},
    {"configuration", ResetConfiguration, nullptr},
    {"save report", ResetSaveRecord, nullptr},
};

}  // namespace

std::span<const ProgramModule> ProgramModules() { return kModules; }

void ResetModules() {
  for (const ProgramModule& m : kModules) m.reset();
}

void StartModules() {
  for (const ProgramModule& m : kModules)
    if (m.startUp) m.startUp();
}

}  // namespace tq
