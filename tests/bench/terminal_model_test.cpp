// The benchmarks' terminal model: what the sequences curses sends to an
// xterm leave on the screen, and the bytes of what changed.
#include "bench/terminal_model.h"

#include <gtest/gtest.h>

namespace tq::bench {
namespace {

TEST(TerminalModel, CursorAddressingErasingAndRepeats) {
  TerminalModel m(80, 25);
  // Text at an address, a repeat of its last character, an erase of two
  // cells and of the rest of the line in the colours then current (bce).
  m.Feed("\033[3;5Habc\033[2b\033[44m\033[3;6H\033[2X\033[3;20H\033[K");
  const ScreenShot& s = m.View();
  EXPECT_EQ(s.RowText(3), "    a  cc");
  EXPECT_EQ(s.At(6, 3).bg, 4);
  EXPECT_EQ(s.At(5, 3).bg, -1);
  EXPECT_EQ(s.At(30, 3).bg, 4);
  EXPECT_EQ(s.cursorCol, 20);
  EXPECT_EQ(s.cursorRow, 3);
  EXPECT_EQ(m.Unknown(), 0u);
}

TEST(TerminalModel, ColoursWrapAndUtf8) {
  TerminalModel m(80, 25);
  m.Feed("\033[97m\033[44m\xe2\x95\x94\033[38;5;200m\033[48;5;17mx\033[39;49m\033(B\033[my");
  const ScreenShot& s = m.View();
  EXPECT_EQ(s.At(1, 1).ch, U'╔');
  EXPECT_EQ(s.At(1, 1).fg, 15);
  EXPECT_EQ(s.At(1, 1).bg, 4);
  EXPECT_EQ(s.At(2, 1).fg, 200);
  EXPECT_EQ(s.At(2, 1).bg, 17);
  EXPECT_EQ(s.At(3, 1), (ModelCell{U'y', -1, -1, 0}));
  // The last column leaves the cursor there until the next character.
  m.Feed("\033[1;80HZ");
  EXPECT_EQ(m.View().cursorCol, 80);
  EXPECT_EQ(m.View().cursorRow, 1);
  m.Feed("W");
  EXPECT_EQ(m.View().At(1, 2).ch, U'W');
  // DEC line drawing.
  m.Feed("\033[5;1H\033(0qx\033(Bq");
  EXPECT_EQ(m.View().RowText(5), "─│q");
  EXPECT_EQ(m.Unknown(), 0u);
  m.Feed("\033[5n\033Z");
  EXPECT_EQ(m.Unknown(), 2u);
}

TEST(TerminalModel, ScrollingRegions) {
  TerminalModel m(80, 25);
  for (int r = 1; r <= 25; ++r) m.Feed("\033[" + std::to_string(r) + ";1H" + std::to_string(r));
  // Rows 6 to 19 scroll up by one; 5 and 20 stay.
  m.Feed("\033[6;19r\033[19;1H\n\033[r");
  EXPECT_EQ(m.View().RowText(5), "5");
  EXPECT_EQ(m.View().RowText(6), "7");
  EXPECT_EQ(m.View().RowText(18), "19");
  EXPECT_EQ(m.View().RowText(19), "");
  EXPECT_EQ(m.View().RowText(20), "20");
  // And down again by one, with a reverse index at the top of the region.
  m.Feed("\033[6;19r\033[6;1H\033M\033[r");
  EXPECT_EQ(m.View().RowText(6), "");
  EXPECT_EQ(m.View().RowText(7), "7");
  // The whole screen: a line feed in the bottom row.
  m.Feed("\033[25;1H\n");
  EXPECT_EQ(m.View().RowText(1), "2");
  EXPECT_EQ(m.View().RowText(25), "");
}

TEST(TerminalModel, ChangedCellsAndWhatARepaintCosts) {
  TerminalModel m(80, 25);
  const ScreenShot before = m.Shot();
  m.Feed("\033[2;3H\033[37m\033[44mab\xe2\x95\x90\033[2;3H");
  const ScreenShot after = m.Shot();
  const CellChange c = ChangedCells(before, after);
  EXPECT_EQ(c.cells, 3u);
  EXPECT_EQ(c.bytes, 5u);  // a, b and a three-byte line
  EXPECT_EQ(CursorMoveBytes(after), std::string("\033[2;3H").size());
  // An address, the two colours and the attributes (the terminal's are not
  // known at first), the cells, the cursor back.
  EXPECT_EQ(RepaintBytes(before, after), 6u + 5 + 5 + 4 + 5 + 6);
}

}  // namespace
}  // namespace tq::bench
