// The screen writer: cells compared with what the terminal shows, rows
// moved by scrolling, runs of changed cells written with the fewest moves
// and colour changes.
#include "terminal/screen_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tq {
namespace {

// DOS colour numbers 0-7 as the terminal's (ANSI) colours.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Without a UTF-8 locale the terminal cannot show the Unicode forms; lines
// and corners then become ASCII so that frames stay recognisable.
char AsciiFallback(char32_t u) {
  if (u < 0x80) return static_cast<char>(u);
  if (u == 0x2500) return '-';
  if (u == 0x2550) return '=';
  if (u == 0x2502 || u == 0x2551) return '|';
  if (u >= 0x2500 && u <= 0x257F) return '+';
  if (u >= 0x2580 && u <= 0x259F) return '#';
  if (u == 0x00A0) return ' ';
  return '?';
}

// Unchanged cells a run of changed ones takes in rather than moving the
// cursor over them: fewer bytes than an address.
constexpr int kGapTaken = 4;

}  // namespace

ScreenWriter::ScreenWriter(TerminalSequences sequences) : seq_(std::move(sequences)) {
  for (int a = 0; a < 256; ++a) pens_[static_cast<std::size_t>(a)] = MakePen(static_cast<uint8_t>(a));
  shown_.assign(static_cast<std::size_t>(TextScreen::Cols * TextScreen::Rows), Cell{});
  known_.assign(shown_.size(), false);
  Forget();
}

void ScreenWriter::Forget() {
  std::fill(known_.begin(), known_.end(), false);
  cleared_ = true;
  penKnown_ = false;
  cursorCol_ = cursorRow_ = 0;
}

void ScreenWriter::Resize(int cols, int rows) {
  seq_.cols = cols;
  seq_.rows = rows;
  Forget();
}

std::string ScreenWriter::Glyph(uint8_t ch) const {
  if (seq_.utf8) return Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&ch), 1));
  return std::string(1, AsciiFallback(Cp437ToUnicode(ch)));
}

ScreenWriter::Pen ScreenWriter::MakePen(uint8_t attr) const {
  Pen p;
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  if (seq_.colours == 16 && seq_.foreground && seq_.background) {
    p.fg = kAnsiColour[fg & 7] + (fg & 8);
    p.bg = kAnsiColour[bg];
  } else if (seq_.colours > 0 && seq_.foreground && seq_.background) {
    p.fg = kAnsiColour[fg & 7];
    p.bg = kAnsiColour[bg];
    p.bold = (fg & 8) != 0;
  } else {
    // What a monochrome adapter would show.
    p.reverse = bg == 7;
    p.bold = (fg & 8) != 0;
  }
  return p;
}

void ScreenWriter::SetPen(const Pen& want, std::string& out) {
  if (penKnown_ && pen_ == want) return;
  if (!penKnown_ || (pen_.bold && !want.bold) || (pen_.reverse && !want.reverse)) {
    out += seq_.attributesOff;
    pen_ = Pen{};
    penKnown_ = true;
  }
  if (want.bold && !pen_.bold) out += seq_.bold;
  if (want.reverse && !pen_.reverse) out += seq_.reverse;
  if (want.fg != pen_.fg && want.fg >= 0) out += seq_.foreground(want.fg);
  if (want.bg != pen_.bg && want.bg >= 0) out += seq_.background(want.bg);
  pen_ = want;
}

void ScreenWriter::MoveTo(int col, int row, std::string& out) {
  if (col == cursorCol_ && row == cursorRow_) return;
  // The shortest of the moves the terminal has.
  std::string move = seq_.cursorAddress(row - 1, col - 1);
  auto consider = [&](std::string other) {
    if (!other.empty() && other.size() < move.size()) move = std::move(other);
  };
  if (row == cursorRow_ && cursorCol_ != 0) {
    if (col == 1) consider(seq_.carriageReturn);
    if (col == cursorCol_ - 1) consider(seq_.cursorLeft);
    if (seq_.columnAddress) consider(seq_.columnAddress(col - 1));
  }
  if (col == cursorCol_ && cursorRow_ != 0 && seq_.rowAddress) consider(seq_.rowAddress(row - 1));
  out += move;
  cursorCol_ = col;
  cursorRow_ = row;
}

