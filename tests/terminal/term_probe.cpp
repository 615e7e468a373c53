// A test-only program: shows a framed screen in the program's colours on
// the real terminal and the last keys received as hex, so that a script can
// look at it through tmux. F1 pauses for ten seconds (a stop request must
// still end it); F3 makes a real access fault. It ends only by a signal; it then runs its exit chain
// (whose one hook writes "hook ran" to the file named after the pid file),
// restores the terminal, prints the final screen and exits with the
// signal's exit code.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "console/console.h"
#include "core/program.h"
#include "terminal/curses_console.h"

namespace {

using tq::TextScreen;

void At(TextScreen& s, int x, int y, uint8_t attr, std::string_view text) {
  s.SetTextAttr(attr);
  s.GotoXY(x, y);
  s.Write(text);
}

void DrawProbe(TextScreen& s) {
  s.SetTextAttr(0x17);
  s.ClrScr();
  const std::string horizontal(78, '\xCD');
  At(s, 1, 1, 0x1F, "\xC9" + horizontal + "\xBB");
  for (int y = 2; y <= 23; ++y) {
    At(s, 1, y, 0x1F, "\xBA");
    At(s, 80, y, 0x1F, "\xBA");
  }
  At(s, 1, 24, 0x1F, "\xC8" + horizontal + "\xBC");
  At(s, 1, 5, 0x1F, "\xCC" + horizontal + "\xB9");
  At(s, 25, 2, 0x1F, " DIZERUZA terminal probe ");
  At(s, 3, 3, 0x70, " F10 ");
  At(s, 8, 3, 0x17, "  Save and continue");
  At(s, 3, 7, 0x17, "Single: \xDA\xC4\xC2\xC4\xBF \xB3 \xC0\xC4\xC1\xC4\xD9");
  s.SetTextAttr(0x07);
  s.GotoXY(1, 25);
  s.ClrEol();
  At(s, 2, 25, 0x07, "grey on black");
  At(s, 20, 25, 0x0F, "white on black");
}

void ShowKeys(TextScreen& s, const std::string& hex) {
  s.SetTextAttr(0x17);
  s.GotoXY(3, 6);
  s.ClrEol();
  At(s, 80, 6, 0x1F, "\xBA");
  At(s, 3, 6, 0x17, "Keys:");
  At(s, 9, 6, 0x1F, hex);
  s.GotoXY(9 + static_cast<int>(hex.size()), 6);
}

}  // namespace

int main(int argc, char** argv) {
  tq::ResetProgramEnd();
  int exitCode = 0;
  tq::CursesConsole con;
  TextScreen& s = con.Screen();
  try {
    DrawProbe(s);
    ShowKeys(s, "");
    con.Refresh();
    if (argc > 1) std::ofstream(argv[1]) << getpid() << '\n';
    if (argc > 2) {
      const std::string hookFile = argv[2];
      tq::InstallExitHook("probe", [hookFile] { std::ofstream(hookFile) << "hook ran\n"; });
    }
    std::string hex;
    auto log = [&](uint8_t ch) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02X ", ch);
      hex += buf;
      if (hex.size() > 60) hex.erase(0, hex.size() - 60);
      ShowKeys(s, hex);
    };
    for (;;) {
      const uint8_t ch = con.ReadChar();
      log(ch);
      if (ch != 0) continue;
      const uint8_t scanCode = con.ReadChar();
      log(scanCode);
      if (scanCode == tq::scan::F1 + 2) {
        // F3: a real fault of the processor, an access to an unmapped page
        // (not address 0, which the undefined-behaviour checks catch first).
        volatile std::uintptr_t address = 16;
        *reinterpret_cast<volatile int*>(address) = 1;
      }
      if (scanCode == tq::scan::F1) {
        At(s, 3, 8, 0x1F, "Sleeping");
        con.Delay(10000);
        At(s, 3, 8, 0x17, "        ");
      }
    }
  } catch (const tq::ProgramExit& e) {
    exitCode = e.exitCode;
  }
  tq::RunExitChain();
  con.Shutdown();
  std::fputs(con.FinalScreenText().c_str(), stdout);
  return exitCode;
}
