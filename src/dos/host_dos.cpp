#include "dos/host_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tq {

namespace {

constexpr const char* kAttrName = "user.dos.attr";
constexpr uint8_t kKeptBits = dosattr::Hidden | dosattr::System | dosattr::Archive |
                              dosattr::Shareable;

char Up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Up(c);
  return r;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!realpath(p.c_str(), buf)) return {};
  return buf;
}

bool Inside(const std::string& real, const std::string& rootReal) {
  if (rootReal == "/") return true;
  return real == rootReal ||
         (real.size() > rootReal.size() && real.compare(0, rootReal.size(), rootReal) == 0 &&
          real[rootReal.size()] == '/');
}

std::vector<std::string> SplitDir(std::string_view dir) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : dir) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Characters DOS does not allow in a name (wildcards are checked apart).
bool BadNameChar(unsigned char c) {
  return c < 0x20 || c == '"' || c == ':' || c == '<' || c == '>' || c == '|';
}

bool IsWild(char c) { return c == '*' || c == '?'; }

bool ReadOnlyMode(mode_t m) { return (m & 0222) == 0; }

// One piece (name or extension) of a DOS wildcard match: "?" matches one
// character or none at the end, "*" the rest of the piece.
bool MatchPiece(std::string_view p, std::string_view n) {
  std::size_t j = 0;
  for (char pc : p) {
    if (pc == '*') return true;
    if (pc == '?') {
      if (j < n.size()) ++j;
      continue;
    }
    if (j >= n.size() || Up(pc) != Up(n[j])) return false;
    ++j;
  }
  return j == n.size();
}

void SplitExt(std::string_view s, std::string_view& name, std::string_view& ext) {
  std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    name = s;
    ext = {};
  } else {
    name = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

int MapErrno(int e, int fallback) {
  switch (e) {
    case ENOENT: return doserr::FileNotFound;
    case ENOTDIR: return doserr::PathNotFound;
    case EACCES: case EPERM: case EROFS: case EISDIR: case EEXIST: case ETXTBSY:
      return doserr::AccessDenied;
    case EMFILE: case ENFILE: return doserr::TooManyOpenFiles;
    default: return fallback;
  }
}

std::optional<uint8_t> LocalStoredAttr(const std::string& path) {
  unsigned char b = 0;
  if (getxattr(path.c_str(), kAttrName, &b, 1) == 1) return b;
  return std::nullopt;
}

}  // namespace

// What a DOS name stands for: first the lexical parts (Resolve), then the
// host entries they name (WalkDirs).
struct HostDos::Target {
  bool network = false;
  char drive = 0;  // 0: named by server and volume
  std::string server, volume;
  std::string root;        // host directory nothing may leave
  std::string rootReal;
  std::size_t floor = 0;   // leading components ".." cannot remove (a drive's mapped root)
  std::vector<std::string> comps;
  // Filled in by WalkDirs.
  std::string hostDir;     // the directory holding the last component
  std::string name;        // host name of the last component (upper case when new)
  std::string hostPath;
  std::string dirVol;      // volume-relative path of hostDir (network)
  std::string selfVol;     // volume-relative path of the entry itself
  bool exists = false, isRoot = false;
  struct stat st {};
};

HostDos::~HostDos() {
  for (auto& h : handles_)
    if (h) ::close(h->fd);
}

void HostDos::MapLocalDrive(char letter, std::string hostDir) {
  localDrives_[Up(letter)] = std::move(hostDir);
}

void HostDos::UnmapLocalDrive(char letter) { localDrives_.erase(Up(letter)); }

void HostDos::SetCurrentDriveLetter(char letter) { currentDrive_ = Up(letter); }

void HostDos::SetCurrentDirectoryOf(char letter, std::string_view dir) {
  std::string joined;
  for (const auto& c : SplitDir(dir)) joined += (joined.empty() ? "" : "\\") + Upper(c);
  currentDirs_[Up(letter)] = joined;
}

std::string& HostDos::CurrentDirRef(char letter) { return currentDirs_[letter]; }

void HostDos::SetEnvironment(std::vector<std::pair<std::string, std::string>> env) {
  env_ = std::move(env);
}

