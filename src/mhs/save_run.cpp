// The save run and the TQNETDIR.TAB reader.
#include "mhs/save_run.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/path_params.h"
#include "core/escape.h"
#include "core/platform.h"
#include "core/program.h"
#include "dos/dos.h"
#include "dos/files.h"
#include "dos/whole_file.h"
#include "driver/screen_utils.h"
#include "mhs/mhs_user.h"
#include "mhs/netdir.h"
#include "mhs/netdir_records.h"
#include "mhs/save_report.h"
#include "netware/shell_state.h"

namespace tq {
namespace {

// A length byte and at most max characters at offset; the rest stays zero.
void PutCounted(TqNetdirRecord& r, std::size_t offset, std::size_t max, std::string_view text) {
  const std::size_t n = std::min(text.size(), max);
  r[offset] = static_cast<uint8_t>(n);
  std::copy_n(text.begin(), n, r.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

std::string_view CountedText(const TqNetdirRecord& r, std::size_t offset, std::size_t max) {
  const std::size_t n = std::min<std::size_t>(r[offset], max);
  return std::string_view(reinterpret_cast<const char*>(r.data() + offset + 1), n);
}

// What a quoted field of a list file can hold: no double quote, and no
// control character but the tab.
std::string QuotedFieldText(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || (b < 0x20 && c != '\t')) continue;
    out += c;
  }
  return out;
}

// A name of the current directory as the supervisor finds it: with its
// drive and directory.
std::string FullName(Dos& dos, std::string_view name) {
  if (name.find(':') != std::string_view::npos || (!name.empty() && name[0] == '\\'))
    return std::string(name);
  std::string dir;
  if (dos.GetCurrentDirectory(0, dir) != 0) return std::string(name);
  std::string full = std::string(1, static_cast<char>('A' + dos.CurrentDrive())) + ":\\";
  if (!dir.empty()) full += dir + "\\";
  return full + std::string(name);
}

// Refuses the save, before it changes anything, when target could not be
// replaced.
void CheckReplaceableOrRefuse(Dos& dos, std::string_view target) {
  std::string blocker;
  const int e = CheckReplaceable(dos, target, &blocker);
  if (e == 0) return;
  // The names go on a line of their own: a message line holds 80 columns.
  const std::string what = Shown(FullName(dos, target));
  const std::string temp = Shown(FullName(dos, blocker));
  if (e == doserr::PathNotFound)
    FatalError("Cannot replace " + what + "\r\n  Its directory does not exist. Nothing was changed.");
  if (blocker != target && e == doserr::SharingViolation)
    FatalError("Cannot replace " + what + "\r\n  Another save is writing " + temp +
               "\r\n  Save again when it has finished. Nothing was changed.");
  if (blocker != target)
    FatalError("Cannot replace " + what + "\r\n  In the way: " + temp +
               "\r\n  It is not a plain file of ours, or you lack the rights to make files there."
               "\r\n  Remove it or get the rights, and save again. Nothing was changed.");
  FatalError("Cannot replace " + what + "\r\n  It is read-only or you lack the rights. Nothing was changed.");
}

// A source in the current directory that InstallGatewayFiles copies.
bool SourceExists(Dos& dos, std::string_view name) {
  SearchRec rec;
  return dos.FindFirst(name, 0, rec) == 0;
}

// Everything the save will replace or edit is checked before the first
// change: a save refused here has changed nothing.
void CheckSaveCanRun(std::string_view registeredProductPath) {
  Dos& dos = *Sys().dos;
  CheckReplaceableOrRefuse(dos, "MHSUSERS.TXT");
  CheckReplaceableOrRefuse(dos, "TQNETDIR.TAB");
  for (std::string_view source : {"VEVODO.EXE", "TR.TQS"})
    if (SourceExists(dos, source)) CheckReplaceableOrRefuse(dos, GatewayPublicPath.str() + "\\" + std::string(source));
  if (registeredProductPath == ProductPath.view() || registeredProductPath.empty())
    CheckReplaceableOrRefuse(dos, GatewayPublicPath.str() + "\\TQPATH.TXT");
  uint16_t h = 0;
  if (dos.Open(NetdirFileName(), dosmode::ReadWrite | dosmode::DenyNone, h) != 0)
    FatalError("Cannot open " + Shown(NetdirFileName()) +
               " for update\r\n  It is missing or read-only, or you lack the rights. Nothing was changed.");
  (void)dos.Close(h);  // opened only to test the access
}

}  // namespace

std::string EntryFullName(const UserEntry& e) {
  if (e.LastName.empty()) return e.FirstName.str();
  if (e.FirstName.empty()) return e.LastName.str();
  return e.FirstName.str() + " " + e.LastName.str();
}

TqNetdirRecord BuildTqNetdirRecord(const UserEntry& e, std::string_view server, std::string_view mhsMailPath) {
  TqNetdirRecord r{};
  const std::string_view shortName = ShortNameText(e);
  r[tqnetdir::AccessFlag] = e.MhsAccess;
  PutCounted(r, tqnetdir::ShortNameField, tqnetdir::ShortNameMax, shortName);
  PutCounted(r, tqnetdir::MhsDir, tqnetdir::MhsDirMax,
             std::string(mhsMailPath) + "\\USERS\\" + std::string(shortName) + "\\TQ");
  PutCounted(r, tqnetdir::FullNameField, tqnetdir::FullNameMax, EntryFullName(e));
  if (IsUser(e)) {
    std::string hex = BytesToHex(e.ObjectId.data(), 4, 1, 0);
    hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size()));
    PutCounted(r, tqnetdir::MailDir, tqnetdir::MailDirMax, std::string(server) + "\\SYS:MAIL\\" + hex);
  }
  return r;
}

