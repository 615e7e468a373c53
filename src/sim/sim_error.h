// A fault in a file of the simulated network (workstation description or a
// server's state file): the file, the line (0 when unknown) and what is wrong.
#pragma once

#include <stdexcept>
#include <string>

#include "core/escape.h"

namespace tq::sim {

// The fault quotes the file's own text, so it is kept with its control
// characters escaped.
struct SimError : std::runtime_error {
  SimError(std::string file_, int line_, std::string fault_)
      : std::runtime_error(EscapeControlChars(file_) + ":" + std::to_string(line_) + ": " +
                           EscapeControlChars(fault_)),
        file(std::move(file_)),
        line(line_),
        fault(EscapeControlChars(fault_)) {}
  std::string file;
  int line;
  std::string fault;
};

}  // namespace tq::sim
