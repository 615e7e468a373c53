// A small stage for the configuration modules: a temporary tree as drive C:
// with the product directory C:\TQ (CustomPath) and an in-memory console.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/path_params.h"
#include "config/text_utils.h"
#include "console/memory_console.h"
#include "core/platform.h"
#include "core/program.h"
#include "support/program_end.h"
#include "support/temp_tree.h"

namespace tq {

class ConfigStage : public ::testing::Test {
 protected:
  ConfigStage() {
    tree.MakeDir("TQ");
    Platform p;
    p.console = &console;
    p.dos = &tree.Dos();
    SetPlatform(p);
    ResetProgramEnd();
    ResetPathParameters();
    CustomPath = "C:\\TQ";
    ProductPath = CustomPath;
  }
  ~ConfigStage() override {
    ResetPathParameters();
    SetPlatform(Platform{});
  }

  void File(std::string_view name, std::string_view content) {
    tree.Write("TQ/" + std::string(name), content);
  }
  std::string Screen() const { return console.Dump(); }
  // A screen row without its trailing blanks (code page 437 bytes).
  std::string TrimmedRow(int row) const { return TrimRight(console.Screen().RowText(row), ' '); }

  TempTree tree;
  MemoryConsole console;
};

}  // namespace tq
