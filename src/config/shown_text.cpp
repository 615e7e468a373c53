// Escaping of control characters in text shown from outside input.
#include "config/shown_text.h"

namespace tq {

std::string Shown(std::string_view text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += Hex[c >> 4];
      out += Hex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace tq
