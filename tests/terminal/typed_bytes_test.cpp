// Typed bytes made into characters: a byte that is no UTF-8 is dropped on
// its own and never takes the key after it.
#include "terminal/typed_bytes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace tq {
namespace {

TEST(TypedBytes, AByteThatIsNoUtf8NeverTakesTheNextKey) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const std::pair<std::string, std::u32string> cases[] = {
      {"\xE9Z", U"Z"},                // a lead byte cut short
      {"\x80\r", U"\r"},              // a lone continuation byte
      {"\xFF\x1B", U"\x1B"},          // a byte never used, then an escape
      {"\xC3\xA9", U"\u00E9"},        // whole: é
      {"\xE9\xC3\xA9", U"\u00E9"},    // cut short by a whole one
      {"\xF0\x9F\x98\x80Z", U"\U0001F600Z"},
      {"\xF0\x9F\x98Z", U"Z"},
      {"\xC0\xAFZ", U"Z"},            // an overlong form
      {"\xF8\x88\x80\x80\x80Z", U"Z"},  // beyond Unicode
      {"\xED\xA0\x80Z", U"Z"},        // a surrogate
      {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const auto& [bytes, want] : cases) {
    TypedBytes t;
    std::vector<char32_t> got;
    for (char b : bytes) t.Feed(static_cast<unsigned char>(b), got);
    EXPECT_EQ(std::u32string(got.begin(), got.end()), want) << testing::PrintToString(bytes);
  }
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace
}  // namespace tq
