// The screen writer against a model of a terminal: whatever the screen went
// through (cells changed, rows scrolled up and down, a terminal larger than
// the screen, a forgotten terminal), the terminal then shows the screen's
// cells in their colours with the cursor in its place, on xterm and on the
// other common terminals as their terminfo descriptions have them (with
// padding, without scroll regions, column addresses, reverse scrolling,
// back-colour erase or the newline glitch); and a typed character or a
// cursor move costs a few bytes.
#include "terminal/screen_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bench/terminal_model.h"
#include "terminal/terminal_caps.h"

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
  t.cursorLeft = "\b";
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
  Rig(int colours, int termCols, int termRows) : Rig(Xterm(colours, termCols, termRows), colours, true, true) {}
  // The writer on sequences t; the model a terminal of that many colours,
  // with or without back-colour erase and the newline glitch.
  Rig(const TerminalSequences& t, int colours, bool bce, bool xenl)
      : colours(colours), writer(t), model(t.cols, t.rows),
        cells(static_cast<std::size_t>(Cols * Rows), Cell{' ', 0x17}) {
    model.SetBackColourErase(bce);
    model.SetEatNewlineGlitch(xenl);
    // A terminal that wraps at once cannot be given its bottom right cell.
    lastCellUnwritable = !xenl;
  }
  Cell& At(int c, int r) { return cells[static_cast<std::size_t>((r - 1) * Cols + c - 1)]; }
  // Draws, feeds the model, and checks it; the bytes sent.
  std::size_t Draw(int col, int row) {
    const std::string bytes = writer.Update(cells, col, row);
    last = bytes;
    model.Feed(bytes);
    for (int r = 1; r <= Rows; ++r)
      for (int c = 1; c <= Cols; ++c) {
        if (lastCellUnwritable && c == model.View().cols && r == model.View().rows) continue;
        if (!(model.View().At(c, r) == Expected(At(c, r), colours))) {
          ADD_FAILURE() << "cell " << c << "," << r << " differs: shows U+" << std::hex
                        << static_cast<unsigned>(model.View().At(c, r).ch) << std::dec << " in row \""
                        << model.View().RowText(r) << "\"";
          return bytes.size();
        }
      }
    // Beyond the screen, a larger terminal shows grey on black blanks.
    for (int r = 1; r <= model.View().rows; ++r)
      for (int c = r <= Rows ? Cols + 1 : 1; c <= model.View().cols; ++c)
        if (!(lastCellUnwritable && c == model.View().cols && r == model.View().rows) &&
            !(model.View().At(c, r) == Expected(Cell{' ', 0x07}, colours))) {
          ADD_FAILURE() << "cell " << c << "," << r << " beyond the screen differs";
          return bytes.size();
        }
    EXPECT_EQ(model.View().cursorCol, col);
    EXPECT_EQ(model.View().cursorRow, row);
    EXPECT_EQ(model.Unknown(), 0u);
    return bytes.size();
  }
  int colours;
  std::string last;  // the bytes of the last update
  bool lastCellUnwritable = false;
  ScreenWriter writer;
  bench::TerminalModel model;
  std::vector<Cell> cells;
};

// Random changes, scrolls and forgotten terminals; the model checked after
// every update.
void RandomWalk(Rig& rig) {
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
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ScreenWriter, TheTerminalShowsTheScreenWhateverItWentThrough) {
  for (int colours : {16, 8, 0}) {
    for (auto [tc, tr] : {std::pair{80, 25}, std::pair{100, 30}}) {
      SCOPED_TRACE(std::to_string(colours) + " colours, terminal " + std::to_string(tc) + "x" + std::to_string(tr));
      Rig rig(colours, tc, tr);
      RandomWalk(rig);
      if (HasFailure()) return;
    }
  }
}

// The terminals a supervisor is likely to sit at, from the descriptions
// installed here (ncurses-base), and how each behaves: its colours, whether
// it erases in the colours in force, whether it wraps only with the
// character after the last column.
struct CommonTerminal {
  const char* name;
  int colours;
  bool bce, xenl;
};
const CommonTerminal kCommonTerminals[] = {
    {"xterm-256color", 16, true, true}, {"screen", 8, false, true}, {"tmux-256color", 16, false, true},
    {"linux", 8, true, true},           {"vt100", 0, false, true},  {"vt102", 0, false, true},
    {"vt220", 0, false, true},          {"ansi", 8, false, false},  {"rxvt", 8, true, true},
};

