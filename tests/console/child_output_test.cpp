#include "console/child_output.h"

#include <gtest/gtest.h>

#include <string>

#include "console/memory_console.h"

namespace tq {
namespace {

std::string Cols(const TextScreen& s, int row, int from, int to) {
  return s.RowText(row).substr(from - 1, to - from + 1);
}

TEST(ChildOutput, ActsOnLineControlsAndEscapesTheOtherControlCharacters) {
  struct Case {
    std::string bytes, row1;
  } cases[] = {
      {"abc\rX", "Xbc"},                      // CR back to the window's first column
      {"abc\b\bZ", "aZc"},                    // BS one column back
      {"a\tb", "a       b"},                  // TAB to the next multiple of 8
      {"1234567\t8", "1234567 8"},
      {"a\x1b[31mb", "a\\x1B[31mb"},          // ESC, NUL and DEL never reach the screen raw
      {std::string("n\0l", 3), "n\\x00l"},
      {"d\x7f", "d\\x7F"},
      {"\xc4\xb3", "\xc4\xb3"},               // the code page's own characters stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row1);
    MemoryConsole console;
    ShowChildOutput(console, c.bytes);
    EXPECT_EQ(Cols(console.Screen(), 1, 1, static_cast<int>(c.row1.size())), c.row1);
  }
}

TEST(ChildOutput, LinesStartAtTheWindowsLeftAndScrollItAtItsBottom) {
  MemoryConsole console;
  TextScreen& s = console.Screen();
  s.Window(11, 5, 40, 6);
  s.SetTextAttr(0x1E);
  ShowChildOutput(console, "one\ntwo\nthree\a\n");
  EXPECT_EQ(Cols(s, 5, 11, 15), "three");  // "one" scrolled out of the window
  EXPECT_EQ(Cols(s, 4, 11, 15), "     ");  // and nothing above it changed
  EXPECT_EQ(s.At(11, 5).attr, 0x1E);
  EXPECT_EQ(s.CursorCol(), 11);
  EXPECT_EQ(s.CursorRow(), 6);
  EXPECT_EQ(console.Bells(), 1u);
}

}  // namespace
}  // namespace tq
