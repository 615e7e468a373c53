// The texts of symbolic links in a drive, as the host look-up walks them:
// three links (C:\L1, C:\DATA\L2, C:\DATA\SUB\L3) and a DOS name, cut at
// the byte 1Eh. Whatever the links say, nothing outside the drive is opened
// or found, and no descriptor is left open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/host_dos.h"
#include "dos/host_paths.h"
#include "fuzz_support.h"

namespace {

const char kSecret[] = "secret";

struct Tree {
  std::string drive;
  struct stat secret[2];
};

const Tree& Layout() {
  static const Tree tree = [] {
    Tree t;
    const std::string& d = tq::fuzz::ScratchDir();
    for (const char* dir : {"drive", "drive/DATA", "drive/DATA/SUB", "outside"})
      ::mkdir((d + "/" + dir).c_str(), 0755);
    tq::fuzz::WriteScratch("drive/A.TXT", "inside");
    tq::fuzz::WriteScratch("drive/DATA/B.TXT", "inside");
    ::stat(tq::fuzz::WriteScratch("SECRET.TXT", kSecret).c_str(), &t.secret[0]);
    ::stat(tq::fuzz::WriteScratch("outside/SECRET.TXT", kSecret).c_str(), &t.secret[1]);
    t.drive = d + "/drive";
    return t;
  }();
  return tree;
}

bool IsSecret(const Tree& t, const struct stat& st) {
  for (const auto& s : t.secret)
    if (st.st_dev == s.st_dev && st.st_ino == s.st_ino) return true;
  return false;
}

// The lowest free descriptor: higher after a run when one was left open.
int LowestFree() {
  int fd = ::dup(0);
  if (fd >= 0) ::close(fd);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  const Tree& tree = Layout();
  std::vector<std::string> parts = fuzz::SplitParts(data, size, 4);
  parts.resize(4);
  const char* links[] = {"L1", "DATA/L2", "DATA/SUB/L3"};
  for (int i = 0; i < 3; ++i) {
    std::string text = parts[i].substr(0, parts[i].find('\0'));
    if (!text.empty() && text.size() < PATH_MAX)
      ::symlink(text.c_str(), (tree.drive + "/" + links[i]).c_str());
  }
  const std::string& name = parts[3];
  const int freeBefore = LowestFree();
  {
    HostDos dos;
    dos.MapLocalDrive('C', tree.drive);
    dos.SetCurrentDriveLetter('C');
    dos.SetCurrentDirectoryOf('C', "DATA");
    uint16_t h = 0;
    if (dos.Open(name, dosmode::Read, h) == 0) {
      char buf[16];
      std::size_t n = 0;
      // Only what a link reached matters here, not whether the calls succeed.
      (void)dos.Read(h, buf, sizeof buf, n);
      if (std::string(buf, n) == kSecret) fuzz::Finding("a link opened a file outside the drive");
      (void)dos.Close(h);
    }
    uint8_t attr = 0;
    (void)dos.GetAttributes(name, attr);
    SearchRec rec;
    for (int e = dos.FindFirst(name, 0x16, rec); e == 0; e = dos.FindNext(rec)) {
    }
    // The simulated server's look-up, by parts below the drive's root.
    std::vector<std::string> server;
    std::string part;
    for (char c : name + "\\") {
      if (c != '\\') {
        part += c;
      } else if (!part.empty()) {
        if (part != "." && part != "..") server.push_back(part);
        part.clear();
      }
    }
    struct stat st;
    if (FindHostPath(tree.drive, server, st) == HostLookup::Found && IsSecret(tree, st))
      fuzz::Finding("the server's look-up found a file outside the drive");
  }
  if (LowestFree() != freeBefore) fuzz::Finding("a descriptor was left open");
  for (const char* l : links) ::unlink((tree.drive + "/" + l).c_str());
  return 0;
}
