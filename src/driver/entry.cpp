#include "driver/entry.h"

#include <cstdio>
#include <string>

#include "config/messages.h"
#include "config/path_params.h"
#include "config/settings.h"
#include "config/text_utils.h"
#include "console/console.h"
#include "core/program.h"
#include "driver/configuration.h"
#include "driver/screen_utils.h"
#include "driver/startup_checks.h"
#include "driver/tables.h"
#include "netware/access.h"
#include "netware/shell_state.h"

namespace tq {
namespace {

// Every module's state starts afresh, so that runs can follow each other in
// one process.
void ResetModules() {
  ResetProgramEnd();
  ResetTables();
  ResetPathParameters();
  ResetMessages();
  ResetSettings();
  ResetStartupChecks();
  ResetConfiguration();
}

// The report of a run-time error that no exit hook reported itself: one
// that arose while the exit handler was reporting another.
void DefaultRunTimeReport(const EndState& end) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %d at %04X:%04X.", end.errorCode,
                static_cast<unsigned>(end.errorAddr >> 16),
                static_cast<unsigned>(end.errorAddr & 0xFFFF));
  TextScreen& s = Con().Screen();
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
    InitScreenUtils();
    StartNetServices();
    StartAccessModule();
    InitProgramName();
    StartPathParameters();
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

}  // namespace tq
