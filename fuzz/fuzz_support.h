// What the fuzz targets share: the program's own ends as normal returns,
// an input cut into the files of one run, and a scratch directory on the
// host for the readers that take a file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/memory_console.h"
#include "core/platform.h"
#include "core/program.h"
#include "lists/memory_dos.h"

namespace tq::fuzz {

// One input's run of the product's code: a console without keys (a fatal
// error's wait then ends the run) and a DOS layer, files in memory unless
// told, as the platform, with the program's end cleared; the empty platform
// again at the end of the scope, so that no input runs on another's.
template <typename DosLayer = testing_lists::MemoryDos>
struct PlatformRun {
  MemoryConsole console;
  DosLayer dos;

  PlatformRun() {
    Platform p;
    p.console = &console;
    p.dos = &dos;
    SetPlatform(p);
    ResetProgramEnd();
  }
  ~PlatformRun() { SetPlatform(Platform{}); }
  PlatformRun(const PlatformRun&) = delete;
  PlatformRun& operator=(const PlatformRun&) = delete;
};

// Parts of one input, cut at each record separator byte (1Eh): the first
// part is the first file, and so on. Fewer separators give fewer parts (a
// missing file); the last part keeps any further separators.
inline std::vector<std::string> SplitParts(const uint8_t* data, std::size_t size, std::size_t parts) {
  std::vector<std::string> out;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (out.size() + 1 < parts) {
    std::size_t cut = rest.find('\x1e');
    if (cut == std::string_view::npos) break;
    out.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut + 1);
  }
  out.emplace_back(rest);
  return out;
}

// A directory of its own for this fuzzing process, made on first use and
// removed at its end.
const std::string& ScratchDir();
// Writes bytes to a file of the scratch directory and gives its path.
std::string WriteScratch(const std::string& name, std::string_view bytes);
// The whole of a file of the scratch directory.
std::string ReadScratch(const std::string& name);
// A small site in the scratch directory, made on first use: drives c and
// f, volumes fs1/sys (with PUBLIC, DATA and TESSIMAL) and fs2/sys (with
// MHS), and the state directory with both servers' state files (FS1:
// SUPERVISOR and JOE, a member of EVERYONE with rights in SYS:DATA; FS2:
// SUPERVISOR). Gives the scratch directory.
const std::string& SmallSite();

// A finding: what the harness itself checks, beyond the sanitizers.
[[noreturn]] inline void Finding(const char* what) {
  __builtin_printf("FINDING: %s\n", what);
  std::abort();
}

}  // namespace tq::fuzz
