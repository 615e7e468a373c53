// NETDIR.TAB records: the host setup record read at start-up, and the
// forward search and in-place edit of the users' records.
#include "mhs/netdir_records.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/ascii.h"
#include "driver/screen_utils.h"

namespace tq {

PString<8> MhsHostName;
PString<8> MhsAdminValue;

namespace {

namespace user = mhs::user;
namespace host = mhs::host;

std::span<const uint8_t> FieldOf(const NetdirRecord& rec, mhs::Field f) {
  return std::span<const uint8_t>(rec.data() + f.offset, f.width);
}

// The name field from its first byte to the end of the record, as
// FieldMatchesName looks at it.
std::span<const uint8_t> NameFieldOf(const NetdirRecord& rec) {
  return std::span<const uint8_t>(rec).subspan(user::Name.offset);
}

// Where the searches of one update stand. A search that fails has read
// every record from its start to the end; the user records it passed are
// kept by name, so that the searches after it, which resume where the last
// match left off, find their record without reading the file again.
struct SearchState {
  uint32_t openCount = 0;
  int32_t resumeAt = 0;  // just after the record of the last match
  bool indexed = false;
  int32_t indexStart = 0;
  std::unordered_map<std::string, std::vector<int32_t>> index;
};
SearchState g_search;
// The names the update asks for, upper-cased; none: every name.
std::optional<std::unordered_set<std::string>> g_expected;

bool Expected(const std::string& upperName) { return !g_expected || g_expected->count(upperName) != 0; }

// The upper-cased name a user record answers to; false when its name field
// holds no NUL, so that no name of at most 8 characters matches it.
bool RecordKey(const NetdirRecord& rec, std::string& key) {
  key.clear();
  for (std::size_t i = 0; i < user::Name.width; ++i) {
    const char c = static_cast<char>(rec[user::Name.offset + i]);
    if (c == '\0') return true;
    key += AsciiUpper(c);
  }
  return false;
}

// A name the index can answer for: one that FieldMatchesName can only match
// in the 9-byte name field, up to that field's first NUL.
bool Indexable(std::string_view name) {
  return name.size() <= user::MaxNameLength && name.find('\0') == std::string_view::npos;
}

// The record is written back also when the edit leaves it as it was.
RecordEdit EditAndRewrite(NetdirRecord& rec, std::string_view fullName) {
  const NetdirRecord before = rec;
  PromoteTqApplication(rec);
  if (rec[user::FullName.offset] == 0) {
    // The field ends where the next one starts; a longer name is cut.
    const std::size_t n = std::min(fullName.size(), user::FullName.width);
    std::copy_n(fullName.begin(), n, rec.begin() + static_cast<std::ptrdiff_t>(user::FullName.offset));
  }
  BackspaceNetdir();
  WriteNetdirRecord(rec);
  g_search.resumeAt = NetdirRecordNo;
  return rec == before ? RecordEdit::Unchanged : RecordEdit::Changed;
}

// The first record at or after the current position that the index names
// for the user; -1 when there is none.
int32_t IndexedRecord(std::string_view shortName) {
  auto it = g_search.index.find(AsciiUpper(shortName));
  if (it == g_search.index.end()) return -1;
  auto at = std::lower_bound(it->second.begin(), it->second.end(), NetdirRecordNo);
  return at == it->second.end() ? -1 : *at;
}

}  // namespace

std::string NetdirFieldText(std::span<const uint8_t> field) {
  std::string text(field.begin(), field.end());
  const std::size_t nul = text.find('\0');
  if (nul == std::string::npos) return text;
  text.resize(nul);
  AsciiUpperInPlace(text);
  return text;
}

void LoadMhsHostInfo() {
  if (!OpenNetdirForReading()) return;
  NetdirRecord rec{};
  ReadNetdirRecord(rec);
  if (rec[0] == mhs::kind::EndMarker) FatalErrorNoWait("No host setup record in NETDIR.TAB");
  MhsHostName = NetdirFieldText(FieldOf(rec, host::HostName));
  const std::string adminName = NetdirFieldText(FieldOf(rec, host::AdminName));
  bool found = false;
  for (;;) {
    ReadNetdirRecord(rec);
    if (rec[0] == mhs::kind::EndMarker) break;
    // Every match counts: the last record of the administrator wins.
    if (rec[0] == mhs::kind::User &&
        NetdirFieldText(FieldOf(rec, {user::Name.offset, 8})) == adminName) {
      MhsAdminValue = NetdirFieldText(FieldOf(rec, user::Value));
      found = true;
    }
  }
  CloseNetdir();
  if (!found) FatalErrorNoWait("Could not find MHS administrative user in NETDIR.TAB");
}

bool FieldMatchesName(std::span<const uint8_t> field, std::string_view name) {
  const std::size_t l = name.size();
  if (l >= field.size() || field[l] != 0) return false;
  return AsciiEqualNoCase(name, std::string_view(reinterpret_cast<const char*>(field.data()), l));
}

void PromoteTqApplication(NetdirRecord& rec) {
  std::array<std::string, user::SlotCount + 1> slot;  // 1 to 5
  std::size_t tqSlot = 0, firstFree = 0;
  for (std::size_t k = 1; k <= user::SlotCount; ++k) {
    // A slot is read within its own 9 bytes, also when it holds no NUL.
    const std::size_t off = user::SlotOffset(k);
    for (std::size_t i = 0; i < user::SlotWidth && rec[off + i] != 0; ++i)
      slot[k] += AsciiUpper(static_cast<char>(rec[off + i]));
    if (slot[k] == "TQ") {
      slot[k].clear();
      tqSlot = k;
    }
    if (slot[k].empty() && firstFree == 0) firstFree = k;
  }
  if (tqSlot == 1) return;
  if (slot[1] != "MHS" && !slot[1].empty()) {
    if (firstFree == 0) return;
    slot[firstFree] = "TQ";
  } else if (tqSlot > 1) {
    for (std::size_t k = tqSlot; k >= 2; --k) slot[k] = slot[k - 1];
    slot[1] = "TQ";
  } else if (slot[user::SlotCount].empty()) {
    for (std::size_t k = user::SlotCount; k >= 2; --k) slot[k] = slot[k - 1];
    slot[1] = "TQ";
  }
  std::fill_n(rec.begin() + static_cast<std::ptrdiff_t>(user::Slots.offset), user::Slots.width, 0);
  for (std::size_t k = 1; k <= user::SlotCount; ++k)
    std::copy(slot[k].begin(), slot[k].end(),
              rec.begin() + static_cast<std::ptrdiff_t>(user::SlotOffset(k)));
}

RecordEdit UpdateUserRecord(std::string_view shortName, std::string_view fullName) {
  if (g_search.openCount != NetdirOpenCount) {
    g_search = SearchState{};
    g_search.openCount = NetdirOpenCount;
  }
  NetdirRecord rec{};
  const bool indexable = Indexable(shortName) && Expected(AsciiUpper(shortName));

  if (g_search.indexed && indexable && NetdirRecordNo >= g_search.indexStart) {
    const int32_t at = IndexedRecord(shortName);
    if (at < 0) {
      SeekNetdirRecord(g_search.resumeAt);
      return RecordEdit::NotFound;
    }
    SeekNetdirRecord(at);
    ReadNetdirRecord(rec);
    if (rec[0] == mhs::kind::User && FieldMatchesName(NameFieldOf(rec), shortName)) {
      return EditAndRewrite(rec, fullName);
    }
    // The file is not what the index says: search it afresh.
    g_search.indexed = false;
    g_search.index.clear();
    SeekNetdirRecord(g_search.resumeAt);
  }

  const int32_t start = NetdirRecordNo;
  std::unordered_map<std::string, std::vector<int32_t>> passed;
  std::string key;
  rec[0] = 0;
  for (;;) {
    if (rec[0] == mhs::kind::EndMarker) {
      // No record for this user after the last match: the next search
      // starts again just after it, knowing the records it would read.
      g_search.index = std::move(passed);
      g_search.indexed = true;
      g_search.indexStart = start;
      SeekNetdirRecord(g_search.resumeAt);
      return RecordEdit::NotFound;
    }
    ReadNetdirRecord(rec);
    if (rec[0] != mhs::kind::User) continue;
    if (FieldMatchesName(NameFieldOf(rec), shortName)) break;
    if (RecordKey(rec, key) && Expected(key)) passed[key].push_back(NetdirRecordNo - 1);
  }
  return EditAndRewrite(rec, fullName);
}

void ExpectNetdirUsers(const std::vector<std::string>& shortNames) {
  g_expected.emplace();
  for (const std::string& n : shortNames) g_expected->insert(AsciiUpper(n));
}

std::size_t NetdirSearchKeptNames() { return g_search.index.size(); }

void ResetNetdirRecords() {
  MhsHostName.clear();
  MhsAdminValue.clear();
  g_search = SearchState{};
  g_expected.reset();
}

}  // namespace tq
