// Typed bytes (the terminal's input) made into characters: whatever comes,
// every ASCII byte comes out as itself, in order, and nothing else comes
// out that is not a character. The byte FEh also stands for a function key
// in between (the character begun is forgotten).
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "terminal/typed_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  if (!locale) tq::fuzz::Finding("no C.UTF-8 locale");
  tq::TypedBytes typed;
  std::vector<char32_t> chars;
  std::vector<char32_t> ascii;
  for (std::size_t i = 0; i < size; ++i) {
    typed.Feed(data[i], chars);
    if (data[i] < 0x80) ascii.push_back(data[i]);
    if (data[i] == 0xFE) typed.Clear();
  }
  std::vector<char32_t> gotAscii;
  for (char32_t c : chars) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) tq::fuzz::Finding("not a character");
    if (c < 0x80) gotAscii.push_back(c);
  }
  if (gotAscii != ascii) tq::fuzz::Finding("an ASCII byte lost or changed");
  if (chars.size() > size) tq::fuzz::Finding("more characters than bytes");
  return 0;
}
