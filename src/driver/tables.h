// The one table of the product's users and groups, with its count and the
// cursor state of the list editor. Filled by the loading, edited by the key
// loop, inspected by the duplicate check and written out by the save run.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/pstring.h"
#include "netware/object_id.h"

namespace tq {

using CharSet = std::bitset<256>;
inline bool InSet(const CharSet& set, char c) { return set[static_cast<unsigned char>(c)]; }

struct UserEntry {
  String255 FirstName;
  String255 LastName;
  // Absent only between LoadUsers and MergeMhsUsers; possibly empty after.
  std::optional<PString<8>> ShortName;
  // What MHSUSERS.TXT recorded at an earlier save; absent for a new entry.
  std::optional<PString<8>> SavedShortName;
  // Zero for a group: an entry is a user exactly when this is not zero.
  tq::ObjectId ObjectId{};
  uint8_t MhsAccess = 0;  // 1: may send MHS mail
};

// The short name as text: empty when the entry has none yet.
inline std::string_view ShortNameText(const UserEntry& e) {
  return e.ShortName ? e.ShortName->view() : std::string_view{};
}
// An entry is a user exactly when its object ID is not all zero.
inline bool IsUser(const UserEntry& e) {
  return e.ObjectId != tq::ObjectId{};
}

// Capacity of the table and the record limit of the user list.
constexpr int MaxEntries = 1200;

// Slots 1 to EntryCount are in use; slot 0 is unused. The table starts with
// room for MaxEntries and grows when groups are appended beyond that.
extern std::vector<UserEntry> Entries;
extern int EntryCount;
extern int CurrentEntry;
extern int CurrentRow;      // 1 to 14
extern int EditColumn;      // 1 to 9
// The message of a refused F10: 0 none, 1 shared short name, 2 used on
// another server, 3 another save in the product directory, 4 another save
// on the MHS.
extern int DuplicateState;
extern String255 WorkName;  // scratch for building short names
// "#", "$", "-", digits and letters: what a built short name may hold.
extern const CharSet ShortNameChars;
extern String255 ListedServerName;

// Appends an empty entry (growing the table when it is full) and returns it.
UserEntry& AppendEntry();
// Makes slot index usable, growing the table when needed.
UserEntry& EntrySlot(int index);

// Start of a run: every slot empty, count 0, cursor at the top.
void ResetTables();

}  // namespace tq
