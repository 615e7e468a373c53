// The host file system as the DOS layer and the simulated file servers both
// see it: the directory test, and the case-blind look-up of names below a
// root that never leads outside it.
//
// Names are found without regard to case: the exact spelling first, then
// the upper-case one, then the first match in byte order. A symbolic link
// is followed while it leads to a place inside the root. One that leads
// outside the root, or nowhere, is refused: it is there, but nothing is
// reached through it, and it is never taken for a missing name (the DOS
// layer answers access denied for it, and so does the simulated server).
//
// The look-up walks from a descriptor of the root, one entry at a time,
// never following a link on the host's say (a link's text is read and
// walked the same way, its ".." taking back a step of the walk), and hands
// back descriptors: what is then opened, created, renamed or removed is
// named relative to a directory already reached, so an entry swapped for a
// link after the look-up cannot lead anywhere else.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// True when path is a directory (a link to one counts).
bool IsHostDirectory(const std::string& path);
// The absolute path without links; empty when it cannot be resolved.
std::string HostRealPath(const std::string& path);

enum class HostLookup { Found, Missing, Refused };

// An open host descriptor, closed with the object.
class HostFd {
 public:
  HostFd() = default;
  explicit HostFd(int fd) : fd_(fd) {}
  ~HostFd();
  HostFd(HostFd&& other) noexcept : fd_(other.Release()) {}
  HostFd& operator=(HostFd&& other) noexcept;
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;

  int Get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

using HostDirRef = std::shared_ptr<const HostFd>;

// An entry reached below a root: the entry name of the directory dir, or dir
// itself when name is empty. st describes it (a link is never one: a place
// is where a link leads).
struct HostPlace {
  HostDirRef dir;
  std::string name;
  struct stat st {};

  int DirFd() const { return dir ? dir->Get() : -1; }
  // Opens it relative to dir, never following a link (O_NOFOLLOW and
  // O_CLOEXEC are added); -1 with errno set when it cannot be opened. A
  // descriptor opened with O_PATH may be a link swapped in since: check
  // what fstat says.
  int Open(int flags, mode_t mode = 0) const;
};

// A walk below one root: the directory reached so far, held open, and the
// directories on the way down to it.
class HostWalk {
 public:
  // Starts at the root; false when it is not a directory.
  bool Start(const std::string& root);
  // The directory reached.
  const HostDirRef& Dir() const { return way_.back().fd; }
  const struct stat& DirStat() const { return way_.back().st; }
  const struct stat& RootStat() const { return way_.front().st; }

  // Looks name up in the directory reached, without regard to case.
  // spelling is the host name of the entry (also of a refused one), place
  // the entry or where its link leads.
  HostLookup Find(std::string_view name, std::string& spelling, HostPlace& place) const;
  // Looks up an entry by its exact host name (as a directory lists it).
  HostLookup FindExact(const std::string& hostName, HostPlace& place) const;
  // Steps into the directory name (without regard to case); Missing also
  // when it is not a directory. spelling as for Find.
  HostLookup Enter(std::string_view name, std::string* spelling = nullptr);

  // The names in the directory reached (without "." and ".."), in the order
  // the host gives them; false when it cannot be read.
  bool List(std::vector<std::string>& names) const;

 private:
  struct Step {
    HostDirRef fd;
    struct stat st {};
  };
  using Way = std::vector<Step>;

  HostLookup Resolve(Way& way, const std::string& name, bool inLink, HostPlace& place,
                     int& links) const;
  HostLookup FollowLink(Way& way, const std::string& text, HostPlace& place, int& links) const;
  bool StripRoot(const std::string& text, std::vector<std::string>& rest) const;
  HostLookup FindIn(Way& way, std::string_view name, std::string& spelling,
                    HostPlace& place) const;

  std::string root_;
  Way way_;
};

// Finds the entry that parts name below root, part by part; every part but
// the last must be a directory (else Missing). st describes it.
HostLookup FindHostPath(const std::string& root, const std::vector<std::string>& parts,
                        struct stat& st);

}  // namespace tq
