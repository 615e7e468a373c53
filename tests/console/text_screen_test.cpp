#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace tq {
namespace {

// The characters of a screen row between two columns.
std::string Cols(const TextScreen& s, int row, int from, int to) {
  return s.RowText(row).substr(from - 1, to - from + 1);
}

// Rows 1 to 24 full of 'x' in 07h, so that any cell a window operation
// touches outside its window shows.
TextScreen Filled() {
  TextScreen s;
  for (int i = 1; i < TextScreen::Rows; ++i) s.Write(std::string(TextScreen::Cols, 'x'));
  return s;
}

TEST(TextScreen, WindowCoordinatesAreRelativeToTheWindow) {
  TextScreen s;
  s.Window(10, 5, 30, 10);
  EXPECT_EQ(s.CursorCol(), 10);  // the window's top left
  EXPECT_EQ(s.CursorRow(), 5);
  s.GotoXY(3, 2);
  s.Write("AB");
  EXPECT_EQ(s.At(12, 6).ch, 'A');
  EXPECT_EQ(s.At(13, 6).ch, 'B');
  EXPECT_EQ(s.WhereX(), 5);
  EXPECT_EQ(s.WhereY(), 2);
  EXPECT_EQ(s.CursorCol(), 14);

  // Outside the window, in either direction: the cursor stays.
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {22, 1}, {1, 7}, {22, 6}}) {
    s.GotoXY(x, y);
    EXPECT_EQ(s.WhereX(), 5) << x << "," << y;
    EXPECT_EQ(s.WhereY(), 2) << x << "," << y;
  }
  s.GotoXY(21, 6);  // the bottom right corner is inside
  EXPECT_EQ(s.CursorCol(), 30);
  EXPECT_EQ(s.CursorRow(), 10);

  // An impossible window is ignored.
  s.Window(5, 5, 4, 10);
  s.Window(1, 1, 81, 25);
  EXPECT_EQ(s.WindowLeft(), 10);
  EXPECT_EQ(s.WindowRight(), 30);
}

TEST(TextScreen, ClearingTouchesOnlyTheWindow) {
  TextScreen s = Filled();
  s.Window(3, 2, 6, 4);
  s.SetTextAttr(0x17);
  s.ClrScr();
  EXPECT_EQ(Cols(s, 1, 1, 8), "xxxxxxxx");
  for (int row = 2; row <= 4; ++row) EXPECT_EQ(Cols(s, row, 1, 8), "xx    xx") << row;
  EXPECT_EQ(Cols(s, 5, 1, 8), "xxxxxxxx");
  EXPECT_EQ(s.At(3, 2).attr, 0x17);
  EXPECT_EQ(s.At(2, 2).attr, 0x07);
  EXPECT_EQ(s.CursorCol(), 3);
  EXPECT_EQ(s.CursorRow(), 2);

  // ClrEol: from the cursor to the window's right edge, not beyond.
  s = Filled();
  s.Window(3, 2, 6, 4);
  s.GotoXY(2, 3);  // screen column 4, row 4
  s.ClrEol();
  EXPECT_EQ(Cols(s, 4, 1, 8), "xxx   xx");
  EXPECT_EQ(Cols(s, 3, 1, 8), "xxxxxxxx");
  EXPECT_EQ(s.WhereX(), 2);  // the cursor does not move
}

