// The commands of the nwsim tool, which looks after the state of the
// simulated servers: passwords (kept only as their hash), users, groups and
// trustee assignments, MHS trees. Usage in docs/tools.md and man/nwsim.1.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tq::sim {

// args without the program name. The new password of "passwd" is read from
// in (or from the terminal without echo when in is the terminal).
// Returns the exit code: 0 done, 1 a fault (reported on err), 2 bad usage.
// --help (or -h) alone writes the usage to out.
int RunNwsim(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err);

}  // namespace tq::sim
