// nwsim: looks after the simulated NetWare servers' state and makes MHS
// trees on them (see docs/tools.md and man/nwsim.1).
#include <iostream>
#include <string>
#include <vector>

#include "sim/nwsim_commands.h"
#include "tools/version.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = 0;
  if (args.size() == 1 && args[0] == "--version")
    std::cout << "nwsim (DIZERUZA) " TQ_VERSION "\n";
  else
    code = tq::sim::RunNwsim(args, std::cin, std::cout, std::cerr);
  // What could not be written was not done.
  if (!std::cout.flush() && code == 0) {
    std::cerr << "nwsim: the standard output could not be written\n";
    code = 1;
  }
  return code;
}
