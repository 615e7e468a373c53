#include "core/program.h"

#include <csignal>
#include <utility>

namespace tq {
namespace {

struct Hook {
  std::string name;
  ExitHook fn;
};

EndState g_end;
std::vector<Hook> g_hooks;
volatile std::sig_atomic_t g_stopSignal = 0;

}  // namespace

EndState& ProgramEnd() { return g_end; }

void Halt(int exitCode) {
  ProgramExit e;
  e.kind = EndKind::Normal;
  e.exitCode = exitCode;
  throw e;
}

void RunError(int errorCode, uint32_t errorAddr) {
  ProgramExit e;
  e.kind = EndKind::RunTimeError;
  e.exitCode = 1;
  e.errorCode = errorCode;
  e.errorAddr = errorAddr;
  throw e;
}

void SignalExit(int signalNumber) {
  ProgramExit e;
  e.kind = EndKind::Signal;
  e.exitCode = 128 + signalNumber;
  e.errorCode = signalNumber;
  throw e;
}

void InstallExitHook(std::string name, ExitHook hook) {
  g_hooks.push_back(Hook{std::move(name), std::move(hook)});
}

void RunExitChain() {
  while (!g_hooks.empty()) {
    // Take the hook off the chain first, so that it is never entered twice.
    Hook h = std::move(g_hooks.back());
    g_hooks.pop_back();
    try {
      h.fn();
    } catch (const ProgramExit& e) {
      // A hook that ends the program again sets the new exit code; the rest
      // of the chain still runs.
      g_end.exitCode = e.exitCode;
      if (e.kind == EndKind::RunTimeError) {
        g_end.kind = e.kind;
        g_end.errorCode = e.errorCode;
        g_end.errorAddr = e.errorAddr;
        g_end.runTimeErrorReported = false;
      }
    }
  }
}

std::vector<std::string> InstalledExitHooks() {
  std::vector<std::string> names;
  for (const auto& h : g_hooks) names.push_back(h.name);
  return names;
}

void ResetProgramEnd() {
  g_hooks.clear();
  g_end = EndState{};
}

void RequestStop(int signalNumber) noexcept {
  // The first request stands: a later signal does not change the exit code.
  if (g_stopSignal == 0) g_stopSignal = signalNumber;
}

int PendingStop() noexcept { return g_stopSignal; }

void ClearStopRequest() noexcept { g_stopSignal = 0; }

void CheckStop() {
  if (int sig = g_stopSignal) SignalExit(sig);
}

void IoCheck(int dosError) {
  if (dosError != 0) RunError(dosError);
}

}  // namespace tq
