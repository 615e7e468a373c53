// Runs code that may end the program, inside a test: the end is caught at
// the test, as the entry point would catch it.
#pragma once

#include <functional>
#include <string>

#include "console/memory_console.h"
#include "core/program.h"

namespace tq {

struct Ending {
  bool ended = false;
  ProgramExit exit;
  std::string screen;  // the console's, when one was given
};

// Runs body; whether and how it ended the program.
inline Ending RunToEnd(const std::function<void()>& body) {
  Ending result;
  try {
    body();
  } catch (const ProgramExit& e) {
    result.ended = true;
    result.exit = e;
  }
  return result;
}

// The same, with the screen of console after it.
inline Ending RunToEnd(const MemoryConsole& console, const std::function<void()>& body) {
  Ending result = RunToEnd(body);
  result.screen = console.Dump();
  return result;
}

}  // namespace tq