void HostDos::SetEnvVar(std::string_view name, std::string_view value) {
  for (auto& [n, v] : env_)
    if (EqualNoCase(n, name)) {
      v = value;
      return;
    }
  env_.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> HostDos::GetEnv(std::string_view name) {
  for (const auto& [n, v] : env_)
    if (n == name) return v;
  for (const auto& [n, v] : env_)
    if (EqualNoCase(n, name)) return v;
  return std::nullopt;
}

bool HostDos::DriveExists(char letter) {
  if (network_) {
    std::string s, v, d;
    if (network_->DriveMapping(letter, s, v, d)) return true;
  }
  return localDrives_.count(letter) != 0;
}

int HostDos::ResolveDrive(char letter, Target& t) {
  t.drive = letter;
  if (network_) {
    std::string server, volume, rootDir;
    if (network_->DriveMapping(letter, server, volume, rootDir)) {
      std::string hostRoot;
      t.server = Upper(server);
      t.volume = Upper(volume);
      if (!network_->ResolveVolume(t.server, t.volume, hostRoot)) return doserr::PathNotFound;
      t.network = true;
      t.root = hostRoot;
      t.comps = SplitDir(rootDir);
      t.floor = t.comps.size();
      return 0;
    }
  }
  auto it = localDrives_.find(letter);
  if (it == localDrives_.end()) return doserr::PathNotFound;
  t.root = it->second;
  return 0;
}

int HostDos::Resolve(std::string_view name, Target& t, bool wildLast) {
  std::string s(name);
  for (char& c : s) {
    if (c == '/') c = '\\';
    if (c == '\0') return doserr::PathNotFound;
  }
  if (s.empty()) return doserr::PathNotFound;
  std::size_t colon = s.find(':');
  std::string rest;
  bool absolute = false;
  if (colon == std::string::npos) {
    if (int e = ResolveDrive(currentDrive_, t)) return e;
    rest = s;
  } else if (colon == 1 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    if (int e = ResolveDrive(Up(s[0]), t)) return e;
    rest = s.substr(2);
  } else if (colon > 0) {
    // SERVER\VOLUME:PATH, or VOLUME:PATH on the default server.
    std::string pre = s.substr(0, colon);
    std::size_t bs = pre.find('\\');
    std::string server, volume;
    if (bs == std::string::npos) {
      volume = pre;
    } else {
      server = pre.substr(0, bs);
      volume = pre.substr(bs + 1);
      if (server.empty() || volume.find('\\') != std::string::npos) return doserr::PathNotFound;
    }
    if (volume.empty()) return doserr::PathNotFound;
    for (char c : server + volume)
      if (BadNameChar(c) || IsWild(c)) return doserr::PathNotFound;
    if (!network_) return doserr::PathNotFound;
    t.server = Upper(server);
    t.volume = Upper(volume);
    std::string hostRoot;
    if (!network_->ResolveVolume(t.server, t.volume, hostRoot)) return doserr::PathNotFound;
    t.network = true;
    t.root = hostRoot;
    rest = s.substr(colon + 1);
    absolute = true;
  } else {
    return doserr::PathNotFound;
  }
  if (rest.find(':') != std::string::npos) return doserr::PathNotFound;
  if (!rest.empty() && rest[0] == '\\') {
    absolute = true;
    rest.erase(0, 1);
  }
  if (!absolute && t.drive)
    for (auto& c : SplitDir(CurrentDirRef(t.drive))) t.comps.push_back(c);

  std::vector<std::string> tokens;
  {
    std::size_t start = 0;
    while (true) {
      std::size_t p = rest.find('\\', start);
      tokens.push_back(rest.substr(start, p == std::string::npos ? std::string::npos : p - start));
      if (p == std::string::npos) break;
      start = p + 1;
    }
  }
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    std::string tok = tokens[k];
    bool last = k + 1 == tokens.size();
    if (tok.empty()) {
      if (last) break;  // a trailing "\", or nothing after the drive
      return doserr::PathNotFound;
    }
    if (tok == ".") continue;
    if (tok == "..") {
      if (t.comps.size() > t.floor) t.comps.pop_back();
      continue;
    }
    bool wild = false;
    for (char c : tok) {
      if (BadNameChar(static_cast<unsigned char>(c))) return doserr::PathNotFound;
      if (IsWild(c)) wild = true;
    }
    if (wild && !(last && wildLast)) return doserr::PathNotFound;
    if (!wild) {
      // "NAME." is "NAME" to DOS; a name of dots only is not a name.
      while (!tok.empty() && tok.back() == '.') tok.pop_back();
      if (tok.empty()) return doserr::PathNotFound;
    }
    t.comps.push_back(tok);
  }
  return 0;
}

