// MHSVER.COM searched for its version stamp.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/mhs_location.h"
#include "config/path_params.h"
#include "core/program.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  fuzz::PlatformRun run;
  run.dos.Put("C:\\MHS\\EXE\\MHSVER.COM", std::string(reinterpret_cast<const char*>(data), size));
  MhsRootPath = "C:\\MHS";
  try {
    DetectMhsVersion();
    const std::string& v = MhsVersionText.str();
    // The length test comes first so that v[1] exists; a text such as 1.51 passes, with four
    // characters and its full stop at index 1.
    if (v.size() < 3 || v.size() > 4 || v[1] != '.') fuzz::Finding("a version text without its full stop");
  } catch (const ProgramExit&) {
  }
  if (run.dos.openHandles != 0) fuzz::Finding("MHSVER.COM left open");
  // These settings outlive the run object, so they are reset for the next input in this process.
  ResetMhsLocation();
  ResetPathParameters();
  return 0;
}
