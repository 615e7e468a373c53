// The scratch directory of a fuzzing process.
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tq::fuzz {

namespace {

// Gives a fuzzing process one directory of its own and the files in it. Scratch creates it on the
// first call of ScratchDir and removes it when the process exits normally; WriteScratch,
// ReadScratch and SmallSite work below it and so trigger its creation. Failing to create the
// directory, or to open or write a file, aborts the process.
struct Scratch {
  std::string dir;
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tq-fuzz-XXXXXX";
    // mkdtemp replaces the six X in pattern itself, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const std::string& ScratchDir() {
  static Scratch scratch;
  return scratch.dir;
}

std::string WriteScratch(const std::string& name, std::string_view bytes) {
  std::string path = ScratchDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so the test below also sees late write errors.
  out.close();
  if (!out) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

std::string ReadScratch(const std::string& name) {
  const std::string path = ScratchDir() + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::perror(path.c_str());
    std::abort();
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& SmallSite() {
  static const std::string root = [] {
    const std::string& d = ScratchDir();
    // Parents stand before their children, as mkdir makes one level only.
    for (const char* dir : {"c", "c/DOS", "f", "fs1", "fs1/sys", "fs1/sys/PUBLIC", "fs1/sys/DATA", "fs1/sys/TESSIMAL",
                            "fs2", "fs2/sys", "fs2/sys/MHS", "state"})
      ::mkdir((d + "/" + dir).c_str(), 0755);
    WriteScratch("state/FS1.toml", R"([users.SUPERVISOR]
id = "00000001"
[users.JOE]
id = "0A000002"
groups = ["EVERYONE"]
[groups.EVERYONE]
id = "02000001"
[trustees."SYS:DATA"]
JOE = "RF"
)");
    WriteScratch("state/FS2.toml", "[users.SUPERVISOR]\nid = \"00000001\"\n");
    return d;
  }();
  return root;
}

}  // namespace tq::fuzz