namespace {

// Finds comp in dir without regard to case: the exact spelling first, then
// the upper-case one, then the first match in byte order. 0 found, 2 not
// there, 5 a symbolic link leading outside the root (or nowhere).
int Lookup(const std::string& dir, const std::string& comp, const std::string& rootReal,
           std::string& found, struct stat& st) {
  auto tryName = [&](const std::string& nm) -> int {
    struct stat ls;
    std::string p = Join(dir, nm);
    if (lstat(p.c_str(), &ls) != 0) return -1;
    found = nm;
    if (S_ISLNK(ls.st_mode)) {
      std::string real = RealPath(p);
      if (real.empty() || !Inside(real, rootReal)) return doserr::AccessDenied;
      if (stat(p.c_str(), &st) != 0) return doserr::AccessDenied;
    } else {
      st = ls;
    }
    return 0;
  };
  int r = tryName(comp);
  if (r >= 0) return r;
  std::string up = Upper(comp);
  if (up != comp && (r = tryName(up)) >= 0) return r;
  DIR* d = opendir(dir.c_str());
  if (!d) return doserr::FileNotFound;
  std::vector<std::string> matches;
  while (dirent* e = readdir(d))
    if (EqualNoCase(e->d_name, comp)) matches.emplace_back(e->d_name);
  closedir(d);
  std::sort(matches.begin(), matches.end());
  for (const auto& m : matches)
    if ((r = tryName(m)) >= 0) return r;
  return doserr::FileNotFound;
}

}  // namespace

int HostDos::WalkDirs(Target& t, bool lookupLast) {
  struct stat rs;
  if (stat(t.root.c_str(), &rs) != 0 || !S_ISDIR(rs.st_mode)) return doserr::PathNotFound;
  t.rootReal = RealPath(t.root);
  if (t.rootReal.empty()) return doserr::PathNotFound;
  std::string cur = t.root;
  std::string vol;
  if (t.comps.empty()) {
    t.isRoot = t.exists = true;
    t.hostDir = t.hostPath = cur;
    t.st = rs;
    return 0;
  }
  for (std::size_t i = 0; i + 1 < t.comps.size(); ++i) {
    std::string found;
    struct stat st;
    int r = Lookup(cur, t.comps[i], t.rootReal, found, st);
    if (r == doserr::FileNotFound) return doserr::PathNotFound;
    if (r) return r;
    if (!S_ISDIR(st.st_mode)) return doserr::PathNotFound;
    cur = Join(cur, found);
    vol += (vol.empty() ? "" : "\\") + Upper(t.comps[i]);
  }
  t.hostDir = cur;
  t.dirVol = vol;
  const std::string& last = t.comps.back();
  t.selfVol = vol + (vol.empty() ? "" : "\\") + Upper(last);
  t.name = Upper(last);
  if (lookupLast) {
    std::string found;
    int r = Lookup(cur, last, t.rootReal, found, t.st);
    if (r == 0) {
      t.exists = true;
      t.name = found;
    } else if (r != doserr::FileNotFound) {
      return r;
    }
  }
  t.hostPath = Join(cur, t.name);
  return 0;
}

int HostDos::CheckNet(const Target& t, const std::string& dirVol, NetworkFiles::Right right) {
  if (!t.network) return 0;
  return network_->CheckRight(t.server, t.volume, dirVol, right);
}

std::string HostDos::HostPathOf(std::string_view name) {
  Target t;
  if (Resolve(name, t, false) || WalkDirs(t, true)) return {};
  return t.hostPath;
}

