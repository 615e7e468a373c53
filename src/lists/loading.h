// Filling the entry table before the list screen opens: the users of the
// user list, the groups of the group definition file, the short names an
// earlier save recorded, default short names, and the sort by short name.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/pstring.h"
#include "dos/files.h"
#include "netware/object_id.h"

namespace tq {

// Reads the already opened user list to its end (the caller reset
// RecordCount) into entries 1 to RecordCount, closes it and sets EntryCount.
void LoadUsers();
// Appends the groups of GROUPS.DEF, or else GROUPS.TXT, that are not yet in
// the table by name.
void LoadGroups();
// The object ID each short name of the last save belonged to, as the
// product's copy of the MHS directory records them (LoadTqNetdirIds).
using SavedNameIds = std::unordered_map<std::string, ObjectId>;

// Takes the short names of MHSUSERS.TXT where present; afterwards every entry
// has a ShortName. Each record goes to its own entry of its name key (see
// loading.cpp), so entries that share a key keep their own names: where the
// key has several entries, a record whose short name ids ties to the object
// ID of one of them goes to that one.
void MergeMhsUsers(const SavedNameIds& ids = {});
// Builds the default short name of entry i in WorkName.
void DefaultShortName(int i);
// Stable sort of entries 1 to EntryCount by upper-cased short name.
void SortEntries();
// Without leading and trailing blanks, inner runs of blanks made one blank.
std::string CollapseBlanks(std::string_view s);

// Tokens of the group definition file, separated by , ; = \ or |, spread
// freely over lines; parentheses protect the delimiters inside them.
struct GroupDefReader {
  TextFile File;
  bool Opened = false;
  bool AtEnd = true;
  int Position = 1000;  // next character of Line, 1-based
  String255 Line;
  String255 Token;
  char Delimiter = 0;  // the one that ended Token, or a blank
};

void OpenGroupDef(std::string_view fileName, GroupDefReader& reader);
void NextGroupToken(GroupDefReader& reader);
void CloseGroupDef(GroupDefReader& reader);

}  // namespace tq
