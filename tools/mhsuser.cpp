// mhsuser: the simulated MHS's user utility, installed as EXE\MHSUSER.EXE
// of an MHS tree (nwsim mhsinit). It runs on the workstation it was started
// on, so the logins and rights of its parent apply. Switches and exit codes
// are in docs/mhs.md.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/escape.h"
#include "sim/mhs/sim_mhs.h"
#include "sim/mhs/mhsuser_tool.h"
#include "sim/workstation_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::unique_ptr<tq::sim::WorkstationRun> run;
  try {
    run = tq::sim::AdoptWorkstation();
  } catch (const tq::WorkstationError& e) {
    std::cerr << "MHSUSER: " << tq::EscapeControlChars(e.what()) << "\n";
    return tq::sim::mhsuser_exit::NoWorkstation;
  }
  const int code = tq::sim::RunMhsUserTool(run->Dos(), args, std::cout, std::cerr);
  std::cout.flush();
  const std::string fault = run->EndSession();
  if (!fault.empty()) std::cerr << "MHSUSER: " << tq::EscapeControlChars(fault) << "\n";
  return code;
}
