// The simulated MHS's user utility, MHSUSER.EXE: its argument lines and
// its work on NETDIR.TAB, through the DOS layer of the workstation it runs
// on (so the rights of the logins in force apply). Switches and exit codes
// are in docs/tools.md.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tq {
class Dos;
}

namespace tq::sim {

namespace mhsuser_exit {
inline constexpr int Done = 0;
inline constexpr int BadArguments = 1;
inline constexpr int NoDirectory = 2;  // NETDIR.TAB or MHS.LCK missing, unreadable or damaged
inline constexpr int Locked = 3;       // another process holds MHS.LCK
inline constexpr int WriteFailed = 4;  // NETDIR.TAB could not be replaced; it is unchanged
inline constexpr int NoWorkstation = 5;  // the workstation it was started on cannot be adopted
}  // namespace mhsuser_exit

struct MhsUserRequest {
  int operation = 0;  // 1 add a user, 10 register an application, 31 register a gateway
  std::string user;         // -U
  std::string application;  // -A
  std::string value;        // -S
  std::string owner;        // -O
  std::string description;  // -E, "_" standing for a blank
  std::string gateway;      // -H
  std::string type;         // -T
  std::string code;         // -C
  bool verbose = false;     // -V
};

// One argument per switch, as the DOS layer splits a command tail. nullopt
// and a fault for anything else: an unknown, repeated or missing switch, a
// stray argument, a value that does not fit.
std::optional<MhsUserRequest> ParseMhsUserArgs(const std::vector<std::string>& args,
                                               std::string& fault);

// Runs the utility: NETDIR.TAB is found from the current directory
// (..\MAIL\PUBLIC), changed only under the lock on byte 0 of MHS.LCK, and
// replaced whole. Returns the exit code; messages go to out (with -V) and
// err, one line each.
int RunMhsUserTool(Dos& dos, const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err);

}  // namespace tq::sim
