// How the program ends. Every end (normal, fatal, run-time error, signal)
// unwinds to the entry point as a ProgramExit, which then runs the exit chain,
// so a whole program run can execute in-process and be asserted on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tq {

enum class EndKind {
  Normal,       // Halt: a normal end or a fatal error the program reported itself
  RunTimeError, // a numbered run-time error (failed checked I/O, range error, ...)
  Signal,       // the process was told to stop (a signal, closed input)
};

// Deliberately not derived from std::exception, so that no
// catch (const std::exception&) swallows an end of the program.
struct ProgramExit {
  EndKind kind = EndKind::Normal;
  int exitCode = 0;
  int errorCode = 0;        // run-time error number, or the signal number
  uint32_t errorAddr = 0;   // where a run-time error arose (segment:offset form)
};

// State of the program's end, visible to exit hooks while the chain runs.
struct EndState {
  int exitCode = 0;
  EndKind kind = EndKind::Normal;
  int errorCode = 0;
  uint32_t errorAddr = 0;
  bool runTimeErrorReported = false;  // set by a hook that reported it itself
};

EndState& ProgramEnd();

// Ends the program with the given exit code; exit hooks run.
[[noreturn]] void Halt(int exitCode);
// Ends the program with a numbered run-time error; exit code 1 unless a hook
// changes it.
[[noreturn]] void RunError(int errorCode, uint32_t errorAddr = 0);
// Ends the program because of a signal or a closed keyboard.
[[noreturn]] void SignalExit(int signalNumber);

// The chain of exit procedures. Hooks run at every end of the program in the
// reverse order of their installation; each runs at most once.
using ExitHook = std::function<void()>;
void InstallExitHook(std::string name, ExitHook hook);
// Runs and empties the chain. A hook that itself ends the program (for
// example through a fatal error) updates the end state, and the rest of the
// chain still runs.
void RunExitChain();
// Names of the installed hooks, oldest first (for tests and diagnostics).
std::vector<std::string> InstalledExitHooks();
// Forgets all hooks and resets the end state; used at the start of a run.
void ResetProgramEnd();

// Stop requests. A signal handler records its signal here (only this is
// done in the handler); the program then ends through SignalExit, and so
// through its exit chain, at the next point that looks: every wait for a
// key or a delay, and every record of a long load. The request stays, so
// that later waits end too, until a new terminal session clears it.
void RequestStop(int signalNumber) noexcept;
int PendingStop() noexcept;
void ClearStopRequest() noexcept;
// Ends the program (SignalExit) when a stop has been requested.
void CheckStop();

// Input/output checking: the program's file routines report a DOS error
// code; under automatic checking a non-zero code ends the program as a
// run-time error with that number.
void IoCheck(int dosError);

}  // namespace tq