uint8_t HostDos::AttributesOf(const Target& t) {
  bool dir = S_ISDIR(t.st.st_mode);
  uint8_t a = dir ? dosattr::Directory : 0;
  if (ReadOnlyMode(t.st.st_mode)) a |= dosattr::ReadOnly;
  if (t.isRoot) return dosattr::Directory;
  std::optional<uint8_t> kept =
      t.network ? network_->GetStoredAttributes(t.server, t.volume, t.selfVol)
                : LocalStoredAttr(t.hostPath);
  uint8_t k = kept ? *kept : (dir ? 0 : dosattr::Archive);
  return a | (k & kKeptBits);
}

int HostDos::StoreAttributes(const Target& t, std::optional<uint8_t> attr) {
  if (t.network) return network_->SetStoredAttributes(t.server, t.volume, t.selfVol, attr);
  if (!attr) return 0;  // a local file's bits go with its inode
  uint8_t defaultBits = S_ISDIR(t.st.st_mode) ? 0 : dosattr::Archive;
  uint8_t b = *attr & kKeptBits;
  if (b == defaultBits) {
    removexattr(t.hostPath.c_str(), kAttrName);
    return 0;
  }
  if (setxattr(t.hostPath.c_str(), kAttrName, &b, 1, 0) != 0) return doserr::AccessDenied;
  return 0;
}

int HostDos::SharingConflict(const struct stat& st, uint8_t access, uint8_t sharing,
                             bool readOnly) {
  auto denies = [](uint8_t share, uint8_t acc) {
    switch (share) {
      case dosmode::DenyAll: return true;
      case dosmode::DenyWrite: return acc != dosmode::Read;
      case dosmode::DenyRead: return acc != dosmode::Write;
      default: return false;
    }
  };
  auto effective = [](uint8_t share, uint8_t acc, bool ro) -> uint8_t {
    if (share != dosmode::Compat) return share;
    return (ro && acc == dosmode::Read) ? dosmode::DenyWrite : dosmode::DenyAll;
  };
  for (const auto& h : handles_) {
    if (!h || h->dev != st.st_dev || h->ino != st.st_ino) continue;
    if (sharing == dosmode::Compat && h->sharing == dosmode::Compat) continue;
    uint8_t mine = effective(sharing, access, readOnly);
    uint8_t theirs = effective(h->sharing, h->access, h->readOnlyFile);
    if (denies(mine, h->access) || denies(theirs, access)) return doserr::SharingViolation;
  }
  return 0;
}

int HostDos::FreeSlot() {
  for (int i = FirstFileHandle; i < HandleCount; ++i)
    if (!handles_[i]) return i;
  return -1;
}

HostDos::OpenFile* HostDos::Handle(uint16_t handle) {
  if (handle < FirstFileHandle || handle >= HandleCount || !handles_[handle]) return nullptr;
  return &*handles_[handle];
}

int HostDos::Open(std::string_view name, uint8_t mode, uint16_t& handle) {
  uint8_t access = mode & 0x07, sharing = mode & 0x70;
  if (access > dosmode::ReadWrite || (mode & 0x08) || sharing > dosmode::DenyNone)
    return doserr::InvalidAccessCode;
  Target t;
  if (int e = Resolve(name, t, false)) return e;
  if (int e = WalkDirs(t, true)) return e;
  if (access != dosmode::Write)
    if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Read)) return e;
  if (access != dosmode::Read)
    if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Write)) return e;
  if (!t.exists) return doserr::FileNotFound;
  if (!S_ISREG(t.st.st_mode)) return doserr::AccessDenied;
  bool ro = ReadOnlyMode(t.st.st_mode);
  if (ro && access != dosmode::Read) return doserr::AccessDenied;
  if (int e = SharingConflict(t.st, access, sharing, ro)) return e;
  int slot = FreeSlot();
  if (slot < 0) return doserr::TooManyOpenFiles;
  // Read/write on the host whenever it allows, so that every handle can
  // take exclusive locks; the DOS access is enforced here.
  int fd = ::open(t.hostPath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int flags = access == dosmode::Read ? O_RDONLY : access == dosmode::Write ? O_WRONLY : O_RDWR;
    fd = ::open(t.hostPath.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) return MapErrno(errno, doserr::AccessDenied);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return doserr::AccessDenied;
  }
  OpenFile f;
  f.fd = fd;
  f.access = access;
  f.sharing = sharing;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.network = t.network;
  f.readOnlyFile = ro;
  handles_[slot] = std::move(f);
  handle = static_cast<uint16_t>(slot);
  return 0;
}

