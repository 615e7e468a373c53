// TQNETDIR.TAB read at start-up into the entries' MHS access flags, and
// into the object IDs of the saved short names. Input: the file, 1Eh, the
// entries' short names one a line (a tab and hexadecimal digits after it
// give the entry that object ID).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/program.h"
#include "driver/tables.h"
#include "fuzz_support.h"
#include "lists/loading.h"
#include "mhs/save_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 2);
  fuzz::PlatformRun run;
  run.dos.Put("TQNETDIR.TAB", parts[0]);
  ResetTables();
  if (parts.size() > 1) {
    std::istringstream lines(parts[1]);
    for (std::string n; std::getline(lines, n) && EntryCount < 64;) {
      UserEntry& e = AppendEntry();
      if (const std::size_t tab = n.rfind('\t'); tab != std::string::npos) {
        std::string hex = n.substr(tab + 1);
        e.ObjectId = HexToId(hex, 0);
        n.resize(tab);
      }
      e.ShortName = PString<8>(n);
      e.MhsAccess = 7;  // no record: the flag stays
    }
  }
  try {
    LoadTqNetdir();
  } catch (const ProgramExit&) {
  }
  if (run.dos.openHandles != 0) fuzz::Finding("TQNETDIR.TAB left open");
  // A flag comes from a record whose short name is the entry's; the
  // records are whole 256-byte records only.
  for (int i = 1; i <= EntryCount; ++i) {
    const UserEntry& e = Entries[static_cast<std::size_t>(i)];
    if (e.MhsAccess == 7) continue;
    bool found = false;
    for (std::size_t r = 0; r + 256 <= parts[0].size() && !found; r += 256) {
      const std::size_t n = std::min<std::size_t>(static_cast<uint8_t>(parts[0][r + 11]), 8);
      found = parts[0].compare(r + 12, n, std::string(ShortNameText(e))) == 0 &&
              ShortNameText(e).size() == n && static_cast<uint8_t>(parts[0][r + 175]) == e.MhsAccess;
    }
    if (!found) fuzz::Finding("an access flag that no record gives");
  }

  // Each object ID of a short name is the one its records' mail
  // directories name, all of them the same.
  SavedNameIds ids;
  try {
    ids = LoadTqNetdirIds();
  } catch (const ProgramExit&) {
    return 0;
  }
  if (run.dos.openHandles != 0) fuzz::Finding("TQNETDIR.TAB left open by the object IDs");
  for (const auto& [name, id] : ids) {
    bool found = false;
    for (std::size_t r = 0; r + 256 <= parts[0].size(); r += 256) {
      const std::size_t n = std::min<std::size_t>(static_cast<uint8_t>(parts[0][r + 11]), 8);
      if (n != name.size() || parts[0].compare(r + 12, n, name) != 0) continue;
      const std::size_t m = std::min<std::size_t>(static_cast<uint8_t>(parts[0][r + 45]), 64);
      const std::optional<ObjectId> named = MailDirObjectId(std::string_view(parts[0]).substr(r + 46, m));
      if (!named) continue;
      if (*named != id) fuzz::Finding("a short name given an object ID that another of its records contradicts");
      found = true;
    }
    if (!found) fuzz::Finding("an object ID that no record of its short name names");
  }
  return 0;
}
