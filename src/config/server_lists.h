// The product's server lists (MHSSRVRS.TXT, XSERVERS.TXT): one line per
// installation of the product, naming it and its product directory; and the
// start-up check that this installation is listed in the list of the
// installation registered with MHS.
#pragma once

#include <array>
#include <string_view>

#include "core/pstring.h"

namespace tq {

constexpr int MaxServerListEntries = 100;

struct ServerListEntry {
  PString<48> Name;  // upper case
  PString<64> Path;  // upper case, SERVER\VOLUME:DIR, no trailing "\"
};

struct ServerList {
  int Count = 0;
  std::array<ServerListEntry, MaxServerListEntries> Entries{};
};

// Empties the list and reads the file into it. A file that cannot be
// opened leaves it empty. An unknown tag ends the program with exit code
// 100; a 101st entry is run-time error 201; a read failure a run-time I/O
// error.
void ReadServerList(std::string_view fileName, ServerList& list);
// Sets ListedServerName from the entry naming ProductPath in the registered
// installation's list, or ends the program when a list of two or more
// entries does not name it.
void CheckServerListed();

}  // namespace tq
