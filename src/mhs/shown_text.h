// Text from outside input (names from NETDIR.TAB, the bindery, a directory
// search) as the save run shows it on the text screen: a control character
// would move the cursor, ring the bell or end the line, so each one is
// shown as \xHH instead. Other bytes are code page 437 glyphs and stay.
#pragma once

#include <string>
#include <string_view>

namespace tq {

inline std::string ShownText(std::string_view text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += Hex[b >> 4];
      out += Hex[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tq
