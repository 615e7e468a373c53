// The directories the program works in, and the rule that turns the bare
// name of a data file into a full path.
#pragma once

#include <string>
#include <string_view>

#include "core/pstring.h"

namespace tq {

extern String255 CustomPath;         // the product's working directory
extern String255 ProductPath;        // the product directory
extern String255 MhsRootPath;        // the MHS directory
extern String255 MhsMailPath;        // MhsRootPath + "\MAIL"
extern String255 GatewayPublicPath;  // the product's MHS gateway directory
extern String255 ParamsPath;         // a second data directory; nothing sets it

// Start-up of the module: installs the exit handler, runs the NetWare
// start-up again and gives the paths their starting values.
void StartPathParameters();
// Adopts a path as this run's product directory.
void SelectProductDirectory(std::string_view path);
// A data-file name, upper-cased and joined to CustomPath.
std::string ResolveName(std::string_view name);

void ResetPathParameters();

}  // namespace tq
