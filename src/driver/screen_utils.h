// What every screen and every fatal condition shares: the colours, the
// box-drawing characters and frames, the tones, the cursor shape, and the
// one routine through which the program stops on an error it detected.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace tq {

extern uint8_t NormalColor;     // 17h light grey on blue
extern uint8_t HighlightColor;  // 1Fh white on blue
extern uint8_t ReverseColor;    // 70h black on light grey
extern uint16_t ErrorDelay;     // pause of FatalErrorNoWait, in ms

// Box characters of code page 437, one row per frame style: horizontal,
// vertical, four corners (TL, TR, BL, BR), left tee, right tee.
extern const uint8_t BoxChars[2][8];

struct FrameRecord {
  uint8_t style = 0;  // 0 single line, 1 double line
  uint8_t x1 = 1, y1 = 1, x2 = 80, y2 = 25;
};

Console& Con();

[[noreturn]] void FatalError(std::string_view message);
[[noreturn]] void FatalErrorNoWait(std::string_view message);
[[noreturn]] void ErrorExit(std::string_view message, bool waitForKey);
// "--Press any key to continue--", then one key typed after it.
void WaitForAnyKey();

void SetNormalColor();
void SetHighlightColor();
void SetReverseColor();
void DrawFrame(const FrameRecord& frame);
void DrawSeparator(int row, int x1, int x2, int style);
void ErrorBeep();
void Click();
void NormalCursor();
void MapMonoAttribute(uint8_t& attribute);

// Start-up of the module: text mode and colours.
void InitScreenUtils();
// The colours of a colour screen, no pause.
void ResetScreenUtils();

// Writes to the program's standard output, which goes through the text
// screen at the cursor.
void Out(std::string_view text);
void OutLn(std::string_view text = {});

}  // namespace tq
