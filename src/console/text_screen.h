// The PC text screen: 80 by 25 cells of a code page 437 character and an
// attribute byte, with a current window (1-based coordinates relative to it;
// clearing clears only the window; text wraps at its right edge and scrolls
// at its bottom), a cursor and a current text attribute.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tq {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class TextScreen {
 public:
  static constexpr int Cols = 80;
  static constexpr int Rows = 25;

  TextScreen();

  // Window in screen coordinates; an invalid rectangle is ignored. The
  // cursor moves to the window's top left.
  void Window(int x1, int y1, int x2, int y2);
  int WindowLeft() const { return x1_; }
  int WindowTop() const { return y1_; }
  int WindowRight() const { return x2_; }
  int WindowBottom() const { return y2_; }

  // Fills the window with blanks in the current attribute; cursor to (1,1).
  void ClrScr();
  // Blanks from the cursor to the window's right edge.
  void ClrEol();
  // Window coordinates; a position outside the window is ignored.
  void GotoXY(int x, int y);
  int WhereX() const;  // window-relative
  int WhereY() const;

  void SetTextAttr(uint8_t attr) { attr_ = attr; }
  uint8_t TextAttr() const { return attr_; }

  // Writes text at the cursor in the current attribute. CR returns to the
  // window's first column, LF moves down (scrolling the window at its
  // bottom), BS moves left within the line, BEL sounds the bell through the
  // bell callback; every other byte is stored as a character.
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});

  // Screen coordinates, 1-based.
  const Cell& At(int col, int row) const;
  // Every cell, row by row.
  std::span<const Cell> Cells() const { return cells_; }
  // The characters of one screen row, as code page 437 bytes.
  std::string RowText(int row) const;
  int CursorCol() const { return cx_; }  // screen coordinates
  int CursorRow() const { return cy_; }

  // Cursor shape as BIOS scan lines; start > end or start bit 5 hides it.
  void SetCursorShape(uint8_t start, uint8_t end) {
    cursorStart_ = start;
    cursorEnd_ = end;
  }
  uint8_t CursorStart() const { return cursorStart_; }
  uint8_t CursorEnd() const { return cursorEnd_; }

  // Called for a BEL character written to the screen.
  void SetBell(std::function<void()> bell) { bell_ = std::move(bell); }

  // Incremented by every change, so a front end knows when to redraw.
  uint64_t Version() const { return version_; }

 private:
  void Put(uint8_t ch);
  void LineFeed();

  std::array<Cell, Cols * Rows> cells_{};
  int x1_ = 1, y1_ = 1, x2_ = Cols, y2_ = Rows;
  int cx_ = 1, cy_ = 1;  // screen coordinates
  uint8_t attr_ = 0x07;
  uint8_t cursorStart_ = 6, cursorEnd_ = 7;
  std::function<void()> bell_;
  uint64_t version_ = 0;
};

// Code page 437 to Unicode, for front ends and for readable test output.
char32_t Cp437ToUnicode(uint8_t ch);
std::string Cp437ToUtf8(std::string_view text);

}  // namespace tq
