// MHSPATH.TXT and TQPATH.TXT (cut at the byte 1Eh): the MHS directory found
// from the first, the registered installation read from the second. No MHS
// directory exists, so a path that leads nowhere reaches the prompt, which
// the closed keyboard ends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/mhs_location.h"
#include "config/path_params.h"
#include "core/program.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  const auto parts = fuzz::SplitParts(data, size, 2);
  fuzz::PlatformRun run;
  run.dos.Put("C:\\TQ\\MHSPATH.TXT", parts[0]);
  if (parts.size() > 1) run.dos.Put("C:\\MHS\\MAIL\\GATES\\TQ\\PUBLIC\\TQPATH.TXT", parts[1]);
  CustomPath = "C:\\TQ";
  try {
    const std::string mhs = LocateMhs();
    if (mhs.size() > 255) fuzz::Finding("an MHS path longer than 255 characters");
    // Only a path cut at 255 characters may lose its "MHS".
    if (mhs.size() < 252 && (mhs.size() < 3 || mhs.compare(mhs.size() - 3, 3, "MHS") != 0))
      fuzz::Finding("an MHS path not ending in MHS");
  } catch (const ProgramExit&) {
  }
  const std::string registered = ReadFirstLine("C:\\MHS\\MAIL\\GATES\\TQ\\PUBLIC\\TQPATH.TXT");
  if (registered.size() > 255) fuzz::Finding("a first line longer than 255 characters");
  if (run.dos.openHandles != 0) fuzz::Finding("a path file left open");
  ResetPathParameters();
  return 0;
}
