// The program's entry point, callable in-process: it starts the modules in
// their fixed order, runs the configuration, and ends through the exit chain.
#pragma once

#include "core/platform.h"

namespace tq {

// Runs the whole program on the given platform; returns its exit code.
int RunProgram(const Platform& platform);

}  // namespace tq
