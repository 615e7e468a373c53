// The entry lines `nwsim book` reads ("ADDRESS;FIRST;LAST[;THIRD]"): the
// address book built from them is read back by the product's reader, and
// every entry is found under its address.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/address_book.h"
#include "core/program.h"
#include "fuzz_support.h"
#include "sim/address_book_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<sim::BookEntry> entries;
  sim::BookFiles files;
  try {
    entries = sim::ParseBookEntries(in);
    files = sim::BuildAddressBook(entries);
  } catch (const std::invalid_argument&) {
    return 0;  // refused with the line or the entry at fault
  }
  fuzz::PlatformRun run;
  run.dos.Put("C:\\TQ\\TQBOOK.TXT", files.text);
  run.dos.Put("C:\\TQ\\TQBOOK.IDX", files.index);
  try {
    OpenAddressBook("C:\\TQ");
    for (const sim::BookEntry& e : entries)
      if (FindBookEntry(e.address) == 0) fuzz::Finding("an entry written is not found under its address");
    CloseAddressBook();
  } catch (const ProgramExit&) {
    fuzz::Finding("an address book written cannot be read");
  }
  return 0;
}
