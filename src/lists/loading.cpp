#include "lists/loading.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/text_lines.h"
#include "config/text_utils.h"
#include "core/platform.h"
#include "core/program.h"
#include "dos/whole_file.h"
#include "driver/tables.h"
#include "lists/list_reader.h"
#include "netware/object_id.h"

namespace tq {

namespace {

bool IsGroupDelimiter(char c) {
  return c == ',' || c == ';' || c == '=' || c == '\\' || c == '|';
}

// The key by which an entry's name is matched.
std::string EntryKey(std::string_view first, std::string_view last) {
  return NameKey(std::string(first) + std::string(last));
}

// The entries by name key, each key computed once: where a linear search
// through the table in its order would first find a key. Loading would
// otherwise grow with the square of the table.
class KeyIndex {
 public:
  // Indexes entries 1 to EntryCount.
  KeyIndex() {
    for (int i = 1; i <= EntryCount; ++i) Add(i);
  }
  // Indexes entry i, appended after all the others.
  void Add(int i) {
    const UserEntry& e = Entries[static_cast<std::size_t>(i)];
    first_.emplace(EntryKey(e.FirstName, e.LastName), i);  // an earlier entry stays first
  }
  // The first entry whose name has the key, 0 when none.
  int Find(const std::string& key) const {
    auto it = first_.find(key);
    return it == first_.end() ? 0 : it->second;
  }

 private:
  std::unordered_map<std::string, int> first_;
};

// Which entry each MHSUSERS.TXT record belongs to, so that entries that
// share a name key ("Ann Lee", "ann lee") each get their own saved name
// back: a record claims an entry of its key that no earlier record has
// claimed, one whose names equal the record's byte for byte first, else the
// first in table order; when all are claimed it goes to the last of them
// with the same names, or else the last of them, so that for a single entry
// a later record still wins. Where names alone cannot tell the entries
// apart, the object ID the last save wrote beside the short name can:
// ClaimById takes the entry of that ID, and an entry taken so is never
// given to a record of the name rule. Each choice takes constant time on
// average.
class SavedNameClaims {
 public:
  SavedNameClaims() : claimed_(static_cast<std::size_t>(EntryCount) + 1, false),
                      byId_(static_cast<std::size_t>(EntryCount) + 1, false) {
    for (int i = 1; i <= EntryCount; ++i) {
      const UserEntry& e = Entries[static_cast<std::size_t>(i)];
      Key& k = keys_[EntryKey(e.FirstName, e.LastName)];
      k.all.entries.push_back(i);
      k.sameNames[NamesOf(e.FirstName, e.LastName)].entries.push_back(i);
      if (IsUser(e)) k.ids[IdText(e.ObjectId)].entries.push_back(i);
    }
  }
  // Whether more than one entry has the key of these names.
  bool Shared(std::string_view first, std::string_view last) const {
    auto it = keys_.find(EntryKey(first, last));
    return it != keys_.end() && it->second.all.entries.size() > 1;
  }
  // The entry for a record of these names, 0 when none has their key, or
  // when the rule would take one from a record matched by its ID.
  int Claim(std::string_view first, std::string_view last) {
    auto it = keys_.find(EntryKey(first, last));
    if (it == keys_.end()) return 0;
    Key& k = it->second;
    auto same = k.sameNames.find(NamesOf(first, last));
    int i = same != k.sameNames.end() ? NextUnclaimed(same->second) : 0;
    if (i == 0) i = NextUnclaimed(k.all);
    if (i == 0) i = same != k.sameNames.end() ? same->second.entries.back() : k.all.entries.back();
    if (byId_[static_cast<std::size_t>(i)]) return 0;
    claimed_[static_cast<std::size_t>(i)] = true;
    return i;
  }
  // The entry of that object ID among those of the key, 0 when there is
  // none: the first that no record has claimed, else the last of them.
  int ClaimById(std::string_view first, std::string_view last, const ObjectId& id) {
    auto it = keys_.find(EntryKey(first, last));
    if (it == keys_.end()) return 0;
    auto same = it->second.ids.find(IdText(id));
    if (same == it->second.ids.end()) return 0;
    int i = NextUnclaimed(same->second);
    if (i == 0) i = same->second.entries.back();
    claimed_[static_cast<std::size_t>(i)] = true;
    byId_[static_cast<std::size_t>(i)] = true;
    return i;
  }

