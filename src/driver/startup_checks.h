// The checks run once before anything is loaded: on a NetWare network, as
// SUPERVISOR on the product's server, the product installed; then MHS
// located and secured, the product directories settled, the MHS host read
// and the server list checked.
#pragma once

#include "core/pstring.h"

namespace tq {

// The product directory the MHS gateway directory names as its registered
// installation (first line of its TQPATH.TXT); empty when none is.
extern String255 RegisteredProductPath;

// Returns with every check passed, or ends the program.
void StartupChecks();
// Sets ListedServerName from the entry naming ProductPath in the list of
// the registered installation (the product's own without one), or ends the
// program when a list of two or more entries does not name it.
void CheckServerListed();

void ResetStartupChecks();

}  // namespace tq
