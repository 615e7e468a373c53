// A whole program run on the in-memory platform: TQUSERS.TXT, GROUPS.DEF
// and MHSUSERS.TXT, then a short script of keys, cut from one input at the
// record separator byte (1Eh). The keys are read as the console delivers
// them (0 and a scan code for an extended key); when they run out the
// keyboard is closed, which ends the run like a closed terminal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/memory_console.h"
#include "core/platform.h"
#include "driver/entry.h"
#include "fuzz_support.h"
#include "lists/memory_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  const auto parts = fuzz::SplitParts(data, size, 4);
  testing_lists::MemoryDos dos;
  dos.programPath = "C:\\TQ\\DIZERUZA.EXE";
  const char* const names[] = {"C:\\TQ\\TQUSERS.TXT", "GROUPS.DEF", "MHSUSERS.TXT"};
  for (std::size_t i = 0; i < 3 && i < parts.size(); ++i) dos.Put(names[i], parts[i]);
  MemoryConsole console;
  if (parts.size() == 4) console.Keys(std::string_view(parts[3]).substr(0, 64));
  Platform p;
  p.console = &console;
  p.dos = &dos;
  // Every end of the program (a save, a fatal or run-time error, the closed
  // keyboard) comes back as an exit code.
  RunProgram(p);
  SetPlatform(Platform{});
  return 0;
}
