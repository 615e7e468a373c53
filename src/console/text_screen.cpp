/*
 * Keeps a text screen as a flat array of character and attribute cells, with a cursor that moves
 * inside a window. Window edges and cursor are stored as 1-based screen coordinates, while GotoXY,
 * WhereX and WhereY count from the window's corner. Write sends its bytes one by one through Put,
 * which obeys four control codes and stores the rest, calling LineFeed when a line is full. The
 * end of the file turns code page 437 bytes into UTF-8.
 */
#include "console/text_screen.h"

#include <algorithm>

namespace tq {

TextScreen::TextScreen() {
  cells_.fill(Cell{});
}

void TextScreen::Window(int x1, int y1, int x2, int y2) {
  // A window that does not fit the screen is ignored as a whole, leaving the old window and cursor
  // in force.
  if (x1 < 1 || y1 < 1 || x2 > Cols || y2 > Rows || x1 > x2 || y1 > y2) return;
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
  cx_ = x1_;
  cy_ = y1_;
  ++version_;
}

void TextScreen::ClrScr() {
  for (int y = y1_; y <= y2_; ++y)
    for (int x = x1_; x <= x2_; ++x) cells_[(y - 1) * Cols + (x - 1)] = Cell{' ', attr_};
  cx_ = x1_;
  cy_ = y1_;
  ++version_;
}

void TextScreen::ClrEol() {
  // The cursor stays where it is; only the cells from it to the window's right edge are blanked.
  for (int x = cx_; x <= x2_; ++x) cells_[(cy_ - 1) * Cols + (x - 1)] = Cell{' ', attr_};
  ++version_;
}

void TextScreen::GotoXY(int x, int y) {
  // With a window starting at column 10, x = 3 means screen column 12. A target outside the window
  // leaves the cursor unmoved.
  int sx = x1_ + x - 1;
  int sy = y1_ + y - 1;
  if (x < 1 || y < 1 || sx > x2_ || sy > y2_) return;
  cx_ = sx;
  cy_ = sy;
  ++version_;
}

int TextScreen::WhereX() const { return cx_ - x1_ + 1; }
int TextScreen::WhereY() const { return cy_ - y1_ + 1; }

// Moves down without touching the column, so a bare LF continues below the current position;
// returning to the left edge takes a CR.
void TextScreen::LineFeed() {
  if (cy_ < y2_) {
    ++cy_;
    return;
  }
  // Scroll the window up by one line; the new bottom line takes the
  // current attribute.
  for (int y = y1_; y < y2_; ++y)
    for (int x = x1_; x <= x2_; ++x)
      cells_[(y - 1) * Cols + (x - 1)] = cells_[y * Cols + (x - 1)];
  for (int x = x1_; x <= x2_; ++x) cells_[(y2_ - 1) * Cols + (x - 1)] = Cell{' ', attr_};
}

void TextScreen::Put(uint8_t ch) {
  switch (ch) {
    case '\r':
      cx_ = x1_;
      return;
    case '\n':
      LineFeed();
      return;
    case 0x08:
      // Only moves the cursor and erases nothing; at the window's left edge it stays put and does
      // not go back to the line above.
      if (cx_ > x1_) --cx_;
      return;
    case 0x07:
      if (bell_) bell_();
      return;
    default:
      break;
  }
  cells_[(cy_ - 1) * Cols + (cx_ - 1)] = Cell{ch, attr_};
  // The wrap happens as soon as the last column is filled, so a character written to the window's
  // bottom right cell scrolls the window at once.
  if (cx_ < x2_) {
    ++cx_;
  } else {
    cx_ = x1_;
    LineFeed();
  }
}

void TextScreen::Write(std::string_view text) {
  for (char c : text) Put(static_cast<uint8_t>(c));
  ++version_;
}

void TextScreen::WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

const Cell& TextScreen::At(int col, int row) const {
  // Positions off the screen are clamped to the nearest edge cell, so the index below stays within
  // the array.
  col = std::clamp(col, 1, Cols);
  row = std::clamp(row, 1, Rows);
  return cells_[(row - 1) * Cols + (col - 1)];
}

std::string TextScreen::RowText(int row) const {
  std::string s;
  // Reads the full screen width whatever the window is, and returns the raw code page bytes.
  for (int x = 1; x <= Cols; ++x) s.push_back(static_cast<char>(At(x, row).ch));
  return s;
}

namespace {
// Code page 437, bytes 80h to FFh.
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// Control range 00h to 1Fh as the screen shows it.
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // Three bytes are enough because no table entry is above FFFFh: 2500h becomes E2 94 80.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}
}  // namespace

char32_t Cp437ToUnicode(uint8_t ch) {
  if (ch < 0x20) return kLow[ch];
  if (ch == 0x7F) return 0x2302;
  if (ch < 0x80) return ch;
  // Byte C4h takes entry 44h, which is 2500h, the horizontal line.
  return kHigh[ch - 0x80];
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace tq
