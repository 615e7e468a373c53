// The address book: TQBOOK.IDX, TQBOOK.TXT and a short list of short names
// (one a line), cut at the byte 1Eh, checked as F10 checks them.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "config/address_book.h"
#include "config/settings.h"
#include "core/program.h"
#include "driver/tables.h"
#include "fuzz_support.h"

// Feeds arbitrary address book files to the duplicate check and tests that its answer agrees with
// the global state. The input's parts become the index, the text and the short names of the entry
// table; then the check's result, DuplicateState and CurrentEntry must fit together, and no DOS
// handle may stay open.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  const auto parts = fuzz::SplitParts(data, size, 3);
  fuzz::PlatformRun run;
  run.dos.Put("C:\\TQ\\TQBOOK.IDX", parts[0]);
  if (parts.size() > 1) run.dos.Put("C:\\TQ\\TQBOOK.TXT", parts[1]);
  ResetTables();
  AddressBookPath = "C:\\TQ";
  std::istringstream names(parts.size() > 2 ? parts[2] : "JSMITH\nALEE\n");
  std::string line;
  for (int i = 0; i < 16 && std::getline(names, line); ++i) {
    UserEntry& e = AppendEntry();
    e.FirstName = "John";
    e.LastName = "Smith";
    e.ShortName = PString<8>(line);
  }
  try {
    const bool found = CheckDuplicateShortNamesAt("HOST1", ListedServerName.view());
    if (found && (DuplicateState < 1 || DuplicateState > 2 || CurrentEntry < 1 || CurrentEntry > EntryCount))
      fuzz::Finding("a finding that does not name an entry");
    if (!found && DuplicateState != 0) fuzz::Finding("a state without a finding");
  } catch (const ProgramExit&) {
  }
  if (run.dos.openHandles != 0) fuzz::Finding("the address book left open");
  // The tables and settings are global and outlast this call, so they are reset for the next
  // input.
  ResetTables();
  ResetSettings();
  return 0;
}
