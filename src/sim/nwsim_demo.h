// The nwsim commands of whole sites: making a demo site, and showing the
// files of a site that the program's save changes.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tq::sim {

inline constexpr char NwsimDemoUsage[] =
    "  demo     DIR [--layout NAME]   a whole simulated site in a new or empty DIR; layouts\n"
    "           standard (the default), remote-mhs, old-mhs, fresh, maximal (docs/demo.md)\n"
    "  files    WORKSTATION           what a save changes: the product's files, MHS's NETDIR.TAB\n"
    "           and the gateway directory (WORKSTATION may be the site's directory)\n";

// -1 when args name neither command; else the exit code (0 done, 1 a fault
// reported on err, 2 bad usage). A fault of a description or a state file
// is thrown (WorkstationError, SimError) for RunNwsim to report.
int RunNwsimDemo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tq::sim
