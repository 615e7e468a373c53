// The server lists: MHSSRVRS.TXT and XSERVERS.TXT (cut at the byte 1Eh) read
// by the start-up check that this installation is listed, and each read
// alone into a list whose entries must keep their limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/path_params.h"
#include "config/server_lists.h"
#include "core/program.h"
#include "driver/startup_checks.h"
#include "driver/tables.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  const auto parts = fuzz::SplitParts(data, size, 2);
  fuzz::PlatformRun run;
  run.dos.Put("FS1\\SYS:TQ\\MHSSRVRS.TXT", parts[0]);
  if (parts.size() > 1) run.dos.Put("FS1\\SYS:TQ\\XSERVERS.TXT", parts[1]);
  ResetStartupChecks();
  CustomPath = ProductPath = "FS1\\SYS:TQ";
  ListedServerName = "Everyone";
  for (const char* name : {"FS1\\SYS:TQ\\MHSSRVRS.TXT", "FS1\\SYS:TQ\\XSERVERS.TXT"}) {
    try {
      ServerList list;
      ReadServerList(name, list);
      if (list.Count < 0 || list.Count > MaxServerListEntries) fuzz::Finding("server list count out of range");
      for (int i = 0; i < list.Count; ++i) {
        const ServerListEntry& e = list.Entries[static_cast<std::size_t>(i)];
        // A path cut to 64 characters may end in one; it then matches nothing.
        if (e.Path.size() < 64 && !e.Path.empty() && e.Path.view().back() == '\\')
          fuzz::Finding("a listed path ends in a backslash");
        for (char c : e.Name.view())
          if (c >= 'a' && c <= 'z') fuzz::Finding("a listed name holds a lower-case letter");
      }
    } catch (const ProgramExit&) {
    }
    if (run.dos.openHandles != 0) fuzz::Finding("a server list left open");
  }
  try {
    CheckServerListed();
  } catch (const ProgramExit&) {
  }
  if (run.dos.openHandles != 0) fuzz::Finding("a server list left open by the check");
  ResetTables();
  ResetStartupChecks();
  ResetPathParameters();
  return 0;
}
