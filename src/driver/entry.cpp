/*
 * Runs one whole program life inside the caller's process and turns its end into an exit code. The
 * platform must be set before the modules start, since start-ups such as InitScreenUtils reach the
 * console through it. Halt(0) sits inside the try so that a normal end is recorded like an early
 * one before the exit chain runs.
 */
#include "driver/entry.h"

#include <cstdio>
#include <string>

#include "console/console.h"
#include "core/program.h"
#include "driver/configuration.h"
#include "driver/modules.h"
#include "driver/screen_utils.h"
#include "mhs/save_report.h"

namespace tq {
namespace {

// The report of a run-time error that no exit hook reported itself: one
// that arose while the exit handler was reporting another.
void DefaultRunTimeReport(const EndState& end) {
  char text[64];
  // The address is split into two 16-bit halves: 0x12345678 prints as 1234:5678.
  std::snprintf(text, sizeof text, "Runtime error %d at %04X:%04X.", end.errorCode,
                static_cast<unsigned>(end.errorAddr >> 16),
                static_cast<unsigned>(end.errorAddr & 0xFFFF));
  TextScreen& s = Con().Screen();
  // The run may have ended inside a smaller window, so the full screen is selected first.
  s.Window(1, 1, TextScreen::Cols, TextScreen::Rows);
  s.SetTextAttr(0x07);
  s.GotoXY(1, TextScreen::Rows);
  s.WriteLn();
  s.WriteLn(text);
}

}  // namespace

int RunProgram(const Platform& platform) {
  SetPlatform(platform);
  ResetModules();
  EndState& end = ProgramEnd();
  try {
    StartModules();
    RunConfiguration();
    Halt(0);
  } catch (const ProgramExit& e) {
    end.kind = e.kind;
    end.exitCode = e.exitCode;
    end.errorCode = e.errorCode;
    end.errorAddr = e.errorAddr;
  }
  RunExitChain();
  if (end.kind == EndKind::RunTimeError && !end.runTimeErrorReported) {
    DefaultRunTimeReport(end);
    end.runTimeErrorReported = true;
  }
  Con().Refresh();
  return end.exitCode;
}

std::string SaveReport() { return SaveReportText(); }

}  // namespace tq
