// The quoted-field list reader alone, on one list file: every record read
// to the end of the list, or to the format error that ends the program.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/program.h"
#include "fuzz_support.h"
#include "lists/list_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  fuzz::PlatformRun run;
  run.dos.Put("LIST.TXT", std::string(reinterpret_cast<const char*>(data), size));
  FieldSeparator = ',';
  RecordCount = 0;
  try {
    // An input's first byte picks the field count, as the callers do (2 or 3).
    const int fields = size > 0 && (data[0] & 1) ? 2 : 3;
    if (OpenList("LIST.TXT")) {
      while (ReadRecord(fields) != CtrlZ) {
      }
    }
  } catch (const ProgramExit&) {
    // The program's own end (a format error): a normal outcome here.
  }
  CloseList();
  if (run.dos.openHandles != 0) fuzz::Finding("a handle left open behind the end");
  return 0;
}