 private:
  struct Candidates {
    std::vector<int> entries;  // table order
    std::size_t next = 0;      // all before it are claimed
  };
  struct Key {
    Candidates all;
    std::unordered_map<std::string, Candidates> sameNames;
    std::unordered_map<std::string, Candidates> ids;  // users by object ID
  };
  static std::string NamesOf(std::string_view first, std::string_view last) {
    std::string names(first);
    names += '\0';  // no name holds a NUL (the readers stop at control characters)
    names += last;
    return names;
  }
  static std::string IdText(const ObjectId& id) { return std::string(id.begin(), id.end()); }
  int NextUnclaimed(Candidates& c) {
    while (c.next < c.entries.size() && claimed_[static_cast<std::size_t>(c.entries[c.next])]) ++c.next;
    return c.next < c.entries.size() ? c.entries[c.next] : 0;
  }

  std::vector<bool> claimed_;
  std::vector<bool> byId_;  // claimed through the object ID
  std::unordered_map<std::string, Key> keys_;
};

std::string KeepShortNameChars(std::string_view text) {
  std::string kept;
  for (char c : text)
    if (InSet(ShortNameChars, c)) kept.push_back(c);
  return kept;
}

// The short name of an MHSUSERS.TXT address field "NAME @ HOST".
PString<8> SavedNameOf(std::string_view field) {
  std::size_t blank = field.find(' ');
  if (blank == std::string_view::npos) return PString<8>();
  return PString<8>(field.substr(0, blank));
}

void AddGroup(std::string_view name) {
  std::string s = CollapseBlanks(name);
  std::size_t blank = s.find(' ');
  UserEntry& e = AppendEntry();
  if (blank == std::string::npos) {
    e.LastName = s;
  } else {
    e.FirstName = s.substr(0, blank);
    e.LastName = s.substr(blank + 1);
  }
  if (UpperCase(e.FirstName) == "EVERYONE") {
    // A listed name may hold blanks; a short name with one could neither be
    // read back from MHSUSERS.TXT nor be one argument of the user utility.
    std::string listed = ListedServerName.str();
    std::erase(listed, ' ');
    WorkName = listed;
  } else
    WorkName = KeepShortNameChars(e.FirstName);
  UpCaseInPlace(WorkName);
  e.ShortName = PString<8>(WorkName);
  e.SavedShortName.reset();
  e.MhsAccess = 0;
  e.ObjectId = {};
}

}  // namespace

void LoadUsers() {
  while (ReadRecord(3) != CtrlZ) {
    UserEntry& e = EntrySlot(RecordCount);
    e = UserEntry{};
    e.FirstName = ListField[1];
    e.LastName = ListField[2];
    e.MhsAccess = 1;
    // The ID is the last component of the mail directory; a field without
    // a backslash is taken whole.
    const std::string& dir = ListField[3].str();
    std::size_t slash = dir.rfind('\\');
    std::string hex = slash == std::string::npos ? dir : dir.substr(slash + 1);
    e.ObjectId = HexToId(hex, 0);
  }
  CloseList();
  EntryCount = RecordCount;
}

void LoadGroups() {
  GroupDefReader reader;
  OpenGroupDef("GROUPS.DEF", reader);
  if (!reader.Opened) OpenGroupDef("GROUPS.TXT", reader);
  if (!reader.Opened) return;
  KeyIndex index;
  NextGroupToken(reader);
  while (!reader.AtEnd) {
    if (reader.Delimiter == '=' && index.Find(NameKey(reader.Token)) == 0) {
      AddGroup(reader.Token);
      index.Add(EntryCount);
    }
    if (PendingStop()) CloseGroupDef(reader);
    CheckStop();  // a long file does not hold up a stop signal
    NextGroupToken(reader);
  }
  CloseGroupDef(reader);
}

void MergeMhsUsers(const SavedNameIds& ids) {
  RecordCount = 0;
  // Its records only match entries already in the table, and a save writes
  // one line per entry, so the table's capacity does not limit this file.
  (void)RecoverReplacedFile(*Sys().dos, "MHSUSERS.TXT");  // a failure: read what is there
  if (OpenList("MHSUSERS.TXT", NoRecordLimit)) {
    SavedNameClaims claims;
    auto take = [](int i, const PString<8>& name) {
      UserEntry& e = Entries[static_cast<std::size_t>(i)];
      e.ShortName = name;
      e.SavedShortName = name;
    };
    // Records of a key that several entries share wait until the file is
    // read, so that those the object IDs place go first, whatever the order.
    struct Waiting {
      std::string first, last;
      PString<8> name;
    };
    std::vector<Waiting> waiting;
    while (ReadRecord(3) != CtrlZ) {
      PString<8> name = SavedNameOf(ListField[3]);
      if (claims.Shared(ListField[1], ListField[2])) {
        waiting.push_back({ListField[1].str(), ListField[2].str(), name});
        continue;
      }
      if (int i = claims.Claim(ListField[1], ListField[2])) take(i, name);
    }
    CloseList();
    std::vector<bool> placed(waiting.size(), false);
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      auto id = ids.find(waiting[k].name.str());
      if (id == ids.end()) continue;
      if (int i = claims.ClaimById(waiting[k].first, waiting[k].last, id->second)) {
        take(i, waiting[k].name);
        placed[k] = true;
      }
    }
    for (std::size_t k = 0; k < waiting.size(); ++k)
      if (!placed[k])
        if (int i = claims.Claim(waiting[k].first, waiting[k].last)) take(i, waiting[k].name);
  }
  for (int i = 1; i <= EntryCount; ++i) {
    UserEntry& e = Entries[static_cast<std::size_t>(i)];
    if (e.ShortName) continue;
    DefaultShortName(i);
    e.ShortName = PString<8>(WorkName);
    e.SavedShortName.reset();
  }
}

