#include "console/console.h"

namespace tq {

std::string Console::ReadLine(std::size_t maxLength) {
  std::string line;
  for (;;) {
    const uint8_t ch = ReadChar();
    if (ch == 0) {
      ReadChar();  // the scan code of an extended key: no meaning here
      continue;
    }
    if (ch == '\r') {
      screen_.Write("\r\n");
      return line;
    }
    if (ch == 0x08) {
      if (line.empty()) continue;
      line.pop_back();
      EraseLastEcho();
      continue;
    }
    // Control characters would only put garbage into the line.
    if (ch < 0x20 || ch == 0x7F) continue;
    if (line.size() >= maxLength) {
      screen_.Write("\a");  // full: the keyboard beeps, as DOS does
      continue;
    }
    line.push_back(static_cast<char>(ch));
    screen_.Write(std::string_view(reinterpret_cast<const char*>(&ch), 1));
  }
}

void Console::EraseLastEcho() {
  TextScreen& s = screen_;
  if (s.WhereX() > 1) {
    s.Write("\b \b");
    return;
  }
  // The echo wrapped onto this line: the character to erase is at the end
  // of the line above.
  if (s.WhereY() == 1) return;
  const int x = s.WindowRight() - s.WindowLeft() + 1;
  const int y = s.WhereY() - 1;
  s.GotoXY(x, y);
  s.Write(" ");  // wraps back to where we were
  s.GotoXY(x, y);
}

}  // namespace tq
