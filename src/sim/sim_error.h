// A fault in a file of the simulated network (workstation description or a
// server's state file): the file, the line (0 when unknown) and what is wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace tq::sim {

struct SimError : std::runtime_error {
  SimError(std::string file_, int line_, std::string fault_)
      : std::runtime_error(file_ + ":" + std::to_string(line_) + ": " + fault_),
        file(std::move(file_)),
        line(line_),
        fault(std::move(fault_)) {}
  std::string file;
  int line;
  std::string fault;
};

}  // namespace tq::sim