std::string MhsUsersLine(const UserEntry& e, std::string_view hostName) {
  return "\"" + QuotedFieldText(e.FirstName) + "\",\"" + QuotedFieldText(e.LastName) + "\",\"" +
         QuotedFieldText(std::string(ShortNameText(e)) + " @ " + std::string(hostName)) + "\"\r\n";
}

std::string MhsUsersText(std::span<const UserEntry> entries, std::string_view hostName) {
  std::string text;
  for (const UserEntry& e : entries) text += MhsUsersLine(e, hostName);
  return text;
}

std::string TqNetdirBytes(std::span<const UserEntry> entries, std::string_view server, std::string_view mhsMailPath) {
  std::string bytes;
  bytes.reserve(entries.size() * TqNetdirRecordSize);
  for (const UserEntry& e : entries) {
    const TqNetdirRecord r = BuildTqNetdirRecord(e, server, mhsMailPath);
    bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  return bytes;
}

std::span<const UserEntry> TableEntries() {
  return std::span<const UserEntry>(Entries).subspan(1, static_cast<std::size_t>(std::max(EntryCount, 0)));
}

namespace {

// A registration the utility did not make: what it was for, how it ended.
struct FailedRun {
  std::string what;
  MhsUserRun run;
};

// The utility runs of a save. The entries whose -X01 run worked count as
// saved from now on; the others stay new or changed. False when a run
// failed: then nothing is written, so that the next F10 runs those again.
bool RegisterWithMhs() {
  std::vector<FailedRun> failed;
  {
    // The runs, one after another: what each child is given to start with
    // may be kept for the next.
    const ChildSeries series(*Sys().dos);
    // A stop signal ends the run between two steps, never inside one: no
    // record and no file is ever left half-written.
    for (int i = 1; i <= EntryCount; ++i) {
      UserEntry& e = Entries[static_cast<std::size_t>(i)];
      CheckStop();
      if (e.SavedShortName && ShortNameText(e) == e.SavedShortName->view()) continue;
      const MhsUserRun run = RunMhsUserX01(ShortNameText(e), e.ObjectId);
      if (run.Succeeded()) {
        e.SavedShortName = PString<8>(ShortNameText(e));
        NoteRegistered(ShortNameText(e));
      } else {
        const std::string name = EntryFullName(e);
        failed.push_back({std::string(ShortNameText(e)) + (name.empty() ? "" : " (" + name + ")"), run});
      }
    }
    CheckStop();
    if (const MhsUserRun run = RunMhsUserX10(); !run.Succeeded()) failed.push_back({"the application TQ", run});
    if (const MhsUserRun run = RunMhsUserX31(); !run.Succeeded()) failed.push_back({"the gateway TQ", run});
  }
  if (failed.empty()) return true;

  OutLn();
  for (const FailedRun& f : failed) {
    SaveRecord().failed.push_back(f.what + ", exit code " + f.run.ExitText());
    OutLn("Not registered with MHS: " + Shown(f.what) + ", exit code " + f.run.ExitText());
  }
  OutLn();
  OutLn("Not saved: MHS did not take " + std::to_string(failed.size()) +
        (failed.size() == 1 ? " registration" : " registrations") + ". Nothing else was changed.");
  OutLn("Mend what the lines above show, then F10 registers them again.");
  ErrorBeep();
  WaitForAnyKey();
  return false;
}

}  // namespace

bool SaveRun(uint8_t textAttr, std::string_view registeredProductPath) {
  TextScreen& screen = Con().Screen();
  screen.Window(1, 1, TextScreen::Cols, TextScreen::Rows);
  screen.SetTextAttr(textAttr);
  screen.ClrScr();
  CheckSaveCanRun(registeredProductPath);  // on the cleared screen, before anything changes

  if (!RegisterWithMhs()) return false;

  OutLn();
  OutLn("Writing TQNETDIR.TAB");
  OutLn();
  // Shown before the work it announces, which can take a while.
  Con().Refresh();
  // Both files are written whole beside the old ones, which they replace
  // only when complete: a failure part-way leaves the previous ones.
  Dos& dos = *Sys().dos;
  FileReplacement users(dos), copy(dos);
  IoCheck(users.Begin("MHSUSERS.TXT"));
  IoCheck(copy.Begin("TQNETDIR.TAB"));
  IoCheck(users.Write(MhsUsersText(TableEntries(), MhsHostName.view())));
  IoCheck(copy.Write(TqNetdirBytes(TableEntries(), CurrentServer.view(), MhsMailPath.view())));
  IoCheck(users.Finish());
  IoCheck(copy.Finish());
  SaveFacts& facts = SaveRecord();
  facts.productDir = ProductPath.str();
  facts.usersEntries = facts.tqnetdirRecords = std::max(EntryCount, 0);
  facts.netdirDir = MhsMailPath.str() + "\\PUBLIC";
  facts.netdirRewritten = 0;
  facts.netdirChanged.clear();

  OutLn();
  OutLn("Editing NETDIR.TAB");
  OutLn();
  Con().Refresh();
  if (!OpenNetdirForUpdate()) FatalError("Could not gain read/write access to NETDIR.TAB");
  {
    std::vector<std::string> names;
    for (const UserEntry& e : TableEntries()) names.emplace_back(ShortNameText(e));
    ExpectNetdirUsers(names);
  }
  for (int i = 1; i <= EntryCount; ++i) {
    const UserEntry& e = Entries[static_cast<std::size_t>(i)];
    CheckStop();  // the exit hook closes NETDIR.TAB and frees MHS.LCK
    const RecordEdit edit = UpdateUserRecord(ShortNameText(e), EntryFullName(e));
    if (edit != RecordEdit::NotFound) ++facts.netdirRewritten;
    if (edit == RecordEdit::Changed) facts.netdirChanged.emplace_back(ShortNameText(e));
  }
  CloseNetdir();
  return true;
}

std::optional<ObjectId> MailDirObjectId(std::string_view mailDir) {
  constexpr std::string_view Mail = "\\SYS:MAIL\\";
  // A full field may have lost digits to the cut.
  if (mailDir.size() >= tqnetdir::MailDirMax) return std::nullopt;
  const std::size_t at = mailDir.rfind(Mail);
  if (at == std::string_view::npos) return std::nullopt;
  std::string hex(mailDir.substr(at + Mail.size()));
  if (hex.empty() || hex.size() > 8 ||
      hex.find_first_not_of("0123456789ABCDEF") != std::string::npos)
    return std::nullopt;
  const ObjectId id = HexToId(hex, 0);
  if (IsZeroId(id)) return std::nullopt;
  return id;
}

namespace {

// Every record of TQNETDIR.TAB in file order, read a block at a time (the
// file holds one per entry). False when the file cannot be opened; a read
// that fails is a run-time error.
template <typename Each>
bool ForEachTqNetdirRecord(Each each) {
  (void)RecoverReplacedFile(*Sys().dos, "TQNETDIR.TAB");  // a failure: read what is there
  BinaryFile file(TqNetdirRecordSize);
  if (file.Reset("TQNETDIR.TAB") != 0) return false;
  uint32_t records = 0;
  IoCheck(file.FileSize(records));
  constexpr uint32_t Block = 64;
  std::vector<TqNetdirRecord> block(Block);
  for (uint32_t n = 0; n < records;) {
    CheckStop();
    const uint32_t count = std::min(Block, records - n);
    IoCheck(file.Read(block.data(), count));
    for (uint32_t k = 0; k < count; ++k) each(block[k]);
    n += count;
  }
  IoCheck(file.Close());
  return true;
}

std::string_view RecordShortName(const TqNetdirRecord& r) {
  return CountedText(r, tqnetdir::ShortNameField, tqnetdir::ShortNameMax);
}

std::optional<ObjectId> RecordObjectId(const TqNetdirRecord& r) {
  return MailDirObjectId(CountedText(r, tqnetdir::MailDir, tqnetdir::MailDirMax));
}

}  // namespace

SavedNameIds LoadTqNetdirIds() {
  SavedNameIds ids;
  std::unordered_map<std::string, bool> unclear;
  ForEachTqNetdirRecord([&](const TqNetdirRecord& r) {
    const std::optional<ObjectId> id = RecordObjectId(r);
    if (!id) return;
    auto [it, added] = ids.emplace(std::string(RecordShortName(r)), *id);
    if (!added && it->second != *id) unclear[it->first] = true;
  });
  for (const auto& [name, yes] : unclear) ids.erase(name);
  return ids;
}

void LoadTqNetdir() {
  // The first entry of each short name, and of each short name and object
  // ID, found without a search per record.
  std::unordered_map<std::string_view, int> first;
  std::unordered_map<std::string, int> withId;
  auto idKey = [](const ObjectId& id, std::string_view name) {
    return std::string(id.begin(), id.end()) + std::string(name);
  };
  for (int i = EntryCount; i >= 1; --i) {
    const UserEntry& e = Entries[static_cast<std::size_t>(i)];
    first[ShortNameText(e)] = i;
    if (IsUser(e)) withId[idKey(e.ObjectId, ShortNameText(e))] = i;
  }
  const bool opened = ForEachTqNetdirRecord([&](const TqNetdirRecord& r) {
    const std::string_view name = RecordShortName(r);
    int i = 0;
    if (const std::optional<ObjectId> id = RecordObjectId(r)) {
      auto it = withId.find(idKey(*id, name));
      if (it != withId.end()) i = it->second;
    }
    if (i == 0) {
      auto it = first.find(name);
      if (it != first.end()) i = it->second;
    }
    if (i != 0) Entries[static_cast<std::size_t>(i)].MhsAccess = r[tqnetdir::AccessFlag];
  });
  if (!opened)
    for (int i = 1; i <= EntryCount; ++i) Entries[static_cast<std::size_t>(i)].MhsAccess = 1;
}

}  // namespace tq