void ScreenWriter::Scroll(std::span<const Cell> cells, std::string& out) {
  constexpr int Rows = TextScreen::Rows, Cols = TextScreen::Cols;
  // Every distance below compares rows with rows: each row's digest, new
  // and shown, is made once, and two rows are compared cell by cell only
  // where the digests agree. A shown row with a cell not known matches none.
  static_assert(sizeof(Cell) == 2 && Cols * sizeof(Cell) % 8 == 0);
  auto digest = [](const Cell* row) {
    uint64_t h = 14695981039346656037ull;
    for (std::size_t at = 0; at < Cols * sizeof(Cell); at += 8) {
      uint64_t word;
      std::memcpy(&word, reinterpret_cast<const unsigned char*>(row) + at, 8);
      h = (h ^ word) * 1099511628211ull;
    }
    return h;
  };
  std::array<uint64_t, Rows + 1> newDigest{}, shownDigest{};
  std::array<bool, Rows + 1> shownKnown{};
  for (int r = 1; r <= Rows; ++r) {
    newDigest[r] = digest(&cells[Index(1, r)]);
    shownDigest[r] = digest(&shown_[Index(1, r)]);
    bool all = true;
    for (int c = 1; c <= Cols && all; ++c) all = known_[Index(c, r)];
    shownKnown[r] = all;
  }
  auto sameRow = [&](int newRow, int shownRow) {
    if (!shownKnown[shownRow] || newDigest[newRow] != shownDigest[shownRow]) return false;
    return std::memcmp(&cells[Index(1, newRow)], &shown_[Index(1, shownRow)], Cols * sizeof(Cell)) == 0;
  };
  std::array<bool, Rows + 1> rowChanged{};
  for (int r = 1; r <= Rows; ++r) rowChanged[r] = !sameRow(r, r);
  auto changed = [&](int r) { return rowChanged[static_cast<std::size_t>(r)]; };
  // The largest block of rows that a scroll of the shown ones by k would
  // put in place: up for k > 0, down for k < 0.
  struct Move {
    int top = 0, bottom = 0, k = 0, gain = 0;
  } best;
  for (int k = -3; k < Rows; ++k) {
    if (k == 0) continue;
    int start = 0, gain = 0;
    for (int r = 1; r <= Rows + 1; ++r) {
      const bool fits = r <= Rows && r + k >= 1 && r + k <= Rows && sameRow(r, r + k);
      if (fits) {
        if (start == 0) start = r, gain = 0;
        if (changed(r)) ++gain;
        continue;
      }
      if (start != 0 && gain > best.gain) best = {start, r - 1, k, gain};
      start = 0;
    }
  }
  if (best.gain < 2) return;
  // The region: the block and the rows it comes from.
  const int top = best.k > 0 ? best.top : best.top + best.k;
  const int bottom = best.k > 0 ? best.bottom + best.k : best.bottom;
  const int n = std::abs(best.k);
  const bool whole = top == 1 && bottom == seq_.rows;
  if (!whole && !seq_.scrollRegion) return;
  if (best.k < 0 && seq_.scrollReverse.empty()) return;
  // The rows scrolled in are blank in the colours in force (or the
  // terminal's own, without back-colour erase); right of the screen they
  // must be grey on black.
  if (seq_.cols > Cols) SetPen(PenFor(0x07), out);
  if (!whole) out += seq_.scrollRegion(top - 1, bottom - 1);
  out += seq_.cursorAddress((best.k > 0 ? bottom : top) - 1, 0);
  for (int i = 0; i < n; ++i) out += best.k > 0 ? seq_.scrollForward : seq_.scrollReverse;
  if (!whole) out += seq_.scrollRegion(0, seq_.rows - 1);
  cursorCol_ = cursorRow_ = 0;  // where a region's setting leaves it varies
  auto copyRow = [&](int to, int from) {
    for (int c = 1; c <= Cols; ++c) {
      shown_[Index(c, to)] = shown_[Index(c, from)];
      known_[Index(c, to)] = known_[Index(c, from)];
    }
  };
  auto forgetRow = [&](int r) {
    for (int c = 1; c <= Cols; ++c) known_[Index(c, r)] = false;  // its blanks' colours vary
  };
  if (best.k > 0) {
    for (int r = top; r <= bottom - n; ++r) copyRow(r, r + n);
    for (int r = bottom - n + 1; r <= bottom; ++r) forgetRow(r);
  } else {
    for (int r = bottom; r >= top + n; --r) copyRow(r, r - n);
    for (int r = top; r < top + n; ++r) forgetRow(r);
  }
  if (!seq_.backColourErase && seq_.colours > 0)
    for (int r = best.k > 0 ? bottom - n + 1 : top; r <= (best.k > 0 ? bottom : top + n - 1); ++r)
      PaintBeyond(r, out);
}

