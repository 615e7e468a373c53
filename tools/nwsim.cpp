// nwsim: looks after the simulated NetWare servers' state (see
// docs/network.md).
#include <iostream>
#include <string>
#include <vector>

#include "sim/nwsim_commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tq::sim::RunNwsim(args, std::cin, std::cout, std::cerr);
}