void DefaultShortName(int i) {
  const UserEntry& e = EntrySlot(i);
  std::string name;
  if (e.LastName.empty())
    name = e.FirstName.str().substr(0, 8);
  else if (e.FirstName.empty())
    name = e.LastName.str().substr(0, 8);
  else
    name = e.FirstName.str().substr(0, 1) + e.LastName.str().substr(0, 7);
  UpCaseInPlace(name);
  WorkName = KeepShortNameChars(name);
}

void SortEntries() {
  if (EntryCount < 2) return;
  // A stable sort gives exactly the order of repeated adjacent swaps: equal
  // keys keep their order, so equal short names end up side by side. The
  // keys are made once, and the entries moved once, to their places.
  const std::size_t n = static_cast<std::size_t>(EntryCount);
  std::vector<std::string> keys(n);
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    const UserEntry& e = Entries[i + 1];
    if (e.ShortName) keys[i] = UpperCase(*e.ShortName);
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<UserEntry> sorted;
  sorted.reserve(n);
  for (std::size_t i : order) sorted.push_back(std::move(Entries[i + 1]));
  std::move(sorted.begin(), sorted.end(), Entries.begin() + 1);
}

std::string CollapseBlanks(std::string_view s) {
  std::string result;
  for (char c : s) {
    if (c == ' ' && (result.empty() || result.back() == ' ')) continue;
    result.push_back(c);
  }
  if (!result.empty() && result.back() == ' ') result.pop_back();
  return result.substr(0, MaxTextLength);
}

void OpenGroupDef(std::string_view fileName, GroupDefReader& reader) {
  if (reader.File.IsOpen()) reader.File.Close();
  reader.Opened = reader.File.Reset(fileName) == 0;
  reader.AtEnd = !reader.Opened;
  reader.Position = 1000;
  reader.Line.clear();
  reader.Token.clear();
  reader.Delimiter = 0;
}

void NextGroupToken(GroupDefReader& reader) {
  reader.Token.clear();
  reader.Delimiter = ' ';
  int depth = 0;
  auto lineLength = [&] { return static_cast<int>(reader.Line.size()); };
  auto at = [&](int pos) { return reader.Line[static_cast<std::size_t>(pos - 1)]; };
  for (;;) {
    if (reader.AtEnd || !reader.Opened) return;
    // Pass over blanks and control characters, reading lines as needed.
    for (;;) {
      if (reader.Position > lineLength()) {
        std::string line;
        if (!NextTextLine(reader.File, line, MaxTextLength)) {
          reader.AtEnd = true;
          return;
        }
        reader.Line = line;
        reader.Position = 1;
        continue;
      }
      if (static_cast<unsigned char>(at(reader.Position)) > 0x20) break;
      ++reader.Position;
    }
    // Collect the token; blanks belong to it.
    while (reader.Position <= lineLength() &&
           static_cast<unsigned char>(at(reader.Position)) >= 0x20) {
      char c = at(reader.Position);
      if (depth == 0 && IsGroupDelimiter(c)) break;
      if (c == '(') ++depth;
      if (c == ')' && depth > 0) --depth;
      reader.Token += c;
      ++reader.Position;
    }
    if (reader.Position <= lineLength() && IsGroupDelimiter(at(reader.Position))) {
      reader.Delimiter = at(reader.Position);
      ++reader.Position;
    }
    // No delimiter yet: the token runs on after the line end or the control
    // character, without a separator.
    if (reader.Delimiter != ' ') break;
  }
  const std::string& t = reader.Token.str();
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')')
    reader.Token = t.substr(1, t.size() - 2);
}

void CloseGroupDef(GroupDefReader& reader) {
  if (reader.Opened && reader.File.IsOpen()) IoCheck(reader.File.Close());
  reader.Opened = false;
  reader.AtEnd = true;
}

}  // namespace tq
