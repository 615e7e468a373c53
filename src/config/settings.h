// The product's installation settings file SYS.TQC: a small table of
// two-letter keys with text values, and the two values this program takes
// from it (the MHS user utility's -C code and the address book directory).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/pstring.h"

namespace tq {

constexpr int MaxSettings = 25;

struct SettingsEntry {
  PString<2> Key;
  PString<64> Value;
};

// Keys are unique; entry order carries no meaning.
struct SettingsTable {
  int Count = 0;
  std::array<SettingsEntry, MaxSettings> Entries{};
};

extern PString<2> HlCode;         // "71" when HL is ON, else "70"
extern String255 AddressBookPath;  // directory of TQBOOK.TXT and TQBOOK.IDX

// Empties the table and applies every line of the file in order. A file
// that cannot be opened leaves the table empty; a read failure ends the
// program as a run-time error. Lines shorter than two characters are
// passed over.
void ReadSettingsFile(std::string_view fileName, SettingsTable& table);
// A non-empty value replaces or adds; an empty value removes the key (the
// last entry moving into its place). A new key for a full table is dropped.
void SetSetting(SettingsTable& table, std::string_view key, std::string_view value);
// The value of the key, or empty.
std::string GetSetting(const SettingsTable& table, std::string_view key);
// Reads CustomPath\SYS.TQC and sets HlCode and AddressBookPath.
void LoadSystemSettings();

void ResetSettings();

}  // namespace tq
