#include "core/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace tq {
namespace {

TEST(EscapeControlChars, ControlBytesBecomeHexAndTextStays) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"FS1\\SYS:MHS, 3.11", "FS1\\SYS:MHS, 3.11"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {"cut\0here"s, "cut\\x00here"},
      {"tab\there\r\n\x7f", "tab\\x09here\\x0D\\x0A\\x7F"},
      {"Gr\xc3\xbc\xc3\x9f \xe2\x95\x94", "Gr\xc3\xbc\xc3\x9f \xe2\x95\x94"},  // UTF-8 text stays
      {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},  // a C1 control in UTF-8 (CSI)
      {"\x9b" "2J \xff\xc3", "\\x9B2J \\xFF\\xC3"},  // bytes that are no UTF-8
      {"\xe2\x95", "\\xE2\\x95"},                     // a sequence cut short
      // Over-long forms, surrogates and values beyond Unicode are no UTF-8.
      {"\xe0\x80\xaf \xf0\x80\x80\xaf", "\\xE0\\x80\\xAF \\xF0\\x80\\x80\\xAF"},
      {"\xed\xa0\x80 \xed\xbf\xbf", "\\xED\\xA0\\x80 \\xED\\xBF\\xBF"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xe0\xa0\x80 \xef\xbf\xbd \xf4\x8f\xbf\xbf", "\xe0\xa0\x80 \xef\xbf\xbd \xf4\x8f\xbf\xbf"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeControlChars(in), out) << in;
}

TEST(Shown, OnlyControlBytesBecomeHexTheCodePagesOwnStay) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"FS1\\SYS:MHS", "FS1\\SYS:MHS"},
      {"\x1b[2J\x07", "\\x1B[2J\\x07"},
      {"cut\0here\x7f"s, "cut\\x00here\\x7F"},
      {"\x9b\xc4\xb3\xff", "\x9b\xc4\xb3\xff"},  // glyphs of the text screen
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Shown(in), out) << in;
}

}  // namespace
}  // namespace tq