int HostDos::Create(std::string_view name, uint8_t attr, uint16_t& handle) {
  if (attr & (dosattr::Directory | dosattr::VolumeLabel)) return doserr::AccessDenied;
  Target t;
  if (int e = Resolve(name, t, false)) return e;
  if (int e = WalkDirs(t, true)) return e;
  if (t.isRoot) return doserr::AccessDenied;
  int fd;
  if (t.exists) {
    if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Write)) return e;
    if (!S_ISREG(t.st.st_mode) || ReadOnlyMode(t.st.st_mode)) return doserr::AccessDenied;
    if (int e = SharingConflict(t.st, dosmode::ReadWrite, dosmode::Compat, false)) return e;
    if (FreeSlot() < 0) return doserr::TooManyOpenFiles;
    fd = ::open(t.hostPath.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  } else {
    if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Create)) return e;
    if (FreeSlot() < 0) return doserr::TooManyOpenFiles;
    fd = ::open(t.hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0) return MapErrno(errno, doserr::AccessDenied);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return doserr::AccessDenied;
  }
  t.st = st;
  t.exists = true;
  // A new (or re-created) file has exactly the attributes asked for; DOS
  // sets archive on every file it creates.
  StoreAttributes(t, (attr & kKeptBits) | dosattr::Archive);
  bool ro = attr & dosattr::ReadOnly;
  if (ro) fchmod(fd, st.st_mode & ~0222 & 07777);
  OpenFile f;
  f.fd = fd;
  f.access = dosmode::ReadWrite;
  f.sharing = dosmode::Compat;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.network = t.network;
  f.readOnlyFile = ro;
  int slot = FreeSlot();
  handles_[slot] = std::move(f);
  handle = static_cast<uint16_t>(slot);
  return 0;
}

int HostDos::Close(uint16_t handle) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  if (f->stamp) {
    timespec ts[2] = {{0, UTIME_OMIT}, *f->stamp};
    futimens(f->fd, ts);
  }
  ::close(f->fd);
  handles_[handle].reset();
  return 0;
}

