// What a terminal must be sent to show the text screen: only the cells
// that changed since the last update, rows that moved as a scroll, the
// colours set only where they change and kept from one update to the next
// (the cells row by row, or one colour after the other where that is
// shorter), the cursor moved only when it is not already in place.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "console/text_screen.h"

namespace tq {

// The terminal's control sequences (from its terminfo description), for
// 0-based rows and columns.
struct TerminalSequences {
  std::function<std::string(int row, int col)> cursorAddress;  // required
  std::function<std::string(int col)> columnAddress;  // in the same row; empty: none
  std::function<std::string(int row)> rowAddress;     // in the same column; empty: none
  std::string carriageReturn;                         // to column 0; empty: none
  std::string cursorLeft;                             // one column left; empty: none
  std::function<std::string(int top, int bottom)> scrollRegion;  // empty: none
  std::string scrollForward = "\n";  // at the bottom of the region
  std::string scrollReverse;         // at its top; empty: none
  std::string clearScreen;
  std::string attributesOff;
  std::string bold, reverse;
  std::function<std::string(int colour)> foreground, background;  // empty: no colours
  std::string originalColours;
  // 16: light foregrounds as colours 8 to 15; 8: as bold; 0: no colours
  // (the background grey shown reversed, light foregrounds bold).
  int colours = 16;
  bool utf8 = true;            // else lines and corners as ASCII
  bool autoMargins = true;     // a character in the last column wraps...
  bool eatNewlineGlitch = true;  // ...only with the next one
  bool backColourErase = true;   // a clear fills with the colours in force
  int cols = TextScreen::Cols, rows = TextScreen::Rows;  // the terminal's size
};

class ScreenWriter {
 public:
  explicit ScreenWriter(TerminalSequences sequences);

  // What the terminal shows is not known (at the start, after a resize or
  // another program's output): the next update clears it and draws all.
  void Forget();
  // The terminal's size changed: and what it shows is not known.
  void Resize(int cols, int rows);
  // The bytes that make the terminal show cells (TextScreen::Cols by
  // TextScreen::Rows, row by row) with the cursor at col, row (1-based).
  std::string Update(std::span<const Cell> cells, int col, int row);
  // The bytes that give the terminal its own attributes and colours back.
  std::string Reset();

  // The character a cell shows on the terminal, encoded.
  std::string Glyph(uint8_t ch) const;

 private:
  struct Pen {
    int fg = -1, bg = -1;
    bool bold = false, reverse = false;
    bool operator==(const Pen&) const = default;
  };
  // A colour attribute's pen, as the terminal's colours make it (made once
  // per attribute: it is asked for at every cell).
  const Pen& PenFor(uint8_t attr) const { return pens_[attr]; }
  Pen MakePen(uint8_t attr) const;
  void SetPen(const Pen& pen, std::string& out);
  void MoveTo(int col, int row, std::string& out);  // 1-based
  // Writes cells col..end of a row (the cursor moved there first).
  void WriteRun(std::span<const Cell> cells, int row, int col, int end, std::string& out);
  // The changed cells row by row, or one colour after the other.
  void WriteByRows(std::span<const Cell> cells, std::string& out);
  void WriteByColours(std::span<const Cell> cells, std::string& out);
  // Whether the cells that differ from the shown ones all have one pen.
  bool ChangedInOnePen(std::span<const Cell> cells) const;
  bool Differs(std::span<const Cell> cells, int col, int row) const {
    return !Known(col, row) || !(shown_[Index(col, row)] == cells[Index(col, row)]);
  }
  void Scroll(std::span<const Cell> cells, std::string& out);
  // Grey on black blanks in row r beyond the screen (a terminal without
  // back-colour erase).
  void PaintBeyond(int r, std::string& out);
  bool Known(int col, int row) const { return known_[Index(col, row)]; }
  static std::size_t Index(int col, int row) {
    return static_cast<std::size_t>((row - 1) * TextScreen::Cols + (col - 1));
  }

  TerminalSequences seq_;
  std::array<Pen, 256> pens_;
  std::vector<Cell> shown_;
  std::vector<bool> known_;  // shown_ holds what the terminal shows there
  bool cleared_ = false;     // Forget() was called: clear first
  bool penKnown_ = false;
  Pen pen_;
  int cursorCol_ = 0, cursorRow_ = 0;  // 0: not known
};

}  // namespace tq
