// Reading SYS.TQC into a settings table and deriving HlCode and
// AddressBookPath from it.
#include "config/settings.h"

#include "config/path_params.h"
#include "config/text_utils.h"
#include "config/text_lines.h"
#include "core/program.h"
#include "dos/files.h"

namespace tq {

PString<2> HlCode = "70";
String255 AddressBookPath;

namespace {

constexpr std::size_t SettingsLineLength = 80;

}  // namespace

void ResetSettings() {
  HlCode = "70";
  AddressBookPath.clear();
}

void SetSetting(SettingsTable& table, std::string_view key, std::string_view value) {
  for (int i = 0; i < table.Count; ++i) {
    if (table.Entries[i].Key != key) continue;
    if (!value.empty()) {
      table.Entries[i].Value = value;
    } else {
      table.Entries[i] = table.Entries[table.Count - 1];
      table.Entries[table.Count - 1] = SettingsEntry{};
      --table.Count;
    }
    return;
  }
  // The table is full: this program only consults HL and AP, so a further
  // key is not kept rather than written past the table.
  if (value.empty() || table.Count >= MaxSettings) return;
  table.Entries[table.Count].Key = key;
  table.Entries[table.Count].Value = value;
  ++table.Count;
}

std::string GetSetting(const SettingsTable& table, std::string_view key) {
  for (int i = 0; i < table.Count; ++i)
    if (table.Entries[i].Key == key) return table.Entries[i].Value.str();
  return {};
}

void ReadSettingsFile(std::string_view fileName, SettingsTable& table) {
  table = SettingsTable{};
  TextFile file;
  if (file.Reset(fileName) != 0) return;
  std::string line;
  while (NextTextLine(file, line, SettingsLineLength)) {
    // A line without a whole key names no setting.
    if (line.size() < 2) continue;
    const std::string key = UpperCase(line.substr(0, 2));
    const std::string value = line.size() > 3 ? line.substr(3) : std::string();
    SetSetting(table, key, std::string_view(value).substr(0, 64));
  }
  IoCheck(file.Close());
}

void LoadSystemSettings() {
  SettingsTable table;
  ReadSettingsFile(PathIn(CustomPath, "SYS.TQC"), table);
  HlCode = GetSetting(table, "HL") == "ON" ? "71" : "70";
  AddressBookPath = CustomPath;
  const std::string ap = GetSetting(table, "AP");
  if (!ap.empty()) AddressBookPath = PathIn(CustomPath, ap);
}

}  // namespace tq
