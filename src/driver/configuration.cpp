#include "driver/configuration.h"

#include <memory>
#include <string>
#include <vector>

#include "config/address_book.h"
#include "config/path_params.h"
#include "config/server_lists.h"
#include "config/settings.h"
#include "core/escape.h"
#include "core/platform.h"
#include "console/console.h"
#include "driver/list_screen.h"
#include "driver/save_lock.h"
#include "driver/screen_utils.h"
#include "driver/startup_checks.h"
#include "driver/tables.h"
#include "lists/list_reader.h"
#include "lists/loading.h"
#include "mhs/gateway.h"
#include "mhs/netdir_records.h"
#include "mhs/save_report.h"
#include "mhs/save_run.h"
#include "netware/access.h"

namespace tq {

uint8_t SavedTextAttr = 0x07;
uint8_t LastKey = 0;
bool SaveDone = false;

void ResetConfiguration() {
  SavedTextAttr = 0x07;
  LastKey = 0;
  SaveDone = false;
}

void MarkAllChanged() {
  for (int i = 1; i <= EntryCount; ++i)
    if (Entries[i].SavedShortName) Entries[i].SavedShortName = " ";
}

namespace {

constexpr int ListRows = 14;

void SetEditColumnFromEntry() {
  EditColumn = EntryCount >= 1
                   ? static_cast<int>(ShortNameText(Entries[CurrentEntry]).size() + 1)
                   : 1;
}

// The last page: the cursor on the last entry in the bottom row, or in the
// row of the last entry when the list is shorter than the window.
void CursorToLastEntry() {
  CurrentEntry = EntryCount;
  CurrentRow = EntryCount < ListRows ? EntryCount : ListRows;
}

constexpr char NoHostName[] =
    "The MHS host name is unknown: NETDIR.TAB could not be read at start-up, or names no host. Nothing was saved; mend NETDIR.TAB and start again.";

// The host name goes into every MHSUSERS.TXT line and into the address
// book's search; it is read from NETDIR.TAB at start-up only.
void CheckMhsHostName() {
  if (!MhsHostName.empty()) return;
  TextScreen& screen = Con().Screen();
  screen.Window(1, 1, TextScreen::Cols, TextScreen::Rows);
  screen.SetTextAttr(SavedTextAttr);
  screen.ClrScr();
  FatalError(NoHostName);
}

// The list screen drawn whole again, after the save run's output.
void RedrawListScreen() {
  Con().Screen().Window(1, 1, TextScreen::Cols, TextScreen::Rows);
  DrawMainScreen();
  DrawHelpLines();
  SetListWindow();
  SetEditColumnFromEntry();
}

void Save(bool allChanged) {
  CheckMhsHostName();
  SortEntries();
  // A short name used twice, or given to someone else by the address book:
  // nothing is saved, the cursor is on the entry and editing goes on.
  if (CheckDuplicateShortNamesAt(MhsHostName.view(), ListedServerName.view())) return;
  // Another program saving to this product directory or this MHS: refused
  // before anything changes; a later F10 tries again.
  switch (TakeSaveLocks()) {
    case SaveLock::Taken:
      break;
    case SaveLock::ProductBusy:
      ErrorBeep();
      DuplicateState = 3;
      return;
    case SaveLock::MhsBusy:
      ErrorBeep();
      DuplicateState = 4;
      return;
  }
  if (allChanged) MarkAllChanged();
  // A registration that failed: the reasons have been shown, and editing
  // goes on; the next F10 runs the failed ones again.
  if (!SaveRun(SavedTextAttr, RegisteredProductPath)) {
    RedrawListScreen();
    return;
  }
  InstallGatewayFiles(RegisteredProductPath);
  SaveRecord().saved = true;  // reported once the screen has been left
  SaveDone = true;
}

void HandleExtendedKey(uint8_t scanCode) {
  const bool empty = EntryCount < 1;
  // An empty short name cannot be left, and cannot be saved. With no entry
  // at all there is no short name to protect.
  if (!empty && EditColumn == 1) {
    ErrorBeep();
    return;
  }
  bool moved = true;
  switch (scanCode) {
    case scan::Home:
      CurrentRow = 1;
      CurrentEntry = 1;
      break;
    case scan::End:
      CursorToLastEntry();
      break;
    case scan::Down:
      if (CurrentEntry < EntryCount) {
        ++CurrentEntry;
        if (CurrentRow < ListRows) ++CurrentRow;
      }
      break;
    case scan::Up:
      if (CurrentEntry > 1) {
        --CurrentEntry;
        if (CurrentRow > 1) --CurrentRow;
      } else {
        moved = false;  // at the first entry nothing changes
      }
      break;
    case scan::PgUp:
      CurrentEntry -= ListRows;
      if (CurrentEntry < 1) CurrentEntry = 1;
      if (CurrentEntry - CurrentRow < 0) CurrentRow = 1;
      break;
    case scan::PgDn:
      // Plain int arithmetic: the table may hold more than 32767 entries.
      CurrentEntry += ListRows;
      if (CurrentEntry > EntryCount) CursorToLastEntry();
      break;
    case scan::F10:
      Save(false);
      moved = false;
      break;
    case scan::ShiftF10:
      Save(true);
      moved = false;
      break;
    default:
      moved = false;
      break;
  }
  if (empty) {
    // Nothing to move to: the cursor stays on the first row.
    CurrentEntry = 1;
    CurrentRow = 1;
    EditColumn = 1;
    return;
  }
  if (moved) SetEditColumnFromEntry();
}

bool IsShortNameKey(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '$' || c == '#';
}

}  // namespace

void HandleKey() {
  if (LastKey == 0) {
    LastKey = Con().ReadChar();
    HandleExtendedKey(LastKey);
    return;
  }
  if (EntryCount < 1) return;  // typing, Backspace and Space need an entry
  UserEntry& u = Entries[CurrentEntry];
  if (LastKey == ' ') {
    if (IsUser(u)) u.MhsAccess = u.MhsAccess ? 0 : 1;
  } else if (LastKey == 0x08) {
    std::string name(ShortNameText(u));
    if (!name.empty()) {
      name.pop_back();
      u.ShortName = name;
    }
    if (EditColumn > 1) --EditColumn;
  } else if (LastKey >= 'a' && LastKey <= 'z') {
    LastKey = static_cast<uint8_t>(LastKey - 'a' + 'A');
    AppendShortNameChar();
  } else if (IsShortNameKey(LastKey)) {
    AppendShortNameChar();
  }
}

// A server named on the command line: its product directory, from the
// product's server list, becomes this run's once access to it is secured.
// A name the list does not hold leaves the directories as they are.
void SelectCommandLineServer() {
  const std::vector<std::string>& args = Sys().args;
  if (args.empty() || args[0].empty()) return;
  auto list = std::make_unique<ServerList>();
  ReadServerList(ResolveName("XSERVERS.TXT"), *list);
  if (list->Count == 0) FatalError("No XSERVERS.TXT for requested server!");
  InitAccess(CustomPath.view());
  for (int i = 0; i < list->Count; ++i) {
    const ServerListEntry& e = list->Entries[static_cast<std::size_t>(i)];
    if (e.Name != args[0]) continue;
    bool ok = false;
    Access(e.Path.view(), ok);
    if (!ok) FatalError("Could not access requested path " + Shown(e.Path));
    SelectProductDirectory(e.Path.view());
    break;
  }
}

void LoadEntryTable() {
  if (!OpenList(ResolveName("TQUSERS.TXT"))) FatalError("No TQUSERS.TXT file found, program aborted");
  RecordCount = 0;
  LoadUsers();
  EntryCount = RecordCount;
  LoadGroups();
  RecordCount = 0;
  // Entries of one name tell their saved short names apart by the object
  // IDs the last save wrote beside them.
  MergeMhsUsers(LoadTqNetdirIds());
  SortEntries();
  LoadTqNetdir();
}

void RunConfiguration() {
  SavedTextAttr = Con().Screen().TextAttr();
  SaveDone = false;
  FieldSeparator = ',';
  CurrentEntry = 1;
  CurrentRow = 1;
  DuplicateState = 0;
  ErrorDelay = 501;

  SelectCommandLineServer();
  LoadSystemSettings();
  StartupChecks();

  LoadEntryTable();

  DrawMainScreen();
  DrawHelpLines();
  SetListWindow();
  SetEditColumnFromEntry();

  while (!SaveDone) {
    DrawStatusArea();
    DrawList();
    LastKey = Con().ReadChar();
    HandleKey();
  }

  Con().Screen().Window(1, 1, TextScreen::Cols, TextScreen::Rows);
  Con().Screen().ClrScr();
}

}  // namespace tq
