// The program's entry point, callable in-process: it starts the modules in
// their fixed order, runs the configuration, and ends through the exit chain.
#pragma once

#include <string>

#include "core/platform.h"

namespace tq {

// Runs the whole program on the given platform; returns its exit code.
int RunProgram(const Platform& platform);
// After RunProgram: what its save changed, a few lines for the normal
// screen once the program's own has been left; empty when it ended without
// a completed save.
std::string SaveReport();

}  // namespace tq
