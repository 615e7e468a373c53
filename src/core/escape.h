// Text from outside input made safe to show on a terminal: control
// characters would otherwise clear the screen, set the window title or cut a
// message short.
#pragma once

#include <string>
#include <string_view>

namespace tq {

// Control characters (00h-1Fh, 7Fh, and the C1 controls U+0080-U+009F) and
// bytes that are no valid UTF-8 become \xHH, one per byte; all other text,
// backslashes included, stays as it is. Escaping twice changes nothing more.
std::string EscapeControlChars(std::string_view text);

// The same for text shown on the PC text screen, whose bytes from 80h up are
// code page 437 glyphs: only 00h-1Fh and 7Fh become \xHH.
std::string Shown(std::string_view text);

}  // namespace tq
