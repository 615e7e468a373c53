// The screen writer against a model of an xterm: whatever the screen went
// through (cells changed, rows scrolled up and down, a terminal larger than
// the screen, a forgotten terminal), the terminal then shows the screen's
// cells in their colours with the cursor in its place, and a typed
// character or a cursor move costs a few bytes.
#include "terminal/screen_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/terminal_model.h"

namespace tq {
namespace {

constexpr int Cols = TextScreen::Cols, Rows = TextScreen::Rows;
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Csi(const std::string& s) { return "\033[" + s; }

TerminalSequences Xterm(int colours, int cols, int rows) {
  TerminalSequences t;
  t.cursorAddress = [](int r, int c) { return Csi(std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H"); };
  t.columnAddress = [](int c) { return Csi(std::to_string(c + 1) + "G"); };
  t.rowAddress = [](int r) { return Csi(std::to_string(r + 1) + "d"); };
  t.carriageReturn = "\r";
  t.scrollRegion = [](int a, int b) { return Csi(std::to_string(a + 1) + ";" + std::to_string(b + 1) + "r"); };
  t.scrollForward = "\n";
  t.scrollReverse = "\033M";
  t.clearScreen = Csi("H") + Csi("2J");
  t.attributesOff = "\033(B" + Csi("m");
  t.bold = Csi("1m");
  t.reverse = Csi("7m");
  t.originalColours = Csi("39;49m");
  if (colours > 0) {
    t.foreground = [](int n) { return Csi(n < 8 ? "3" + std::to_string(n) + "m" : "9" + std::to_string(n - 8) + "m"); };
    t.background = [](int n) { return Csi(n < 8 ? "4" + std::to_string(n) + "m" : "10" + std::to_string(n - 8) + "m"); };
  }
  t.colours = colours;
  t.cols = cols;
  t.rows = rows;
  return t;
}

// What the model must show for a cell.
bench::ModelCell Expected(const Cell& c, int colours) {
  bench::ModelCell m;
  m.ch = Cp437ToUnicode(c.ch);
  const int fg = c.attr & 0x0F, bg = (c.attr >> 4) & 7;
  if (colours == 16) {
    m.fg = static_cast<int16_t>(kAnsi[fg & 7] + (fg & 8));
    m.bg = static_cast<int16_t>(kAnsi[bg]);
  } else if (colours == 8) {
    m.fg = static_cast<int16_t>(kAnsi[fg & 7]);
    m.bg = static_cast<int16_t>(kAnsi[bg]);
    m.flags = (fg & 8) ? 1 : 0;
  } else {
    m.flags = static_cast<uint8_t>(((fg & 8) ? 1 : 0) | (bg == 7 ? 16 : 0));
  }
  return m;
}

struct Rig {
  Rig(int colours, int termCols, int termRows)
      : colours(colours), writer(Xterm(colours, termCols, termRows)), model(termCols, termRows),
        cells(static_cast<std::size_t>(Cols * Rows), Cell{' ', 0x17}) {}
  Cell& At(int c, int r) { return cells[static_cast<std::size_t>((r - 1) * Cols + c - 1)]; }
  // Draws, feeds the model, and checks it; the bytes sent.
  std::size_t Draw(int col, int row) {
    const std::string bytes = writer.Update(cells, col, row);
    model.Feed(bytes);
    for (int r = 1; r <= Rows; ++r)
      for (int c = 1; c <= Cols; ++c)
        if (!(model.View().At(c, r) == Expected(At(c, r), colours))) {
          ADD_FAILURE() << "cell " << c << "," << r << " differs";
          return bytes.size();
        }
    EXPECT_EQ(model.View().cursorCol, col);
    EXPECT_EQ(model.View().cursorRow, row);
    EXPECT_EQ(model.Unknown(), 0u);
    return bytes.size();
  }
  int colours;
  ScreenWriter writer;
  bench::TerminalModel model;
  std::vector<Cell> cells;
};

TEST(ScreenWriter, TheTerminalShowsTheScreenWhateverItWentThrough) {
  for (int colours : {16, 8, 0}) {
    for (auto [tc, tr] : {std::pair{80, 25}, std::pair{100, 30}}) {
      SCOPED_TRACE(std::to_string(colours) + " colours, terminal " + std::to_string(tc) + "x" + std::to_string(tr));
      Rig rig(colours, tc, tr);
      uint32_t seed = 77;
      auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % n);
      };
      const uint8_t attrs[] = {0x17, 0x1F, 0x70, 0x07, 0x4E, 0x8F};
      for (int step = 0; step < 300; ++step) {
        switch (next(6)) {
          case 0:  // cells here and there
            for (int i = next(40); i >= 0; --i)
              rig.At(1 + next(Cols), 1 + next(Rows)) = Cell{static_cast<uint8_t>(next(256)), attrs[next(6)]};
            break;
          case 1:
          case 2: {  // rows of a region move up (a list or the output scrolls), or down
            const int top = 1 + next(Rows - 2), bottom = top + 1 + next(Rows - top), k = 1 + next(3);
            const bool up = next(2) == 0;
            std::vector<Cell> old = rig.cells;
            for (int r = top; r <= bottom; ++r) {
              const int from = up ? r + k : r - k;
              for (int c = 1; c <= Cols; ++c)
                rig.At(c, r) = from >= top && from <= bottom ? old[static_cast<std::size_t>((from - 1) * Cols + c - 1)]
                                                             : Cell{' ', attrs[next(6)]};
            }
            break;
          }
          case 3:  // a row written anew
            for (int c = 1, r = 1 + next(Rows); c <= Cols; ++c)
              rig.At(c, r) = Cell{static_cast<uint8_t>('A' + next(26)), attrs[next(3)]};
            break;
          case 4:
            if (next(10) == 0) rig.writer.Forget();  // another program wrote to the terminal
            break;
          default:
            break;
        }
        rig.Draw(1 + next(Cols), 1 + next(Rows));
        if (HasFailure()) return;
      }
    }
  }
}

TEST(ScreenWriter, AKeyCostsAFewBytes) {
  Rig rig(16, 80, 25);
  for (int c = 1; c <= Cols; ++c) rig.At(c, 1) = Cell{0xCD, 0x1F};
  for (int r = 6; r <= 19; ++r) rig.At(42, r) = Cell{'A', 0x1F};
  rig.Draw(43, 6);
  // A typed character where the cursor stands: its colours and itself.
  rig.At(43, 6) = Cell{'B', 0x1F};
  EXPECT_LE(rig.Draw(44, 6), 1u + 5);
  // The cursor one row down: one move.
  EXPECT_LE(rig.Draw(44, 7), 5u);
  // Rows 6 to 19 scroll up by one with a new bottom row: a scroll and one
  // row, not fourteen.
  for (int r = 6; r < 19; ++r)
    for (int c = 1; c <= Cols; ++c) rig.At(c, r) = rig.At(c, r + 1);
  for (int c = 2; c < Cols; ++c) rig.At(c, 19) = Cell{static_cast<uint8_t>('a' + c % 26), 0x17};
  EXPECT_LE(rig.Draw(44, 19), 30u + 78 + 10);
}

}  // namespace
}  // namespace tq
