// The terminal model: a parser for the control sequences of the xterm
// subset and the cells they leave.
#include "bench/terminal_model.h"

#include <algorithm>
#include <cstdlib>

namespace tq::bench {

// Replays a program's output bytes as a terminal would, and works out what a change of screen
// costs in bytes. Feed runs a state machine byte by byte: text goes to Print, control codes to
// Control, and finished sequences to EscapeFinal or CsiFinal, which all work on one shared screen,
// cursor and pen. The state is kept in members, so a sequence split between two Feed calls
// continues where it stopped. Unknown sequences raise a counter and do not stop the model.
// RepaintBytes compares two shots by row and column and needs them to be of the same size.
std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string ScreenShot::RowText(int row) const {
  std::string s;
  for (int c = 1; c <= cols; ++c) s += Utf8(At(c, row).ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

CellChange ChangedCells(const ScreenShot& before, const ScreenShot& after) {
  CellChange change;
  for (std::size_t i = 0; i < after.cells.size() && i < before.cells.size(); ++i)
    if (!(before.cells[i] == after.cells[i])) {
      ++change.cells;
      change.bytes += Utf8(after.cells[i].ch).size();
    }
  return change;
}

std::size_t CursorMoveBytes(const ScreenShot& shot) {
  return std::string("\033[" + std::to_string(shot.cursorRow) + ";" + std::to_string(shot.cursorCol) + "H").size();
}

std::size_t RepaintBytes(const ScreenShot& before, const ScreenShot& after) {
  std::size_t bytes = 0;
  // The pen is carried from run to run and row to row, and is null until the first changed cell,
  // which therefore pays for foreground, background and flags. A lone A at row 1, column 1, with
  // the cursor ending at column 2, costs 6 + 14 + 1 + 6 = 27 bytes.
  const ModelCell* pen = nullptr;
  for (int row = 1; row <= after.rows; ++row) {
    bool inRun = false;
    for (int col = 1; col <= after.cols; ++col) {
      const ModelCell& c = after.At(col, row);
      if (c == before.At(col, row)) {
        inRun = false;
        continue;
      }
      if (!inRun) bytes += std::string("\033[" + std::to_string(row) + ";" + std::to_string(col) + "H").size();
      inRun = true;
      if (!pen || pen->fg != c.fg) bytes += 5;
      if (!pen || pen->bg != c.bg) bytes += 5;
      if (!pen || pen->flags != c.flags) bytes += 4;
      pen = &c;
      bytes += Utf8(c.ch).size();
    }
  }
  return bytes + CursorMoveBytes(after);
}

TerminalModel::TerminalModel(int cols, int rows) : cols_(cols), rows_(rows), bottom_(rows) {
  screen_.cols = cols;
  screen_.rows = rows;
  screen_.cells.assign(static_cast<std::size_t>(cols * rows), ModelCell{});
}

ScreenShot TerminalModel::Shot() const { return screen_; }

ModelCell TerminalModel::Blank() const {
  // Erasing fills with the current background (xterm's bce).
  ModelCell b;
  if (!bce_) return b;
  b.bg = pen_.bg;
  b.fg = pen_.fg;
  b.flags = pen_.flags & 16;  // a reversed blank shows the reversed colours
  return b;
}

void TerminalModel::ClampCursor() {
  screen_.cursorCol = std::clamp(screen_.cursorCol, 1, cols_);
  screen_.cursorRow = std::clamp(screen_.cursorRow, 1, rows_);
}

// Fields count from 0. For 5;10, Param(0) is 5, Param(1) is 10 and Param(2) the fallback. An empty
// field also gives the fallback, but a written 0 comes back as 0, so callers that need at least 1
// raise it themselves.
int TerminalModel::Param(std::size_t i, int fallback) const {
  std::size_t start = 0;
  for (std::size_t n = 0; n < i; ++n) {
    start = params_.find(';', start);
    if (start == std::string::npos) return fallback;
    ++start;
  }
  std::size_t end = params_.find(';', start);
  std::string p = params_.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (p.empty()) return fallback;
  return std::atoi(p.c_str());
}

void TerminalModel::Feed(std::string_view bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::Ground:
        if (utf8Left_ > 0) {
          if ((b & 0xC0) == 0x80) {
            utf8Value_ = (utf8Value_ << 6) | (b & 0x3F);
            if (--utf8Left_ == 0) Print(utf8Value_);
            continue;
          }
          // The byte that breaks a sequence is not lost: after the count it goes on to the tests
          // below. E2 94 41 counts one unknown and prints A.
          utf8Left_ = 0;
          ++unknown_;  // a broken sequence
        }
        if (b == 0x1B) {
          state_ = State::Escape;
        } else if (b < 0x20 || b == 0x7F) {
          Control(b);
        } else if (b < 0x80) {
          Print(b);
        } else if ((b & 0xE0) == 0xC0) {
          utf8Value_ = b & 0x1F;
          utf8Left_ = 1;
        } else if ((b & 0xF0) == 0xE0) {
          utf8Value_ = b & 0x0F;
          utf8Left_ = 2;
        } else if ((b & 0xF8) == 0xF0) {
          utf8Value_ = b & 0x07;
          utf8Left_ = 3;
        } else {
          ++unknown_;
        }
        break;
      case State::Escape:
        if (b == '[') {
          state_ = State::Csi;
          params_.clear();
          privateMark_ = 0;
        } else if (b == ']') {
          state_ = State::Osc;
        } else if (b == '(' || b == ')' || b == '*' || b == '+') {
          charsetTarget_ = static_cast<char>(b);
          state_ = State::EscapeCharset;
        } else {
          state_ = State::Ground;
          EscapeFinal(b);
        }
        break;
      case State::EscapeCharset:
        if (charsetTarget_ == '(') graphics_ = b == '0';
        state_ = State::Ground;
        break;
      case State::Csi:
        if (b >= 0x30 && b <= 0x3F) {
          if ((b == '?' || b == '>' || b == '<' || b == '=') && params_.empty() && privateMark_ == 0)
            privateMark_ = static_cast<char>(b);
          else
            params_ += static_cast<char>(b);
        } else if (b >= 0x20 && b <= 0x2F) {
          params_ += static_cast<char>(b);  // intermediates: kept, and then not known
        } else if (b >= 0x40 && b <= 0x7E) {
          state_ = State::Ground;
          CsiFinal(b);
        } else {
          state_ = State::Ground;
          ++unknown_;
        }
        break;
      case State::Osc:
        if (b == 0x07) state_ = State::Ground;
        else if (b == 0x1B) state_ = State::OscEscape;
        break;
      case State::OscEscape:
        state_ = b == '\\' ? State::Ground : State::Osc;
        break;
    }
  }
}

void TerminalModel::Print(char32_t c) {
  if (graphics_ && c >= 0x60 && c <= 0x7E) {
    // DEC special graphics: the line-drawing characters curses may use.
    static const char32_t map[] = {U'◆', U'▒', U'␉', U'␌', U'␍', U'␊', U'°', U'±', U'␤', U'␋', U'┘',
                                   U'┐', U'┌', U'└', U'┼', U'⎺', U'⎻', U'─', U'⎼', U'⎽', U'├', U'┤',
                                   U'┴', U'┬', U'│', U'≤', U'≥', U'π', U'≠', U'£', U'·'};
    // The table has 31 entries for 60h to 7Eh: q is 71h, index 17, the horizontal line.
    c = map[c - 0x60];
  }
  if (pendingWrap_) {
    pendingWrap_ = false;
    screen_.cursorCol = 1;
    LineFeed();
  }
  ModelCell& cell = Cell(screen_.cursorCol, screen_.cursorRow);
  cell = pen_;
  cell.ch = c;
  // Stored after the mapping. The mapped characters lie above 7Eh, so when a repeat sends one
  // through Print again it is not mapped a second time.
  last_ = c;
  // With xenl_ the cursor rests on the last column, so filling the bottom right cell does not
  // scroll the screen until another character comes.
  if (screen_.cursorCol == cols_ && xenl_) {
    pendingWrap_ = true;
  } else if (screen_.cursorCol == cols_) {
    screen_.cursorCol = 1;
    LineFeed();
  } else
    ++screen_.cursorCol;
}

void TerminalModel::Control(unsigned char c) {
  switch (c) {
    case 0x07:
      ++bells_;
      break;
    case 0x08:
      pendingWrap_ = false;
      if (screen_.cursorCol > 1) --screen_.cursorCol;
      break;
    case 0x09:
      pendingWrap_ = false;
      // Stops lie at columns 9, 17, 25 and so on: column 8 goes to 9 and column 9 to 17, with the
      // last column as the limit.
      screen_.cursorCol = std::min(cols_, (screen_.cursorCol - 1) / 8 * 8 + 9);
      break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      pendingWrap_ = false;
      LineFeed();
      break;
    case 0x0D:
      pendingWrap_ = false;
      screen_.cursorCol = 1;
      break;
    case 0x0E:
    case 0x0F:
    case 0x00:
      break;
    default:
      ++unknown_;
  }
}

// Scrolls only when the cursor is on the bottom margin. With margins 1 to 20 on 24 rows, row 20
// scrolls the region, row 22 moves to 23, and row 24 stays put.
void TerminalModel::LineFeed() {
  if (screen_.cursorRow == bottom_)
    ScrollUp(top_, bottom_, 1);
  else if (screen_.cursorRow < rows_)
    ++screen_.cursorRow;
}

void TerminalModel::ReverseIndex() {
  if (screen_.cursorRow == top_)
    ScrollDown(top_, bottom_, 1);
  else if (screen_.cursorRow > 1)
    --screen_.cursorRow;
}

void TerminalModel::ScrollUp(int top, int bottom, int n) {
  // Capped at the region's height; at the full height the copy loop is skipped and every row of
  // the region is erased. Rows are copied from the top down, so each is read before it is
  // overwritten; ScrollDown goes from the bottom up for the same reason.
  n = std::min(n, bottom - top + 1);
  for (int r = top; r <= bottom - n; ++r)
    for (int c = 1; c <= cols_; ++c) Cell(c, r) = Cell(c, r + n);
  for (int r = bottom - n + 1; r <= bottom; ++r) EraseCells(r, 1, cols_);
}

void TerminalModel::ScrollDown(int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  for (int r = bottom; r >= top + n; --r)
    for (int c = 1; c <= cols_; ++c) Cell(c, r) = Cell(c, r - n);
  for (int r = top; r < top + n; ++r) EraseCells(r, 1, cols_);
}

void TerminalModel::EraseCells(int row, int from, int to) {
  // The limits are cut to the screen, so callers may pass a range that runs past the last column;
  // a range with from beyond to erases nothing.
  for (int c = std::max(1, from); c <= std::min(cols_, to); ++c) Cell(c, row) = Blank();
}

void TerminalModel::EscapeFinal(unsigned char c) {
  switch (c) {
    case '7':
      savedCol_ = screen_.cursorCol;
      savedRow_ = screen_.cursorRow;
      break;
    case '8':
      screen_.cursorCol = savedCol_;
      screen_.cursorRow = savedRow_;
      pendingWrap_ = false;
      break;
    case 'D':
      LineFeed();
      break;
    case 'E':
      screen_.cursorCol = 1;
      LineFeed();
      break;
    case 'M':
      ReverseIndex();
      break;
    case 'c': {
      // A full reset replaces the whole object. The counters and the two terminal settings are set
      // aside first, or the new object would put them back to their defaults.
      const std::size_t unknown = unknown_, bells = bells_;
      const bool bce = bce_, xenl = xenl_;
      *this = TerminalModel(cols_, rows_);
      unknown_ = unknown;
      bells_ = bells;
      bce_ = bce;
      xenl_ = xenl;
      break;
    }
    case '=':
    case '>':
      break;  // keypad modes
    default:
      ++unknown_;
  }
}

void TerminalModel::CsiFinal(unsigned char f) {
  if (params_.find_first_of(" !\"#$%&'()*+,-./") != std::string::npos) {
    ++unknown_;  // a sequence with intermediates: none of ours
    return;
  }
  if (privateMark_ != 0) {
    if (privateMark_ == '?' && (f == 'h' || f == 'l')) return;  // private modes
    ++unknown_;
    return;
  }
  int& col = screen_.cursorCol;
  int& row = screen_.cursorRow;
  const int n = std::max(1, Param(0, 1));
  // Colour changes leave a put-off wrap standing, so text that goes on in a new colour still
  // wraps. A repeat needs it too, as Print carries it out.
  if (f != 'm' && f != 'b') pendingWrap_ = false;
  switch (f) {
    case 'A':
      // A cursor at or below the top margin stops there; one above it stops at the screen's edge.
      // With the top margin at 5, going up 10 from row 7 ends on row 5, and from row 3 on row 1.
      row = std::max(row - n, row >= top_ ? top_ : 1);
      break;
    case 'B':
      row = std::min(row + n, row <= bottom_ ? bottom_ : rows_);
      break;
    case 'C':
      col = std::min(cols_, col + n);
      break;
    case 'D':
      col = std::max(1, col - n);
      break;
    case 'E':
      row = std::min(rows_, row + n);
      col = 1;
      break;
    case 'F':
      row = std::max(1, row - n);
      col = 1;
      break;
    case 'G':
    case '`':
      col = n;
      break;
    case 'd':
      row = n;
      break;
    case 'H':
    case 'f':
      row = std::max(1, Param(0, 1));
      col = std::max(1, Param(1, 1));
      break;
    case 'J': {
      const int mode = Param(0, 0);
      if (mode == 0) {
        EraseCells(row, col, cols_);
        for (int r = row + 1; r <= rows_; ++r) EraseCells(r, 1, cols_);
      } else if (mode == 1) {
        for (int r = 1; r < row; ++r) EraseCells(r, 1, cols_);
        EraseCells(row, 1, col);
      } else if (mode == 2 || mode == 3) {
        for (int r = 1; r <= rows_; ++r) EraseCells(r, 1, cols_);
      }
      break;
    }
    case 'K': {
      const int mode = Param(0, 0);
      if (mode == 0) EraseCells(row, col, cols_);
      else if (mode == 1) EraseCells(row, 1, col);
      else EraseCells(row, 1, cols_);
      break;
    }
    case 'X':
      EraseCells(row, col, col + n - 1);
      break;
    case '@':
      // Shifts from the right end so that no cell is overwritten before it is read. On 80 columns
      // with col 5 and n 3, cell 80 takes 77, down to cell 8 taking 5; then 5 to 7 are erased.
      for (int c = cols_; c >= col + n; --c) Cell(c, row) = Cell(c - n, row);
      EraseCells(row, col, std::min(cols_, col + n - 1));
      break;
    case 'P':
      // Shifts from the left. On 80 columns with col 5 and n 3, cells 5 to 77 take 8 to 80, and 78
      // to 80 are erased. If n reaches past the end, nothing is copied and the erasing starts at
      // col.
      for (int c = col; c <= cols_ - n; ++c) Cell(c, row) = Cell(c + n, row);
      EraseCells(row, std::max(col, cols_ - n + 1), cols_);
      break;
    case 'L':
      // The cursor's row acts as the top of the scrolled part, so rows above it and below the
      // bottom margin stay. With the cursor outside the margins no row moves.
      if (row >= top_ && row <= bottom_) ScrollDown(row, bottom_, n);
      col = 1;
      break;
    case 'M':
      if (row >= top_ && row <= bottom_) ScrollUp(row, bottom_, n);
      col = 1;
      break;
    case 'S':
      ScrollUp(top_, bottom_, n);
      break;
    case 'T':
      ScrollDown(top_, bottom_, n);
      break;
    case 'b':
      for (int i = 0; i < n; ++i) Print(last_);
      break;
    case 'r':
      top_ = std::max(1, Param(0, 1));
      bottom_ = std::min(rows_, Param(1, rows_));
      // A reversed region, or one of a single row, falls back to the full screen.
      if (top_ >= bottom_) {
        top_ = 1;
        bottom_ = rows_;
      }
      row = 1;
      col = 1;
      break;
    case 'm':
      Sgr();
      break;
    case 's':
      savedCol_ = col;
      savedRow_ = row;
      break;
    case 'u':
      col = savedCol_;
      row = savedRow_;
      break;
    case 'h':
    case 'l':
    case 't':  // window operations
      break;
    default:
      ++unknown_;
  }
  ClampCursor();
}

void TerminalModel::Sgr() {
  if (params_.empty()) {
    pen_ = ModelCell{};
    return;
  }
  std::vector<int> p;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = params_.find(';', start);
    std::string s = params_.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty field counts as 0, a reset: the parameters 1; set bold and then clear it.
    p.push_back(s.empty() ? 0 : std::atoi(s.c_str()));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0) pen_ = ModelCell{};
    else if (v == 1) pen_.flags |= 1;
    else if (v == 2) pen_.flags |= 2;
    else if (v == 4) pen_.flags |= 4;
    else if (v == 5) pen_.flags |= 8;
    else if (v == 7) pen_.flags |= 16;
    else if (v == 8) pen_.flags |= 32;
    else if (v == 22) pen_.flags &= static_cast<uint8_t>(~3);
    else if (v == 24) pen_.flags &= static_cast<uint8_t>(~4);
    else if (v == 25) pen_.flags &= static_cast<uint8_t>(~8);
    else if (v == 27) pen_.flags &= static_cast<uint8_t>(~16);
    else if (v == 28) pen_.flags &= static_cast<uint8_t>(~32);
    else if (v >= 10 && v <= 12) continue;  // fonts
    else if (v >= 30 && v <= 37) pen_.fg = static_cast<int16_t>(v - 30);
    else if (v == 39) pen_.fg = -1;
    else if (v >= 40 && v <= 47) pen_.bg = static_cast<int16_t>(v - 40);
    else if (v == 49) pen_.bg = -1;
    else if (v >= 90 && v <= 97) pen_.fg = static_cast<int16_t>(v - 90 + 8);
    else if (v >= 100 && v <= 107) pen_.bg = static_cast<int16_t>(v - 100 + 8);
    else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? pen_.fg : pen_.bg) = static_cast<int16_t>(p[i + 2]);
      // Steps over the 5 and the index, which would otherwise be read as codes themselves: in
      // 38;5;1 they would set blink and bold.
      i += 2;
    } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
      (v == 38 ? pen_.fg : pen_.bg) = static_cast<int16_t>(256 + ((p[i + 2] >> 5) << 6 | (p[i + 3] >> 5) << 3 | (p[i + 4] >> 5)));
      // The colour just stored keeps the top three bits of each component, placed above the
      // indexed colours 0 to 255: 255, 128, 0 gives 256 + 448 + 32 = 736. Shades that differ only
      // in the lower bits therefore compare equal.
      i += 4;
    } else
      ++unknown_;
  }
}

}  // namespace tq::bench
