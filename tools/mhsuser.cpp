// mhsuser: the simulated MHS's user utility, installed as EXE\MHSUSER.EXE
// of an MHS tree (nwsim mhsinit). It runs on the workstation it was started
// on, so the logins and rights of its parent apply. Switches and exit codes
// are in docs/tools.md and man/mhsuser.1.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/escape.h"
#include "sim/mhs/mhsuser_tool.h"
#include "sim/mhs/sim_mhs.h"
#include "sim/workstation_run.h"
#include "tools/version.h"

namespace {

constexpr char Help[] =
    "usage: MHSUSER -X01 -Uname -Aapp -Svalue -Oowner [-V]                add a user\n"
    "       MHSUSER -X10 -Aapp -Svalue -Edescription -Ccode [-V]          register an application\n"
    "       MHSUSER -X31 -Edescription -Hname -Svalue -Ttype -Ccode [-V]  register a gateway\n"
    "       mhsuser --help | --version\n"
    "Changes ..\\MAIL\\PUBLIC\\NETDIR.TAB of the current directory (an MHS tree's EXE\n"
    "directory) under the lock on MHS.LCK, on the workstation of NWSIM_WORKSTATION.\n"
    "  -U -A -H  1 to 8 printable characters without blanks; -S 0 to 8; -O up to 48\n"
    "  -E        up to 25 characters, \"_\" standing for a blank\n"
    "  -C -T     1 to 3 digits\n"
    "  -V        report what was done on standard output\n"
    "exit codes: 0 done, 1 malformed arguments, 2 NETDIR.TAB or MHS.LCK missing, unreadable\n"
    "or damaged, 3 MHS.LCK locked by another process, 4 NETDIR.TAB could not be replaced,\n"
    "5 the workstation it was started on cannot be adopted\n";

// --help or --version alone: answered before any workstation is needed.
// nullopt for any other argument line, else the exit code.
std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "--help" && args[0] != "--version")) return std::nullopt;
  std::cout << (args[0] == "--help" ? Help : "mhsuser (DIZERUZA) " TQ_VERSION "\n");
  return std::cout.flush() ? 0 : 1;
}

// The workstation the utility was started on; nullptr when it cannot be
// adopted (reported).
std::unique_ptr<tq::sim::WorkstationRun> Adopt() {
  try {
    return tq::sim::AdoptWorkstation();
  } catch (const tq::WorkstationError& e) {
    std::cerr << "MHSUSER: " << tq::EscapeControlChars(e.what()) << "\n";
    return nullptr;
  }
}

// Hands the workstation back to its parent; a fault in that is reported.
void EndSession(tq::sim::WorkstationRun& run) {
  const std::string fault = run.EndSession();
  if (!fault.empty()) std::cerr << "MHSUSER: " << tq::EscapeControlChars(fault) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::optional<int> code = AnswerHelpOrVersion(args)) return *code;
  const std::unique_ptr<tq::sim::WorkstationRun> run = Adopt();
  if (!run) return tq::sim::mhsuser_exit::NoWorkstation;
  const int code = tq::sim::RunMhsUserTool(run->Dos(), args, std::cout, std::cerr);
  std::cout.flush();
  EndSession(*run);
  return code;
}
