/*
 * Keeps the entry table together with the editor state that points into it, and hands out slots by
 * index, growing the vector on demand.
 */
#include "driver/tables.h"

namespace tq {

std::vector<UserEntry> Entries(MaxEntries + 1);
int EntryCount = 0;
int CurrentEntry = 1;
int CurrentRow = 1;
int EditColumn = 1;
int DuplicateState = 0;
String255 WorkName;
String255 ListedServerName = "Everyone";

namespace {
CharSet MakeShortNameChars() {
  CharSet set;
  for (unsigned char c : std::string_view("#$-")) set.set(c);
  for (int c = '0'; c <= '9'; ++c) set.set(static_cast<std::size_t>(c));
  for (int c = 'A'; c <= 'Z'; ++c) set.set(static_cast<std::size_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) set.set(static_cast<std::size_t>(c));
  return set;
}
}  // namespace

const CharSet ShortNameChars = MakeShortNameChars();

// Growing may move the vector, so references from earlier calls must not be used afterwards. An
// index of zero or less gives the unused slot 0.
UserEntry& EntrySlot(int index) {
  std::size_t slot = index > 0 ? static_cast<std::size_t>(index) : 0;
  if (Entries.size() <= slot) Entries.resize(slot + 1);
  return Entries[slot];
}

UserEntry& AppendEntry() {
  ++EntryCount;
  UserEntry& entry = EntrySlot(EntryCount);
  // The slot may hold data from earlier use, so it is emptied first.
  entry = UserEntry{};
  return entry;
}

void ResetTables() {
  Entries.assign(MaxEntries + 1, UserEntry{});
  EntryCount = 0;
  CurrentEntry = 1;
  CurrentRow = 1;
  EditColumn = 1;
  DuplicateState = 0;
  WorkName.clear();
  ListedServerName = "Everyone";
}

}  // namespace tq
