// File attributes in the host DOS layer: read-only from the host's write
// bits, the other bits kept in an extended attribute or by the server.
#include "dos/host_dos_internal.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tq {

using namespace hostdos;

int hostdos::OpenForAttributes(const HostPlace& place, struct stat& st) {
  bool dir = S_ISDIR(place.st.st_mode);
  if (!dir && !S_ISREG(place.st.st_mode)) return -1;
  // Non-blocking, so that a FIFO swapped in since the look-up does not hold
  // us up; write-only for a file that cannot be read.
  int fd = place.Open((dir ? O_DIRECTORY : 0) | O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && !dir && errno == EACCES) fd = place.Open(O_WRONLY | O_NONBLOCK | O_NOCTTY);
  // Neither readable nor writable (a directory of mode 0311): a descriptor
  // that only names the entry, as its owner may still change both.
  if (fd < 0 && errno == EACCES) fd = place.Open((dir ? O_DIRECTORY : 0) | O_PATH);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

namespace {

constexpr const char* kAttrName = "user.dos.attr";

// A descriptor opened with O_PATH takes none of these calls (EBADF): they
// are made again through the name /proc gives it, which leads to that very
// entry, not through any name of the walk.
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

ssize_t GetXattr(int fd, void* value, std::size_t size) {
  ssize_t n = fgetxattr(fd, kAttrName, value, size);
  if (n < 0 && errno == EBADF) n = getxattr(ProcName(fd).c_str(), kAttrName, value, size);
  return n;
}

int SetXattr(int fd, const void* value, std::size_t size) {
  int r = fsetxattr(fd, kAttrName, value, size, 0);
  if (r != 0 && errno == EBADF) r = setxattr(ProcName(fd).c_str(), kAttrName, value, size, 0);
  return r;
}

void RemoveXattr(int fd) {
  if (fremovexattr(fd, kAttrName) != 0 && errno == EBADF)
    removexattr(ProcName(fd).c_str(), kAttrName);
}

int ChangeMode(int fd, mode_t mode) {
  int r = fchmod(fd, mode);
  if (r != 0 && errno == EBADF) r = chmod(ProcName(fd).c_str(), mode);
  return r;
}

}  // namespace

std::optional<uint8_t> hostdos::LocalStoredAttr(int fd) {
  unsigned char b = 0;
  if (fd >= 0 && GetXattr(fd, &b, 1) == 1) return b;
  return std::nullopt;
}

int hostdos::StoreLocalAttr(int fd, bool directory, uint8_t attr) {
  uint8_t defaultBits = directory ? 0 : dosattr::Archive;
  uint8_t b = attr & dosattr::Kept;
  if (b == defaultBits) {
    RemoveXattr(fd);
    return 0;
  }
  if (SetXattr(fd, &b, 1) != 0) return doserr::AccessDenied;
  return 0;
}

uint8_t HostDos::AttributesOf(const Target& t) {
  bool dir = S_ISDIR(t.st.st_mode);
  uint8_t a = dir ? dosattr::Directory : 0;
  if (ReadOnlyMode(t.st.st_mode)) a |= dosattr::ReadOnly;
  if (t.isRoot) return dosattr::Directory;
  std::optional<uint8_t> kept;
  if (t.network) {
    kept = network_->GetStoredAttributes(t.server, t.volume, t.selfVol);
  } else {
    struct stat st;
    HostFd fd(OpenForAttributes(t.place, st));
    kept = LocalStoredAttr(fd.Get());
  }
  uint8_t k = kept ? *kept : (dir ? 0 : dosattr::Archive);
  return a | (k & dosattr::Kept);
}

int HostDos::StoreAttributes(const Target& t, std::optional<uint8_t> attr) {
  if (t.network) {
    // As on a local drive, bits that an entry without a record reads as
    // anyway are not kept: a new file costs the server no record, and
    // replacing one no rewrite of its state.
    const uint8_t defaultBits = S_ISDIR(t.st.st_mode) ? 0 : dosattr::Archive;
    if (attr && (*attr & dosattr::Kept) == defaultBits) attr.reset();
    return network_->SetStoredAttributes(t.server, t.volume, t.selfVol, attr);
  }
  if (!attr) return 0;  // a local file's bits go with its inode
  struct stat st;
  HostFd fd(OpenForAttributes(t.place, st));
  if (!fd) return doserr::AccessDenied;
  return StoreLocalAttr(fd.Get(), S_ISDIR(t.st.st_mode), *attr);
}

int HostDos::GetAttributes(std::string_view name, uint8_t& attr) {
  Target t;
  if (int e = Resolve(name, t, false)) return e;
  if (int e = WalkDirs(t, true)) return e;
  if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Search)) return e;
  if (!t.exists) return doserr::FileNotFound;
  attr = AttributesOf(t);
  return 0;
}

int HostDos::SetAttributes(std::string_view name, uint8_t attr) {
  Target t;
  if (int e = Resolve(name, t, false)) return e;
  if (int e = WalkDirs(t, true)) return e;
  if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Modify)) return e;
  if (!t.exists) return doserr::FileNotFound;
  if (t.isRoot || (attr & (dosattr::Directory | dosattr::VolumeLabel)))
    return doserr::AccessDenied;
  // One descriptor for the bits and the mode, so both go to the same entry.
  HostFd fd(OpenForAttributes(t.place, t.st));
  if (!fd) return doserr::AccessDenied;
  if (t.network) {
    if (int e = StoreAttributes(t, attr & dosattr::Kept)) return e;
  } else if (int e = StoreLocalAttr(fd.Get(), S_ISDIR(t.st.st_mode), attr & dosattr::Kept)) {
    return e;
  }
  mode_t m = t.st.st_mode & 07777;
  mode_t want = (attr & dosattr::ReadOnly) ? (m & ~mode_t(0222))
                                           : (ReadOnlyMode(m) ? (m | 0200) : m);
  if (want != m && ChangeMode(fd.Get(), want) != 0) return doserr::AccessDenied;
  return 0;
}

}  // namespace tq
