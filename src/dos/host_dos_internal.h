// What the files of the host DOS layer share: the resolved form of a DOS
// name and the small helpers of name handling.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "dos/host_dos.h"
#include "dos/host_paths.h"

namespace tq {

namespace hostdos {


using Environment = std::vector<std::pair<std::string, std::string>>;
// Sets a variable; an entry of the same name in another case keeps its
// name and takes the value.
void SetEnvEntry(Environment& env, std::string_view name, std::string_view value);

inline bool ReadOnlyMode(mode_t m) { return (m & 0222) == 0; }

inline int MapErrno(int e, int fallback) {
  switch (e) {
    case ENOENT: return doserr::FileNotFound;
    case ENOTDIR: return doserr::PathNotFound;
    case EACCES: case EPERM: case EROFS: case EISDIR: case EEXIST: case ETXTBSY:
      return doserr::AccessDenied;
    case EMFILE: case ENFILE: return doserr::TooManyOpenFiles;
    default: return fallback;
  }
}

// Opens an entry to read or change its attributes: a file or directory,
// never through a link; -1 for anything else. st describes what was opened.
// One that can be neither read nor written is opened with O_PATH, which the
// two functions below take all the same.
int OpenForAttributes(const HostPlace& place, struct stat& st);
// The bits recorded for a local entry open as fd.
std::optional<uint8_t> LocalStoredAttr(int fd);
// Records the bits of a local entry open as fd (the default bits: none).
int StoreLocalAttr(int fd, bool directory, uint8_t attr);

}  // namespace hostdos

// What a DOS name stands for: first the lexical parts (Resolve), then the
// host entries they name (WalkDirs).
struct HostDos::Target {
  bool network = false;
  char drive = 0;  // 0: named by server and volume
  std::string server, volume;
  std::string root;        // host directory nothing may leave
  std::size_t floor = 0;   // leading components ".." cannot remove (a drive's mapped root)
  std::vector<std::string> comps;
  // Filled in by WalkDirs.
  HostWalk walk;           // ends in the directory holding the last component
  std::string name;        // host name of the last component (upper case when new)
  HostPlace place;         // the entry, or where its link leads (when it exists)
  std::string hostPath;    // for diagnostics and the child's argument: never opened by name
  std::string dirVol;      // volume-relative path of the directory (network)
  std::string selfVol;     // volume-relative path of the entry itself
  bool exists = false, isRoot = false;
  struct stat st {};

  int DirFd() const { return walk.Dir()->Get(); }
};

}  // namespace tq
