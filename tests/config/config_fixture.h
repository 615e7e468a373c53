// A small stage for the configuration modules: a temporary tree as drive C:
// with the product directory C:\TQ (CustomPath), an in-memory console, and
// a way to catch the program's end inside a test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/path_params.h"
#include "console/memory_console.h"
#include "core/platform.h"
#include "core/program.h"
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
  // Runs fn; the program's end, when fn ends it.
  static std::optional<ProgramExit> Ends(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const ProgramExit& e) {
      return e;
    }
    return std::nullopt;
  }
  std::string Screen() const { return console.Dump(); }
  // A screen row without its trailing blanks (code page 437 bytes).
  std::string TrimmedRow(int row) const { return TrimRight(console.Screen().RowText(row)); }
  static std::string TrimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
  }

  TempTree tree;
  MemoryConsole console;
};

}  // namespace tq
