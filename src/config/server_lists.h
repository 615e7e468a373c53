// The product's server lists (MHSSRVRS.TXT, XSERVERS.TXT): one line per
// installation of the product, naming it and its product directory; and the
// look-up of this installation in the list of the installation registered
// with MHS.
#pragma once

#include <array>
#include <optional>
#include <string>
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
// The name of the first entry naming productPath in the server list of the
// installation in dir: MHSSRVRS.TXT, or XSERVERS.TXT when that has no
// entries. Nullopt when no entry names it and the list has at most one
// entry; a list of two or more that does not name it ends the program.
std::optional<std::string> ListedNameOf(std::string_view dir, std::string_view productPath);

}  // namespace tq
