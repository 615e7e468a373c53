// ASCII letter case, the only case the system knows: upper-casing changes
// the letters a to z and nothing else (accented letters stay as they are).
#pragma once

#include <string>
#include <string_view>

namespace tq {

constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
std::string AsciiUpper(std::string_view text);
void AsciiUpperInPlace(std::string& text);
// Equal but for the case of the letters a to z.
bool AsciiEqualNoCase(std::string_view a, std::string_view b);

}  // namespace tq
