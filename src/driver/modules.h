// The program's modules in the entry point's order, each with the reset that
// clears what an earlier run left and the start-up the entry point runs.
#pragma once

#include <span>

namespace tq {

struct ProgramModule {
  const char* name;
  void (*reset)();    // never null: every module's state starts afresh
  void (*startUp)();  // null for a module the entry point does not start
};

// Start-ups run in this order; a module that holds a resource installs its
// exit hook in its start-up, so the hooks run in the reverse order.
std::span<const ProgramModule> ProgramModules();

// Every module's reset, then every start-up in order.
void ResetModules();
void StartModules();

}  // namespace tq
