// The title line's count, drawn at its place and kept inside the frame
// however large the table grows.
#include "driver/list_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/memory_console.h"
#include "core/platform.h"
#include "driver/screen_utils.h"
#include "driver/tables.h"

namespace tq {
namespace {

TEST(ListScreen, TheCountStaysInsideTheFrame) {
  MemoryConsole con;
  Platform saved = Sys();
  Platform p;
  p.console = &con;
  SetPlatform(p);
  const std::pair<int, int> cases[] = {
      {3, 63}, {42, 63}, {1200, 63}, {9999, 63}, {10000, 62}, {123456, 61}, {2000000000, 57}};
  for (const auto& [count, column] : cases) {
    SCOPED_TRACE(count);
    ResetTables();
    EntryCount = count;
    DrawMainScreen();
    const std::string row = con.Screen().RowText(2);
    const std::string text = std::to_string(count) + " Users/Groups";
    EXPECT_EQ(row.substr(static_cast<std::size_t>(column - 1), text.size()), text);
    EXPECT_EQ(row[static_cast<std::size_t>(column - 2)], ' ');
    EXPECT_EQ(static_cast<uint8_t>(row[79]), BoxChars[1][1]) << "the frame's right edge";
  }
  ResetTables();
  SetPlatform(saved);
}

}  // namespace
}  // namespace tq
