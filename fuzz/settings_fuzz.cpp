// The settings file SYS.TQC: every line applied to the table, and the two
// values the program takes from it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/path_params.h"
#include "config/settings.h"
#include "core/program.h"
#include "fuzz_support.h"

// Plants the input as SYS.TQC and runs the settings code over it twice: first into a local table
// whose count and entries are checked, then through LoadSystemSettings, which sets HlCode.
// ProgramExit is an accepted end, so the handle check stands after the catch and covers both
// outcomes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  fuzz::PlatformRun run;
  run.dos.Put("C:\\TQ\\SYS.TQC", std::string(reinterpret_cast<const char*>(data), size));
  ResetSettings();
  CustomPath = "C:\\TQ";
  try {
    SettingsTable table;
    ReadSettingsFile("C:\\TQ\\SYS.TQC", table);
    if (table.Count < 0 || table.Count > MaxSettings) fuzz::Finding("settings table count out of range");
    for (int i = 0; i < table.Count; ++i) {
      if (table.Entries[i].Key.size() != 2 || table.Entries[i].Value.empty())
        fuzz::Finding("a settings entry without a whole key or without a value");
      for (int j = i + 1; j < table.Count; ++j)
        if (table.Entries[i].Key == table.Entries[j].Key) fuzz::Finding("a settings key held twice");
    }
    LoadSystemSettings();
    if (HlCode != "70" && HlCode != "71") fuzz::Finding("HlCode is neither 70 nor 71");
  } catch (const ProgramExit&) {
  }
  if (run.dos.openHandles != 0) fuzz::Finding("SYS.TQC left open");
  // CustomPath and the settings are globals that outlive this call; unreset, they would carry over
  // into the next input.
  ResetSettings();
  ResetPathParameters();
  return 0;
}
