// A child program's output on the console.
#include "console/child_output.h"

#include <string>

#include "console/console.h"
#include "core/escape.h"

namespace tq {

void ShowChildOutput(Console& console, std::string_view bytes) {
  TextScreen& screen = console.Screen();
  std::string run;  // printable bytes not yet written
  auto flush = [&] {
    screen.Write(run);
    run.clear();
  };
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      run.push_back(c);
      continue;
    }
    // The pending text must go out before the control byte is handled, or the order would change
    // and WhereX below would be stale.
    flush();
    switch (b) {
      case '\n':
        screen.Write("\r\n");
        break;
      case '\r':
      case 0x08:
      case 0x07:
        screen.Write(std::string_view(&c, 1));
        break;
      case '\t':
        // WhereX is 1-based within the window: at column 1 this writes 8 blanks and ends at column
        // 9, at column 8 it writes one.
        screen.Write(std::string(8 - (screen.WhereX() - 1) % 8, ' '));
        break;
      default:
        screen.Write(Shown(std::string_view(&c, 1)));
    }
  }
  flush();
  console.Refresh();
}

}  // namespace tq