void ScreenWriter::PaintBeyond(int r, std::string& out) {
  const int from = r <= TextScreen::Rows ? TextScreen::Cols + 1 : 1;
  int to = seq_.cols;
  if (r == seq_.rows && seq_.autoMargins && !seq_.eatNewlineGlitch) --to;  // would scroll
  if (from > to) return;
  MoveTo(from, r, out);
  SetPen(PenFor(0x07), out);
  out += std::string(static_cast<std::size_t>(to - from + 1), ' ');
  cursorCol_ = cursorRow_ = 0;
}

std::string ScreenWriter::Update(std::span<const Cell> cells, int col, int row) {
  std::string out;
  if (cleared_) {
    // The terminal beyond the screen shows light grey on black, as the
    // console's own blank does.
    penKnown_ = false;
    SetPen(PenFor(0x07), out);
    out += seq_.clearScreen;
    cleared_ = false;
    cursorCol_ = cursorRow_ = 0;
    if (!seq_.backColourErase && seq_.colours > 0)
      for (int r = 1; r <= seq_.rows; ++r) PaintBeyond(r, out);
  } else {
    Scroll(cells, out);
  }
  // Row by row, or one colour after the other (a page of the list: its
  // names in one colour, then its short names in the other): whichever
  // sends fewer bytes. Where every changed cell has the same colours, both
  // write the same runs in the same order: row by row is all there is.
  if (ChangedInOnePen(cells)) {
    WriteByRows(cells, out);
    MoveTo(col, row, out);
    return out;
  }
  const Pen startPen = pen_;
  const bool startPenKnown = penKnown_;
  const int startCol = cursorCol_, startRow = cursorRow_;
  const std::vector<Cell> startShown = shown_;
  const std::vector<bool> startKnown = known_;
  std::string byRows;
  WriteByRows(cells, byRows);
  MoveTo(col, row, byRows);
  const Pen rowsPen = pen_;
  const bool rowsPenKnown = penKnown_;
  pen_ = startPen;
  penKnown_ = startPenKnown;
  cursorCol_ = startCol;
  cursorRow_ = startRow;
  std::vector<Cell> rowsShown = std::move(shown_);
  std::vector<bool> rowsKnown = std::move(known_);
  shown_ = startShown;
  known_ = startKnown;
  std::string byColours;
  WriteByColours(cells, byColours);
  MoveTo(col, row, byColours);
  if (byRows.size() <= byColours.size()) {
    pen_ = rowsPen;
    penKnown_ = rowsPenKnown;
    cursorCol_ = col;
    cursorRow_ = row;
    shown_ = std::move(rowsShown);
    known_ = std::move(rowsKnown);
    return out + byRows;
  }
  return out + byColours;
}