TEST(TextScreen, TextWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  TextScreen s = Filled();
  s.Window(3, 2, 6, 4);  // 4 columns, 3 rows
  s.ClrScr();
  s.Write("abcdefghij");
  EXPECT_EQ(Cols(s, 2, 1, 8), "xxabcdxx");
  EXPECT_EQ(Cols(s, 3, 1, 8), "xxefghxx");
  EXPECT_EQ(Cols(s, 4, 1, 8), "xxij  xx");
  EXPECT_EQ(s.WhereX(), 3);
  EXPECT_EQ(s.WhereY(), 3);

  // Filling the bottom row's last cell scrolls at once; the new line takes
  // the current attribute, the rows around the window stay.
  s.SetTextAttr(0x1F);
  s.Write("kl");
  EXPECT_EQ(Cols(s, 1, 1, 8), "xxxxxxxx");
  EXPECT_EQ(Cols(s, 2, 1, 8), "xxefghxx");
  EXPECT_EQ(Cols(s, 3, 1, 8), "xxijklxx");
  EXPECT_EQ(Cols(s, 4, 1, 8), "xx    xx");
  EXPECT_EQ(Cols(s, 5, 1, 8), "xxxxxxxx");
  EXPECT_EQ(s.At(3, 4).attr, 0x1F);
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.WhereY(), 3);

  // A line feed on the bottom row scrolls as well.
  s.Write("\r\nm");
  EXPECT_EQ(Cols(s, 2, 3, 6), "ijkl");
  EXPECT_EQ(Cols(s, 3, 3, 6), "    ");
  EXPECT_EQ(Cols(s, 4, 3, 6), "m   ");
}

TEST(TextScreen, ControlCharacters) {
  TextScreen s;
  int bells = 0;
  s.SetBell([&] { ++bells; });
  s.Window(5, 1, 20, 5);
  s.Write("abc\rX");  // CR: back to the window's first column
  EXPECT_EQ(Cols(s, 1, 5, 7), "Xbc");
  s.Write("\nY");  // LF: down one row, same column
  EXPECT_EQ(s.At(6, 1).ch, 'b');
  EXPECT_EQ(s.At(6, 2).ch, 'Y');
  s.Write("\b\bZ");  // BS: left without erasing, never past the window edge
  EXPECT_EQ(s.At(5, 2).ch, 'Z');
  EXPECT_EQ(s.At(6, 2).ch, 'Y');
  s.Write("\r\b\bW");
  EXPECT_EQ(s.At(5, 2).ch, 'W');
  s.Write("\a\a");  // BEL: rings, stores nothing, does not move
  EXPECT_EQ(bells, 2);
  EXPECT_EQ(s.WhereX(), 2);
  EXPECT_EQ(s.At(6, 2).ch, 'Y');
  s.Write(std::string("\x01\xCD", 2));  // other bytes are characters
  EXPECT_EQ(s.At(6, 2).ch, 0x01);
  EXPECT_EQ(s.At(7, 2).ch, 0xCD);
}

TEST(TextScreen, EveryVisibleChangeMovesTheVersion) {
  TextScreen s;
  const std::pair<const char*, void (*)(TextScreen&)> changes[] = {
      {"Write", [](TextScreen& t) { t.Write("a"); }},
      {"ClrScr", [](TextScreen& t) { t.ClrScr(); }},
      {"ClrEol", [](TextScreen& t) { t.ClrEol(); }},
      {"GotoXY", [](TextScreen& t) { t.GotoXY(5, 5); }},
      {"Window", [](TextScreen& t) { t.Window(2, 2, 10, 10); }},
  };
  for (const auto& [name, change] : changes) {
    const uint64_t before = s.Version();
    change(s);
    EXPECT_GT(s.Version(), before) << name;
  }
}

TEST(Cp437, BoxCharactersAndOthersAsUnicode) {
  // The single and the double frame set: horizontal, vertical, corners, tees.
  EXPECT_EQ(Cp437ToUtf8("\xC4\xB3\xDA\xBF\xC0\xD9\xC3\xB4"), "─│┌┐└┘├┤");
  EXPECT_EQ(Cp437ToUtf8("\xCD\xBA\xC9\xBB\xC8\xBC\xCC\xB9"), "═║╔╗╚╝╠╣");
  EXPECT_EQ(Cp437ToUtf8("\xC2\xC1\xC5\xCB\xCA\xCE"), "┬┴┼╦╩╬");
  EXPECT_EQ(Cp437ToUtf8("\xB0\xB1\xB2\xDB"), "░▒▓█");
  EXPECT_EQ(Cp437ToUtf8("Ab 1~"), "Ab 1~");
  EXPECT_EQ(Cp437ToUtf8("\x82\x9A\xE1\xF8\x7F\x01"), "éÜß°⌂☺");
  EXPECT_EQ(Cp437ToUtf8(std::string("\0\xFF", 2)), " \u00A0");
}

}  // namespace
}  // namespace tq
