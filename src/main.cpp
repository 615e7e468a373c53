// The program on a real terminal: the workstation it was started on (its
// description, or plain DOS; a parent program's session when it runs as a
// child), the DOS layer over the host file system with the simulated network
// the description defines, and the terminal console, which also shows what
// child programs write.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/child_output.h"
#include "core/platform.h"
#include "driver/entry.h"
#include "sim/workstation_run.h"
#include "terminal/curses_console.h"

namespace {

// Child output goes to the console while it is there.
class ChildOutputOnConsole {
 public:
  ChildOutputOnConsole(tq::HostDos& dos, tq::Console& console) : dos_(dos) {
    dos_.SetChildOutput([&console](std::string_view bytes) { tq::ShowChildOutput(console, bytes); });
  }
  ~ChildOutputOnConsole() { dos_.SetChildOutput(nullptr); }

 private:
  tq::HostDos& dos_;
};

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<tq::sim::WorkstationRun> run;
  try {
    run = tq::sim::AdoptWorkstation();
  } catch (const tq::WorkstationError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  tq::Platform platform;
  platform.dos = &run->Dos();
  platform.shell = run->Shell();
  for (int i = 1; i < argc; ++i) platform.args.emplace_back(argv[i]);

  int code = 1;
  std::string finalScreen;
  try {
    tq::CursesConsole console;
    ChildOutputOnConsole output(run->Dos(), console);
    platform.console = &console;
    code = tq::RunProgram(platform);
    console.Shutdown();
    finalScreen = console.FinalScreenText();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "DIZERUZA: %s\n", e.what());
    return 1;
  }
  // What the program left on the screen stays readable after it ends.
  std::fputs(finalScreen.c_str(), stdout);
  // A program started as a child gives its parent back what it changed.
  std::string fault = run->EndSession();
  if (!fault.empty()) std::fprintf(stderr, "nwsim: %s\n", fault.c_str());
  return code;
}