bool ScreenWriter::ChangedInOnePen(std::span<const Cell> cells) const {
  const Pen* one = nullptr;
  for (int r = 1; r <= TextScreen::Rows; ++r)
    for (int c = 1; c <= TextScreen::Cols; ++c)
      if (Differs(cells, c, r)) {
        const Pen& p = PenFor(cells[Index(c, r)].attr);
        if (one == nullptr) one = &p;
        else if (!(*one == p)) return false;
      }
  return true;
}

void ScreenWriter::WriteRun(std::span<const Cell> cells, int r, int c, int end, std::string& out) {
  // The bottom right cell of a terminal that wraps (and scrolls) at once is
  // never written.
  const bool lastCellScrolls = seq_.autoMargins && !seq_.eatNewlineGlitch;
  MoveTo(c, r, out);
  for (int x = c; x <= end; ++x) {
    if (lastCellScrolls && x == seq_.cols && r == seq_.rows) {
      cursorCol_ = cursorRow_ = 0;
      break;
    }
    const Cell& cell = cells[Index(x, r)];
    SetPen(PenFor(cell.attr), out);
    out += Glyph(cell.ch);
    shown_[Index(x, r)] = cell;
    known_[Index(x, r)] = true;
    if (x == seq_.cols)
      cursorCol_ = cursorRow_ = 0;  // at the edge: where it is depends on the terminal
    else if (cursorCol_ != 0)
      ++cursorCol_;
  }
}

void ScreenWriter::WriteByRows(std::span<const Cell> cells, std::string& out) {
  constexpr int Rows = TextScreen::Rows, Cols = TextScreen::Cols;
  for (int r = 1; r <= Rows; ++r) {
    for (int c = 1; c <= Cols;) {
      if (!Differs(cells, c, r)) {
        ++c;
        continue;
      }
      // A run from c to its last changed cell, taking in short gaps of
      // unchanged cells of the same colours.
      int end = c;
      for (int next = c + 1; next <= Cols; ++next) {
        if (Differs(cells, next, r)) {
          end = next;
          continue;
        }
        if (next - end > kGapTaken ||
            !(PenFor(cells[Index(next, r)].attr) == PenFor(cells[Index(end, r)].attr)))
          break;
      }
      WriteRun(cells, r, c, end, out);
      c = end + 1;
    }
  }
}

void ScreenWriter::WriteByColours(std::span<const Cell> cells, std::string& out) {
  constexpr int Rows = TextScreen::Rows, Cols = TextScreen::Cols;
  // The colours in the order they are needed, those in force first.
  std::vector<Pen> pens;
  if (penKnown_) pens.push_back(pen_);
  for (int r = 1; r <= Rows; ++r)
    for (int c = 1; c <= Cols; ++c)
      if (Differs(cells, c, r)) {
        const Pen p = PenFor(cells[Index(c, r)].attr);
        if (std::find(pens.begin(), pens.end(), p) == pens.end()) pens.push_back(p);
      }
  for (const Pen& pen : pens) {
    auto mine = [&](int c, int r) { return PenFor(cells[Index(c, r)].attr) == pen; };
    for (int r = 1; r <= Rows; ++r) {
      for (int c = 1; c <= Cols;) {
        if (!Differs(cells, c, r) || !mine(c, r)) {
          ++c;
          continue;
        }
        int end = c;
        for (int next = c + 1; next <= Cols; ++next) {
          if (!mine(next, r)) break;
          if (Differs(cells, next, r)) {
            end = next;
            continue;
          }
          if (next - end > kGapTaken) break;
        }
        WriteRun(cells, r, c, end, out);
        c = end + 1;
      }
    }
  }
}

std::string ScreenWriter::Reset() {
  penKnown_ = false;
  return seq_.attributesOff + seq_.originalColours;
}

}  // namespace tq
