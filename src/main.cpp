// The program on a real terminal: the workstation it was started on (its
// description, or plain DOS; a parent program's session when it runs as a
// child), the DOS layer over the host file system with the simulated network
// the description defines, and the terminal console, which also shows what
// child programs write.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "console/child_output.h"
#include "core/escape.h"
#include "core/platform.h"
#include "driver/entry.h"
#include "sim/workstation_run.h"
#include "terminal/curses_console.h"
#include "tools/version.h"

namespace {

// The line shown when the program has been asked to stop while a child
// runs: the child (MHSUSER) is let finish its write first.
std::string StopWaitLine(std::string_view program) {
  const std::string_view name = program.substr(0, program.find('.'));
  return "\r\nWaiting for " + tq::EscapeControlChars(name) + " to finish before ending...\r\n";
}

// Child output goes to the console while it is there, and so does the
// notice that the program waits for a child before it ends.
class ChildOutputOnConsole {
 public:
  ChildOutputOnConsole(tq::HostDos& dos, tq::Console& console) : dos_(dos) {
    dos_.SetChildOutput([&console](std::string_view bytes) { tq::ShowChildOutput(console, bytes); });
    dos_.SetChildStopNotice(
        [&console](std::string_view program) { tq::ShowChildOutput(console, StopWaitLine(program)); });
  }
  ~ChildOutputOnConsole() {
    dos_.SetChildOutput(nullptr);
    dos_.SetChildStopNotice(nullptr);
  }

 private:
  tq::HostDos& dos_;
};

constexpr char Help[] =
    "usage: dizeruza [SERVER]\n"
    "       dizeruza --help | --version\n"
    "Gives the product's users and groups their MHS short names and its users MHS\n"
    "access, and registers them with MHS: a full screen of at least 80x25 on a\n"
    "terminal (standard input and output), on the workstation of NWSIM_WORKSTATION.\n"
    "  SERVER  an entry of XSERVERS.TXT in the product directory: the program works\n"
    "          on that entry's product directory\n"
    "exit codes: 0 saved, 1 a fatal or run-time error, a faulty workstation\n"
    "description or no usable terminal, 100 a server list's format error,\n"
    "128+n ended by signal n\n";

}  // namespace

int main(int argc, char** argv) {
  // A closed output is a failed write, reported where it happens, not a
  // sudden death (child programs start with every signal at its default).
  std::signal(SIGPIPE, SIG_IGN);
  // Asked for alone, before a terminal or a workstation is needed; any other
  // argument is the server's name.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    const bool help = std::strcmp(argv[1], "--help") == 0;
    std::fputs(help ? Help : "dizeruza (DIZERUZA) " TQ_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  // Keys come from standard input and the screen goes to standard output:
  // a file, a pipe or a job runner there would get escape sequences and
  // give none of the keys, so such a start is refused before anything.
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "DIZERUZA: needs a terminal: standard input and output must be a terminal\n");
    return 1;
  }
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
  std::string finalScreen, report;
  try {
    tq::CursesConsole console;
    ChildOutputOnConsole output(run->Dos(), console);
    platform.console = &console;
    code = tq::RunProgram(platform);
    console.Shutdown();
    finalScreen = console.FinalScreenText();
    report = tq::SaveReport();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "DIZERUZA: %s\n", tq::EscapeControlChars(e.what()).c_str());
    code = 1;
  }
  // What the program left on the screen stays readable after it ends, and
  // after a save what it changed. When the output is gone that copy is
  // lost, but the exit code still tells.
  if (std::fputs(finalScreen.c_str(), stdout) == EOF || std::fputs(report.c_str(), stdout) == EOF ||
      std::fflush(stdout) != 0)
    std::fprintf(stderr, "DIZERUZA: the final screen could not be written: %s\n",
                 std::strerror(errno));
  // A program started as a child gives its parent back what it changed.
  std::string fault = run->EndSession();
  if (!fault.empty()) std::fprintf(stderr, "nwsim: %s\n", tq::EscapeControlChars(fault).c_str());
  return code;
}
