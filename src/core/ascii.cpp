// ASCII upper-casing and case-blind comparison.
#include "core/ascii.h"

namespace tq {

void AsciiUpperInPlace(std::string& text) {
  for (char& c : text) c = AsciiUpper(c);
}

std::string AsciiUpper(std::string_view text) {
  std::string s(text);
  AsciiUpperInPlace(s);
  return s;
}

bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
  // The sizes must match before the loop runs, because it indexes b with positions taken from a
  // and would read past a shorter b.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

}  // namespace tq
