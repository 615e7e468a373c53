/*
 * Gives the screens their colours, frames, tones and cursor shape, and ends the program on a
 * detected error. Output goes to the text screen of the platform's console, so a platform must be
 * set before anything is drawn. InitScreenUtils settles the colour bytes for the video mode, the
 * colour setters apply them, and the frame routines leave their own colour selected for whatever
 * is written next.
 */
#include "driver/screen_utils.h"

#include <string>

#include "core/platform.h"
#include "core/program.h"

namespace tq {

uint8_t NormalColor = 0x17;
uint8_t HighlightColor = 0x1F;
uint8_t ReverseColor = 0x70;
uint16_t ErrorDelay = 0;

const uint8_t BoxChars[2][8] = {
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xB4},
    {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC, 0xCC, 0xB9},
};

Console& Con() { return *Sys().console; }

void Out(std::string_view text) { Con().Screen().Write(text); }
void OutLn(std::string_view text) { Con().Screen().WriteLn(text); }

void WaitForAnyKey() {
  Console& con = Con();
  Out("--Press any key to continue--");
  con.Refresh();
  while (con.KeyPressed()) con.ReadChar();  // keys typed ahead do not count
  // An extended key comes as 0 and its scan code: both are the one key, or
  // the scan code would be taken as typed once the list is back.
  if (con.ReadChar() == 0) con.ReadChar();
  OutLn();
}

// Shows the message, beeps, then waits for a key or pauses for ErrorDelay, and leaves through
// Halt(1), so control does not come back to the caller.
void ErrorExit(std::string_view message, bool waitForKey) {
  Console& con = Con();
  if (!message.empty()) {
    Out("***** ");
    OutLn(message);
  }
  ErrorBeep();
  if (waitForKey) {
    WaitForAnyKey();
  } else {
    // Brings the message to the display before the pause; WaitForAnyKey does its own refresh.
    con.Refresh();
    con.Delay(ErrorDelay);
  }
  Halt(1);
}

void FatalError(std::string_view message) { ErrorExit(message, true); }
void FatalErrorNoWait(std::string_view message) { ErrorExit(message, false); }

void SetNormalColor() { Con().Screen().SetTextAttr(NormalColor); }
void SetHighlightColor() { Con().Screen().SetTextAttr(HighlightColor); }
void SetReverseColor() { Con().Screen().SetTextAttr(ReverseColor); }

namespace {

void SetFrameColor(int style) {
  if (style == 1)
    SetHighlightColor();
  else
    SetNormalColor();
}

// A line of the given characters: left end, n fillers, right end.
void DrawLine(int x, int y, uint8_t left, uint8_t fill, int n, uint8_t right) {
  TextScreen& s = Con().Screen();
  std::string line;
  line.push_back(static_cast<char>(left));
  if (n > 0) line.append(static_cast<std::size_t>(n), static_cast<char>(fill));
  line.push_back(static_cast<char>(right));
  s.GotoXY(x, y);
  s.Write(line);
}

}  // namespace

void DrawFrame(const FrameRecord& f) {
  // Any non-zero style counts as 1, which keeps the index inside the two rows of BoxChars.
  int style = f.style ? 1 : 0;
  SetFrameColor(style);
  const uint8_t* b = BoxChars[style];
  TextScreen& s = Con().Screen();
  // The two corners take a column each: a frame from column 1 to 80 gets 80 - 1 - 1 = 78 fillers.
  DrawLine(f.x1, f.y1, b[2], b[0], f.x2 - f.x1 - 1, b[3]);
  const std::string vertical(1, static_cast<char>(b[1]));
  for (int y = f.y1 + 1; y <= f.y2 - 1; ++y) {
    s.GotoXY(f.x1, y);
    s.Write(vertical);
    s.GotoXY(f.x2, y);
    s.Write(vertical);
  }
  DrawLine(f.x1, f.y2, b[4], b[0], f.x2 - f.x1 - 1, b[5]);
}

void DrawSeparator(int row, int x1, int x2, int style) {
  style = style ? 1 : 0;
  SetFrameColor(style);
  const uint8_t* b = BoxChars[style];
  DrawLine(x1, row, b[6], b[0], x2 - x1 - 1, b[7]);
}

namespace {
void Tone(unsigned hz, unsigned ms) {
  Console& con = Con();
  con.Sound(hz);
  con.Delay(ms);
  con.NoSound();
}
}  // namespace

void ErrorBeep() {
  Console& con = Con();
  Tone(500, 100);
  con.Delay(100);
  if (ErrorDelay > 500) {
    Tone(500, 100);
    con.Delay(100);
    Tone(500, 750);
  }
}

void Click() { Tone(800, 30); }

void NormalCursor() {
  Console& con = Con();
  if (con.VideoMode() == 7)
    con.Screen().SetCursorShape(0x0C, 0x0D);
  else
    con.Screen().SetCursorShape(6, 7);
}

// Keeps bit 7 and reduces the rest to plain, bright or reverse. 0x17 becomes 0x07, 0x1F keeps its
// bright bit and becomes 0x0F, and 0x70 has background bits set and stays 0x70.
void MapMonoAttribute(uint8_t& a) {
  if ((a & 0x60) != 0 && (a & 0x0F) != 0x0E)
    a = static_cast<uint8_t>((a & 0x80) | 0x70);
  else
    a = static_cast<uint8_t>((a & 0x88) | 0x07);
}

void ResetScreenUtils() {
  NormalColor = 0x17;
  HighlightColor = 0x1F;
  ReverseColor = 0x70;
  ErrorDelay = 0;
}

void InitScreenUtils() {
  ResetScreenUtils();
  Console& con = Con();
  uint8_t mode = con.VideoMode();
  // Modes 2, 3 and 7 are kept and any other is switched to 3. The mode is then read again, and
  // unless it is 3 the colours are mapped, so mode 2 gets the monochrome set as well as mode 7.
  if (mode != 2 && mode != 3 && mode != 7) con.SetVideoMode(3);
  if (con.VideoMode() != 3) {
    MapMonoAttribute(NormalColor);
    MapMonoAttribute(HighlightColor);
    MapMonoAttribute(ReverseColor);
  }
}

}  // namespace tq
