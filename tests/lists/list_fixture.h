// Shared set-up of the list tests: an in-memory console with one key
// scripted for the fatal error's wait, and a helper that runs code expected
// to end the program.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/memory_console.h"
#include "core/platform.h"
#include "core/program.h"

namespace tq::testing_lists {

struct Ending {
  bool ended = false;
  ProgramExit exit;
  std::string screen;
};

// Runs body; reports whether and how the program ended, with the screen.
inline Ending RunToEnd(MemoryConsole& console, const std::function<void()>& body) {
  Ending result;
  try {
    body();
  } catch (const ProgramExit& e) {
    result.ended = true;
    result.exit = e;
  }
  result.screen = console.Dump();
  return result;
}

}  // namespace tq::testing_lists