namespace {

// True when a lock held through another open file description covers part
// of the count bytes at the current position.
bool LockedByOther(int fd, std::size_t count) {
  if (count == 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_CUR;
  fl.l_start = 0;
  fl.l_len = static_cast<off_t>(count);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace

int HostDos::Read(uint16_t handle, void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  if (f->access == dosmode::Write) return doserr::AccessDenied;
  if (LockedByOther(f->fd, count)) return doserr::LockViolation;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::read(f->fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return doserr::ReadFault;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int HostDos::Write(uint16_t handle, const void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  if (f->access == dosmode::Read) return doserr::AccessDenied;
  if (count == 0) {
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(f->fd, pos) != 0) return doserr::WriteFault;
    return 0;
  }
  if (LockedByOther(f->fd, count)) return doserr::LockViolation;
  const auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::write(f->fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EFBIG) return 0;  // a full disk: fewer bytes
      return doserr::WriteFault;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int HostDos::Seek(uint16_t handle, int64_t offset, int origin, uint32_t& position) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  int64_t base;
  if (origin == 0) {
    base = 0;
  } else if (origin == 1) {
    off_t cur = lseek(f->fd, 0, SEEK_CUR);
    if (cur < 0) return doserr::SeekError;
    base = cur;
  } else if (origin == 2) {
    struct stat st;
    if (fstat(f->fd, &st) != 0) return doserr::SeekError;
    base = st.st_size;
  } else {
    return doserr::InvalidFunction;
  }
  if ((offset > 0 && base > INT64_MAX - offset)) return doserr::SeekError;
  int64_t target = base + offset;
  if (target < 0 || target > 0xFFFFFFFFLL) return doserr::SeekError;
  if (lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) return doserr::SeekError;
  position = static_cast<uint32_t>(target);
  return 0;
}

uint32_t DosStampFromTime(std::time_t t) {
  struct tm tm {};
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return (1u << 5 | 1u) << 16;
  if (tm.tm_year > 80 + 127)
    return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  uint32_t date = uint32_t(tm.tm_year - 80) << 9 | uint32_t(tm.tm_mon + 1) << 5 |
                  uint32_t(tm.tm_mday);
  uint32_t time = uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 |
                  uint32_t(tm.tm_sec / 2);
  return date << 16 | time;
}

std::time_t TimeFromDosStamp(uint32_t stamp) {
  uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
  struct tm tm {};
  tm.tm_year = int((date >> 9) & 0x7F) + 80;
  tm.tm_mon = int((date >> 5) & 0x0F) - 1;
  tm.tm_mday = int(date & 0x1F);
  tm.tm_hour = int(time >> 11);
  tm.tm_min = int((time >> 5) & 0x3F);
  tm.tm_sec = int(time & 0x1F) * 2;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

int HostDos::GetFileTime(uint16_t handle, uint32_t& stamp) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  if (f->stamp) {
    stamp = DosStampFromTime(f->stamp->tv_sec);
    return 0;
  }
  struct stat st;
  if (fstat(f->fd, &st) != 0) return doserr::AccessDenied;
  stamp = DosStampFromTime(st.st_mtim.tv_sec);
  return 0;
}

int HostDos::SetFileTime(uint16_t handle, uint32_t stamp) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  timespec when{TimeFromDosStamp(stamp), 0};
  timespec ts[2] = {{0, UTIME_OMIT}, when};
  if (futimens(f->fd, ts) != 0) return doserr::AccessDenied;
  f->stamp = when;
  return 0;
}

int HostDos::IsHandleRemote(uint16_t handle, uint16_t& dx) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  dx = f->network ? 0x8000 : 0;
  return 0;
}

int HostDos::LockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  if (length == 0) return doserr::InvalidFunction;  // to the host, 0 would mean "to the end"
  uint64_t start = offset, end = uint64_t(offset) + length;
  for (const auto& [o, l] : f->locks)
    if (start < o + l && o < end) return doserr::LockViolation;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  int r = fcntl(f->fd, F_OFD_SETLK, &fl);
  if (r != 0 && errno == EBADF) {
    // A descriptor the host opened for reading only takes a shared lock.
    fl.l_type = F_RDLCK;
    r = fcntl(f->fd, F_OFD_SETLK, &fl);
  }
  if (r != 0) return (errno == EAGAIN || errno == EACCES) ? doserr::LockViolation
                                                          : doserr::InvalidFunction;
  f->locks.emplace_back(offset, length);
  return 0;
}

int HostDos::UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  auto it = std::find(f->locks.begin(), f->locks.end(),
                      std::pair<uint64_t, uint64_t>(offset, length));
  if (it == f->locks.end()) return doserr::LockViolation;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  if (fcntl(f->fd, F_OFD_SETLK, &fl) != 0) return doserr::LockViolation;
  f->locks.erase(it);
  return 0;
}

int HostDos::Delete(std::string_view name) {
  Target t;
  if (int e = Resolve(name, t, false)) return e;
  if (int e = WalkDirs(t, true)) return e;
  if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Erase)) return e;
  if (!t.exists) return doserr::FileNotFound;
  if (t.isRoot || !S_ISREG(t.st.st_mode) || ReadOnlyMode(t.st.st_mode))
    return doserr::AccessDenied;
  for (const auto& h : handles_)
    if (h && h->dev == t.st.st_dev && h->ino == t.st.st_ino) return doserr::AccessDenied;
  if (unlink(t.hostPath.c_str()) != 0) return MapErrno(errno, doserr::AccessDenied);
  if (t.network) StoreAttributes(t, std::nullopt);
  return 0;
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
  if (int e = StoreAttributes(t, attr & kKeptBits)) return e;
  mode_t m = t.st.st_mode & 07777;
  mode_t want = (attr & dosattr::ReadOnly) ? (m & ~mode_t(0222))
                                           : (ReadOnlyMode(m) ? (m | 0200) : m);
  if (want != m && chmod(t.hostPath.c_str(), want) != 0) return doserr::AccessDenied;
  return 0;
}

