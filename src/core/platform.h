// The platform services the product runs on, reached through small
// interfaces so that a whole program run can execute in-process on an
// in-memory console and a test file tree.
#pragma once

#include <string>
#include <vector>

namespace tq {

class Console;
class Dos;
class NetWareShell;

struct Platform {
  Console* console = nullptr;
  Dos* dos = nullptr;
  NetWareShell* shell = nullptr;  // null: plain DOS, no NetWare shell loaded
  std::vector<std::string> args;  // command-line arguments, without the program name
};

// The platform of the running program (set by the entry point).
Platform& Sys();
void SetPlatform(const Platform& platform);

}  // namespace tq
