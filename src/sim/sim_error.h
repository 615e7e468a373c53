// A fault in a file of the simulated network (workstation description or a
// server's state file): the file, the line (0 when unknown) and what is wrong.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/escape.h"

namespace tq::sim {

// The fault quotes the file's own text and the file's path comes from a
// description, so both are kept with their control characters escaped.
// what() is "file:line: fault", or "file: fault" without a line.
struct SimError : std::runtime_error {
  SimError(std::string file_, int line_, std::string fault_)
      : std::runtime_error(Text(file_, line_, fault_)),
        file(EscapeControlChars(file_)),
        line(line_),
        fault(EscapeControlChars(fault_)) {}
  std::string file;
  int line;
  std::string fault;

 private:
  static std::string Text(std::string_view file, int line, std::string_view fault) {
    return EscapeControlChars(file) + (line > 0 ? ":" + std::to_string(line) : std::string()) +
           ": " + EscapeControlChars(fault);
  }
};

}  // namespace tq::sim