bool DosWildcardMatch(std::string_view pattern, std::string_view name) {
  std::string_view pn, pe, nn, ne;
  SplitExt(pattern, pn, pe);
  SplitExt(name, nn, ne);
  return MatchPiece(pn, nn) && MatchPiece(pe, ne);
}

int HostDos::FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec) {
  rec.pending.clear();
  Target t;
  if (int e = Resolve(pattern, t, true)) return e;
  if (t.comps.size() <= t.floor) return doserr::NoMoreFiles;  // no name to match
  if (int e = WalkDirs(t, false)) return e;
  if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Search)) return e;
  if (attr == dosattr::VolumeLabel) return doserr::NoMoreFiles;  // no volume labels here
  const std::string pat = t.comps.back();

  DIR* d = opendir(t.hostDir.c_str());
  if (!d) return doserr::PathNotFound;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (DosWildcardMatch(pat, n)) names.push_back(n);
  }
  closedir(d);
  // The entry an upper-case name resolves to comes first among its case
  // variants: the upper-case spelling, else the first in byte order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string ua = Upper(a), ub = Upper(b);
    if (ua != ub) return ua < ub;
    if ((a == ua) != (b == ub)) return a == ua;
    return a < b;
  });
  std::vector<SearchRec> found;
  std::string lastUpper;
  for (const auto& n : names) {
    std::string up = Upper(n);
    if (!found.empty() && up == lastUpper) continue;
    Target e = t;
    e.name = n;
    e.hostPath = Join(t.hostDir, n);
    e.selfVol = t.dirVol + (t.dirVol.empty() ? "" : "\\") + up;
    e.isRoot = false;
    struct stat ls;
    if (lstat(e.hostPath.c_str(), &ls) != 0) continue;
    if (S_ISLNK(ls.st_mode)) {
      std::string real = RealPath(e.hostPath);
      if (real.empty() || !Inside(real, t.rootReal) || stat(e.hostPath.c_str(), &e.st) != 0)
        continue;
    } else {
      e.st = ls;
    }
    if (!S_ISREG(e.st.st_mode) && !S_ISDIR(e.st.st_mode)) continue;
    uint8_t a = AttributesOf(e);
    uint8_t special = a & (dosattr::Hidden | dosattr::System | dosattr::Directory);
    if (special & ~attr) continue;
    SearchRec r;
    r.name = up;
    r.attr = a;
    r.time = DosStampFromTime(e.st.st_mtim.tv_sec);
    r.size = e.st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(e.st.st_size);
    found.push_back(std::move(r));
    lastUpper = up;
  }
  if (found.empty()) return doserr::NoMoreFiles;
  std::reverse(found.begin(), found.end());  // taken from the back
  rec.pending = std::move(found);
  return FindNext(rec);
}

int HostDos::FindNext(SearchRec& rec) {
  if (rec.pending.empty()) return doserr::NoMoreFiles;
  SearchRec next = std::move(rec.pending.back());
  rec.pending.pop_back();
  rec.name = std::move(next.name);
  rec.attr = next.attr;
  rec.time = next.time;
  rec.size = next.size;
  return 0;
}

uint8_t HostDos::CurrentDrive() { return static_cast<uint8_t>(currentDrive_ - 'A'); }

int HostDos::SetCurrentDrive(uint8_t drive) {
  if (drive >= 26) return doserr::InvalidDrive;
  char letter = char('A' + drive);
  if (!DriveExists(letter)) return doserr::InvalidDrive;
  currentDrive_ = letter;
  return 0;
}

int HostDos::GetCurrentDirectory(uint8_t drive, std::string& dir) {
  char letter = drive == 0 ? currentDrive_ : char('A' + drive - 1);
  if (drive > 26 || !DriveExists(letter)) return doserr::InvalidDrive;
  dir = CurrentDirRef(letter);
  return 0;
}

