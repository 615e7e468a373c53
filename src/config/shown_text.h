// Text from outside input (files, the bindery, the keyboard) as the program
// shows it: control characters escaped, so that no such byte reaches the
// screen or the terminal raw.
#pragma once

#include <string>
#include <string_view>

namespace tq {

// Bytes below 20h and 7Fh become \xHH (upper-case hex digits); every other
// byte stays as it is: on the text screen bytes from 80h on are code page
// 437 glyphs, not the UTF-8 that EscapeControlChars (core/escape.h) checks
// in text for the host's terminal.
std::string Shown(std::string_view text);

}  // namespace tq
