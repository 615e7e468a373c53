// A whole program run in-process: a temporary file tree as drive C: with the
// product directory C:\TESSIMAL (also the current directory and the
// program's own directory), an in-memory console with scripted keys (which
// also shows what child programs write), and no NetWare shell unless a test
// gives one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/memory_console.h"
#include "core/platform.h"
#include "support/temp_tree.h"

namespace tq {

class ProgramRun {
 public:
  ProgramRun();

  TempTree& Tree() { return tree_; }
  MemoryConsole& Console() { return console_; }
  HostDos& Dos() { return tree_.Dos(); }
  // Writes a file of the product directory.
  void Product(std::string_view name, std::string_view content, mode_t mode = 0644);
  std::string ReadProduct(std::string_view name) const { return tree_.Read("TESSIMAL/" + std::string(name)); }

  void SetShell(NetWareShell* shell) { shell_ = shell; }
  // Runs the program to its end and returns its exit code.
  int Run(std::vector<std::string> args = {});

  // Screen rows as UTF-8, and a cell's attribute (screen coordinates).
  std::string Row(int row) const;
  uint8_t Attr(int col, int row) const { return console_.Screen().At(col, row).attr; }

 private:
  TempTree tree_;
  MemoryConsole console_;
  NetWareShell* shell_ = nullptr;
};

}  // namespace tq