TEST(ScreenWriter, EveryCommonTerminalShowsTheScreen) {
  for (const CommonTerminal& term : kCommonTerminals) {
    std::optional<TerminalSequences> t = SequencesForTerminal(term.name, true);
    ASSERT_TRUE(t) << "no terminfo description of " << term.name;
    for (auto [tc, tr] : {std::pair{80, 25}, std::pair{100, 30}}) {
      SCOPED_TRACE(std::string(term.name) + ", terminal " + std::to_string(tc) + "x" + std::to_string(tr));
      t->cols = tc;
      t->rows = tr;
      Rig rig(*t, term.colours, term.bce, term.xenl);
      RandomWalk(rig);
      if (HasFailure()) return;
    }
  }
}

TEST(ScreenWriter, TheCommonTerminalsTakeEveryFallback) {
  // What the walk above goes through: sets without each of the optional
  // capabilities, and without colours.
  bool noRegion = false, noColumn = false, noReverse = false, noBce = false, noGlitch = false, mono = false;
  for (const CommonTerminal& term : kCommonTerminals) {
    std::optional<TerminalSequences> t = SequencesForTerminal(term.name, true);
    ASSERT_TRUE(t) << term.name;
    noRegion |= !t->scrollRegion;
    noColumn |= !t->columnAddress && !t->rowAddress;
    noReverse |= t->scrollReverse.empty();
    noBce |= !t->backColourErase;
    noGlitch |= !t->eatNewlineGlitch;
    mono |= t->colours == 0;
  }
  EXPECT_TRUE(noRegion && noColumn && noReverse && noBce && noGlitch && mono);
}

TEST(ScreenWriter, PaddingIsNotSentAsText) {
  const std::pair<std::string, std::string> cases[] = {
      {"\033[H\033[J$<50>", "\033[H\033[J"},
      {"\033[1m$<2>", "\033[1m"},
      {"a$<5*/>b$<1.5>c", "abc"},
      {"$<2/>", ""},
      {"cost $<x> $<> $< 5> $<5", "cost $<x> $<> $< 5> $<5"},  // not padding: kept
  };
  for (const auto& [cap, want] : cases) EXPECT_EQ(StripPadding(cap), want) << cap;
  // Nor through the parameters of a description that pads them.
  std::optional<TerminalSequences> vt100 = SequencesForTerminal("vt100", true);
  ASSERT_TRUE(vt100);
  EXPECT_EQ(vt100->cursorAddress(4, 9), "\033[5;10H");
  EXPECT_EQ(vt100->clearScreen, "\033[H\033[J");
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

// The list screen's rows: first and last name in 17h from columns 6 and
// 21, the short name and the access in 1Fh from columns 43 and 63.
void ListRows(Rig& rig, int first) {
  for (int r = 6; r <= 19; ++r) {
    for (int c = 2; c <= 79; ++c) rig.At(c, r) = Cell{' ', 0x17};
    const char n = static_cast<char>('A' + (first + r) % 26);
    auto put = [&](int col, const std::string& text, uint8_t attr) {
      for (std::size_t i = 0; i < text.size(); ++i)
        rig.At(col + static_cast<int>(i), r) = Cell{static_cast<uint8_t>(text[i]), attr};
    };
    put(6, std::string(9, n), 0x17);
    put(21, std::string(14, n), 0x17);
    put(43, std::string(6, n), 0x1F);
    put(63, r % 2 ? "Yes" : "No", 0x1F);
  }
}

TEST(ScreenWriter, TheListCostsFewBytes) {
  Rig rig(16, 80, 25);
  ListRows(rig, 0);
  rig.Draw(49, 6);  // after the first short name
  // Backspace: the last character blank again, the cursor one back: a
  // step left, the colour, the blank, a step left.
  rig.At(48, 6) = Cell{' ', 0x17};
  EXPECT_LE(rig.Draw(48, 6), 8u);
  // A page down: every row anew. The short names and the access all in
  // their one colour, after all the names in theirs: two colour changes
  // (an escape and "[", the colour, "m": 5 bytes each), not one per row
  // and colour.
  ListRows(rig, 14);
  rig.Draw(48, 6);
  std::size_t colourChanges = 0;
  for (std::size_t at = rig.last.find("7m"); at != std::string::npos; at = rig.last.find("7m", at + 1))
    ++colourChanges;
  EXPECT_LE(colourChanges, 2u) << rig.last;
}

}  // namespace
}  // namespace tq
