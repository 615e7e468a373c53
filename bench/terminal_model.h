// A small model of the terminal a benchmark drives (the xterm subset that
// curses sends for TERM=xterm-256color): cells with their character and
// colours, the cursor, margins, autowrap; what it does not know it counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tq::bench {

struct ModelCell {
  char32_t ch = U' ';
  int16_t fg = -1, bg = -1;  // -1: the terminal's default colour
  uint8_t flags = 0;         // bold 1, dim 2, underline 4, blink 8, reverse 16, hidden 32
  bool operator==(const ModelCell&) const = default;
};

// What the screen shows at one moment: every cell and the cursor.
struct ScreenShot {
  int cols = 0, rows = 0;
  std::vector<ModelCell> cells;
  int cursorCol = 1, cursorRow = 1;  // 1-based
  bool operator==(const ScreenShot&) const = default;
  const ModelCell& At(int col, int row) const { return cells[static_cast<std::size_t>((row - 1) * cols + col - 1)]; }
  // A row's characters as UTF-8, trailing blanks removed.
  std::string RowText(int row) const;
};

// Bytes of the cells that differ between two shots (their characters in
// UTF-8), and how many cells that is.
struct CellChange {
  std::size_t cells = 0;
  std::size_t bytes = 0;
};
CellChange ChangedCells(const ScreenShot& before, const ScreenShot& after);
// The bytes of one cursor-address sequence (ESC [ row ; col H) to the shot's cursor.
std::size_t CursorMoveBytes(const ScreenShot& shot);
// What repainting the changed cells costs at least on an xterm: for each
// run of changed cells in a row a cursor address, a colour sequence where
// a cell's colours differ from the last cell written (5 bytes each for a
// foreground and a background), the cells' characters, and the cursor
// address at the end.
std::size_t RepaintBytes(const ScreenShot& before, const ScreenShot& after);

std::string Utf8(char32_t c);

class TerminalModel {
 public:
  TerminalModel(int cols, int rows);

  // How the terminal differs from an xterm: erasing with the default
  // colours rather than those in force (no back-colour erase), and wrapping
  // as soon as the last column is written rather than with the next
  // character (no newline glitch).
  void SetBackColourErase(bool on) { bce_ = on; }
  void SetEatNewlineGlitch(bool on) { xenl_ = on; }

  void Feed(std::string_view bytes);
  ScreenShot Shot() const;
  const ScreenShot& View() const { return screen_; }

  // Sequences it passed over without knowing them, and bells rung.
  std::size_t Unknown() const { return unknown_; }
  std::size_t Bells() const { return bells_; }

 private:
  enum class State { Ground, Escape, EscapeCharset, Csi, Osc, OscEscape };
  void Print(char32_t c);
  void Control(unsigned char c);
  void EscapeFinal(unsigned char c);
  void CsiFinal(unsigned char c);
  void Sgr();
  void LineFeed();
  void ReverseIndex();
  void ScrollUp(int top, int bottom, int n);
  void ScrollDown(int top, int bottom, int n);
  void EraseCells(int row, int from, int to);  // columns, inclusive, 1-based
  ModelCell Blank() const;
  ModelCell& Cell(int col, int row) { return screen_.cells[static_cast<std::size_t>((row - 1) * cols_ + col - 1)]; }
  int Param(std::size_t i, int fallback) const;
  void ClampCursor();

  int cols_, rows_;
  ScreenShot screen_;
  ModelCell pen_;            // colours and flags of the next printed cell
  int top_ = 1, bottom_ = 0;  // scrolling margins
  bool pendingWrap_ = false;
  bool bce_ = true, xenl_ = true;
  bool graphics_ = false;     // DEC special graphics in G0
  char32_t last_ = U' ';      // for REP
  int savedCol_ = 1, savedRow_ = 1;
  State state_ = State::Ground;
  std::string params_;
  char privateMark_ = 0;
  char charsetTarget_ = 0;
  // UTF-8 decoding
  char32_t utf8Value_ = 0;
  int utf8Left_ = 0;
  std::size_t unknown_ = 0, bells_ = 0;
};

}  // namespace tq::bench