int HostDos::ChangeDirectory(std::string_view path) {
  Target t;
  if (int e = Resolve(path, t, false)) return e;
  if (int e = WalkDirs(t, true)) return e;
  if (!t.exists || !S_ISDIR(t.st.st_mode)) return doserr::PathNotFound;
  char letter = t.drive;
  std::size_t skip = t.floor;
  if (!letter) {
    // A network path changes the current drive, when that is a network
    // drive: within its mapping, or after pointing it at the volume.
    letter = currentDrive_;
    std::string server, volume, rootDir;
    if (!network_ || !network_->DriveMapping(letter, server, volume, rootDir))
      return doserr::PathNotFound;
    std::vector<std::string> prefix = SplitDir(rootDir);
    bool within = Upper(server) == t.server && Upper(volume) == t.volume &&
                  t.comps.size() >= prefix.size();
    for (std::size_t i = 0; within && i < prefix.size(); ++i)
      within = EqualNoCase(prefix[i], t.comps[i]);
    if (within) {
      skip = prefix.size();
    } else {
      if (int e = network_->RemapDrive(letter, t.server, t.volume)) return e;
      skip = 0;
    }
  }
  std::string dir;
  for (std::size_t i = skip; i < t.comps.size(); ++i)
    dir += (dir.empty() ? "" : "\\") + Upper(t.comps[i]);
  CurrentDirRef(letter) = dir;
  return 0;
}

int HostDos::MakeDirectory(std::string_view path) {
  Target t;
  if (int e = Resolve(path, t, false)) return e;
  if (int e = WalkDirs(t, true)) return e;
  if (t.isRoot || t.exists) return doserr::AccessDenied;
  if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Create)) return e;
  if (mkdir(t.hostPath.c_str(), 0777) != 0) return MapErrno(errno, doserr::AccessDenied);
  return 0;
}

int HostDos::Exec(std::string_view program, std::string_view commandTail,
                  uint16_t& returnCode) {
  Target t;
  if (int e = Resolve(program, t, false)) return e;
  if (int e = WalkDirs(t, true)) return e;
  if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Read)) return e;
  if (!t.exists) return doserr::FileNotFound;
  if (!S_ISREG(t.st.st_mode) || (t.st.st_mode & 0111) == 0) return doserr::AccessDenied;

  Target cwd;
  std::string drive(1, currentDrive_);
  if (int e = Resolve(drive + ":.", cwd, false)) return e;
  if (int e = WalkDirs(cwd, true)) return e;
  if (!S_ISDIR(cwd.st.st_mode)) return doserr::PathNotFound;

  std::vector<std::string> args{t.hostPath};
  std::string cur;
  for (char c : commandTail) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!cur.empty()) args.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) args.push_back(cur);
  std::vector<std::string> envs;
  const char* ws = getenv("NWSIM_WORKSTATION");
  for (const auto& [n, v] : env_)
    if (!(ws && n == "NWSIM_WORKSTATION")) envs.push_back(n + "=" + v);
  if (ws) envs.push_back(std::string("NWSIM_WORKSTATION=") + ws);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.hostPath.c_str());
  posix_spawnattr_init(&attr);
  // The child starts with every signal at its default and none blocked,
  // whatever this program has set up for itself.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int r = posix_spawn(&pid, t.hostPath.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (r != 0) {
    switch (r) {
      case ENOENT: return doserr::FileNotFound;
      case ENOEXEC: return doserr::InvalidFormat;
      case ENOMEM: case E2BIG: return doserr::InsufficientMemory;
      default: return doserr::AccessDenied;
    }
  }
  int status = 0;
  // Signals are not blocked while waiting; an interrupted wait goes on
  // until the child has ended.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return doserr::InvalidFunction;
  }
  if (WIFEXITED(status)) {
    returnCode = static_cast<uint16_t>(WEXITSTATUS(status) & 0xFF);
  } else if (WIFSIGNALED(status)) {
    returnCode = WTERMSIG(status) == SIGINT ? 0x100 : 0x200;
  } else {
    returnCode = 0x200;
  }
  return 0;
}

}  // namespace tq
