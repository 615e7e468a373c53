// MHSVER.COM searched for its version stamp.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/mhs_location.h"
#include "config/path_params.h"
#include "console/memory_console.h"
#include "core/platform.h"
#include "core/program.h"
#include "fuzz_support.h"
#include "lists/memory_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  MemoryConsole console;
  testing_lists::MemoryDos dos;
  dos.Put("C:\\MHS\\EXE\\MHSVER.COM", std::string(reinterpret_cast<const char*>(data), size));
  Platform p;
  p.console = &console;
  p.dos = &dos;
  SetPlatform(p);
  ResetProgramEnd();
  MhsRootPath = "C:\\MHS";
  try {
    DetectMhsVersion();
    const std::string& v = MhsVersionText.str();
    if (v.size() < 3 || v.size() > 4 || v[1] != '.') fuzz::Finding("a version text without its full stop");
  } catch (const ProgramExit&) {
  }
  if (dos.openHandles != 0) fuzz::Finding("MHSVER.COM left open");
  ResetMhsLocation();
  ResetPathParameters();
  SetPlatform(Platform{});
  return 0;
}
