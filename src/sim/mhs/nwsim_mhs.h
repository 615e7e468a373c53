// The nwsim commands of the simulated MHS: making an MHS tree on a server
// volume, and listing its NETDIR.TAB.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tq::sim {

inline constexpr char NwsimMhsUsage[] =
    "  mhsinit  WORKSTATION SERVER VOLUME:DIR [HOST [ADMIN [VALUE]]]   an MHS tree there\n"
    "  netdir   WORKSTATION SERVER VOLUME:DIR  the NETDIR.TAB of that MHS, one record a line\n";

// -1 when args name no MHS command; else the exit code (0 done, 1 a fault
// reported on err, 2 bad usage). A fault of a description or a state file
// is thrown (WorkstationError, SimError) for RunNwsim to report.
int RunNwsimMhs(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The mhsuser program an MHS tree gets: NWSIM_MHSUSER, else the one built
// next to the running program.
std::string MhsUserProgram();

}  // namespace tq::sim
