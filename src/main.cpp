// The program on a real terminal: the workstation description (or plain
// DOS), the DOS layer over the host file system, the simulated network the
// description defines, and the terminal console.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/escape.h"
#include "core/platform.h"
#include "dos/host_dos.h"
#include "dos/workstation.h"
#include "driver/entry.h"
#include "sim/network_setup.h"
#include "terminal/curses_console.h"

int main(int argc, char** argv) {
  // A closed output is a failed write, reported where it happens, not a
  // sudden death (child programs start with every signal at its default).
  std::signal(SIGPIPE, SIG_IGN);
  tq::sim::NetworkSetup network;
  tq::Workstation ws;
  try {
    ws = tq::WorkstationFromEnvironment({&network});
  } catch (const tq::WorkstationError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  tq::HostDos dos;
  tq::ApplyWorkstation(ws, dos);
  network.Connect(dos);

  tq::Platform platform;
  platform.dos = &dos;
  platform.shell = network.Shell();
  for (int i = 1; i < argc; ++i) platform.args.emplace_back(argv[i]);

  int code = 1;
  std::string finalScreen;
  try {
    tq::CursesConsole console;
    platform.console = &console;
    code = tq::RunProgram(platform);
    console.Shutdown();
    finalScreen = console.FinalScreenText();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "DIZERUZA: %s\n", tq::EscapeControlChars(e.what()).c_str());
    return 1;
  }
  // What the program left on the screen stays readable after it ends. When
  // the output is gone that copy is lost, but the exit code still tells.
  if (std::fputs(finalScreen.c_str(), stdout) == EOF || std::fflush(stdout) != 0)
    std::fprintf(stderr, "DIZERUZA: the final screen could not be written: %s\n",
                 std::strerror(errno));
  return code;
}
