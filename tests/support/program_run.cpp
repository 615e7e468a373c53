/*
 * Builds the product directory in a temporary tree and starts the program through its entry point;
 * tree and console belong to the object, so a second Run goes on with what the first left.
 */
#include "support/program_run.h"

#include "console/child_output.h"
#include "driver/entry.h"

namespace tq {

ProgramRun::ProgramRun() {
  tree_.MakeDir("TESSIMAL");
  HostDos& dos = tree_.Dos();
  dos.SetProgramPath("C:\\TESSIMAL\\DIZERUZA.EXE");
  dos.SetCurrentDirectoryOf('C', "\\TESSIMAL");
  // The callback keeps this, so the object must stay where it was built.
  dos.SetChildOutput([this](std::string_view bytes) { ShowChildOutput(console_, bytes); });
}

void ProgramRun::Product(std::string_view name, std::string_view content, mode_t mode) {
  tree_.Write("TESSIMAL/" + std::string(name), content, mode);
}

int ProgramRun::Run(std::vector<std::string> args) {
  Platform p;
  p.console = &console_;
  p.dos = &tree_.Dos();
  p.shell = shell_;
  p.args = std::move(args);
  return RunProgram(p);
}

std::string ProgramRun::Row(int row) const {
  return Cp437ToUtf8(console_.Screen().RowText(row));
}

}  // namespace tq
