// File handles of the host DOS layer: open, create, read, write, seek and
// close with DOS sharing modes, byte-range locks, and deleting files.
#include "dos/host_dos_internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

namespace tq {

using namespace hostdos;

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

namespace {

// Opens a regular file where place is, never through a link, without
// waiting on anything else swapped in since the look-up (the descriptor
// blocks again afterwards); -1 with errno set. st describes what was opened.
int OpenRegular(const HostPlace& place, int flags, struct stat& st) {
  int fd = place.Open(flags | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  // The status flags are the ones opened with, less O_NONBLOCK.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Sets the modification time SetFileTime gave, if any, again: writes since
// have moved it.
void ReapplyStamp(int fd, const std::optional<timespec>& stamp) {
  if (!stamp) return;
  timespec ts[2] = {{0, UTIME_OMIT}, *stamp};
  futimens(fd, ts);
}

}  // namespace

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
  struct stat st;
  HostFd fd(OpenRegular(t.place, O_RDWR, st));
  if (!fd) {
    int flags = access == dosmode::Read ? O_RDONLY : access == dosmode::Write ? O_WRONLY : O_RDWR;
    fd = HostFd(OpenRegular(t.place, flags, st));
  }
  if (!fd) return MapErrno(errno, doserr::AccessDenied);
  if (st.st_dev != t.st.st_dev || st.st_ino != t.st.st_ino) {
    // Another file took the name since the look-up: its own checks.
    ro = ReadOnlyMode(st.st_mode);
    if (ro && access != dosmode::Read) return doserr::AccessDenied;
    if (int e = SharingConflict(st, access, sharing, ro)) return e;
  }
  // DOS positions are 32 bits: a file of 4 GiB or more cannot be addressed.
  if (static_cast<uint64_t>(st.st_size) > MaxDosFileSize) return doserr::AccessDenied;
  OpenFile f;
  f.fd = fd.Release();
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
  HostFd fd;
  struct stat st;
  if (t.exists) {
    if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Write)) return e;
    if (!S_ISREG(t.st.st_mode) || ReadOnlyMode(t.st.st_mode)) return doserr::AccessDenied;
    if (int e = SharingConflict(t.st, dosmode::ReadWrite, dosmode::Compat, false)) return e;
    if (FreeSlot() < 0) return doserr::TooManyOpenFiles;
    // Truncated only once the descriptor shows the file the checks were for
    // (or another one inside that passes them too).
    fd = HostFd(OpenRegular(t.place, O_RDWR, st));
    if (!fd) return MapErrno(errno, doserr::AccessDenied);
    if (ReadOnlyMode(st.st_mode)) return doserr::AccessDenied;
    if (st.st_dev != t.st.st_dev || st.st_ino != t.st.st_ino)
      if (int e = SharingConflict(st, dosmode::ReadWrite, dosmode::Compat, false)) return e;
    if (ftruncate(fd.Get(), 0) != 0) return MapErrno(errno, doserr::AccessDenied);
    return AdoptNewFile(t, std::move(fd), st, attr, handle);
  } else {
    if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Create)) return e;
    if (FreeSlot() < 0) return doserr::TooManyOpenFiles;
    fd = HostFd(openat(t.DirFd(), t.name.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd) return MapErrno(errno, doserr::AccessDenied);
    if (fstat(fd.Get(), &st) != 0) return doserr::AccessDenied;
    t.exists = false;
    return AdoptNewFile(t, std::move(fd), st, attr, handle);
  }
}

int HostDos::AdoptNewFile(Target& t, HostFd fd, const struct stat& st, uint8_t attr,
                          uint16_t& handle) {
  const bool madeNew = !t.exists;
  t.st = st;
  t.exists = true;
  // A new (or re-created) file has exactly the attributes asked for; DOS
  // sets archive on every file it creates.
  uint8_t kept = (attr & dosattr::Kept) | dosattr::Archive;
  int e = t.network ? StoreAttributes(t, kept) : StoreLocalAttr(fd.Get(), false, kept);
  bool ro = attr & dosattr::ReadOnly;
  if (e == 0 && ro && fchmod(fd.Get(), st.st_mode & ~0222 & 07777) != 0) e = doserr::AccessDenied;
  if (e != 0) {
    // A file made here that cannot carry its attributes goes again.
    if (madeNew && unlinkat(t.DirFd(), t.name.c_str(), 0) == 0 && t.network)
      (void)StoreAttributes(t, std::nullopt);  // nothing is recorded for a default file
    return e;
  }
  OpenFile f;
  f.fd = fd.Release();
  f.access = dosmode::ReadWrite;
  f.sharing = dosmode::Compat;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.network = t.network;
  f.readOnlyFile = ro;
  if (madeNew)
    f.made = OpenFile::MadeAt{t.walk.Dir(), t.name, t.walk.RootStat(), t.server, t.volume,
                              t.selfVol, t.dirVol};
  int slot = FreeSlot();
  handles_[slot] = std::move(f);
  handle = static_cast<uint16_t>(slot);
  return 0;
}

int HostDos::Commit(uint16_t handle) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  ReapplyStamp(f->fd, f->stamp);
  // EINVAL: a file that cannot be synchronised has nothing waiting either.
  if (fsync(f->fd) != 0 && errno != EINVAL) return doserr::WriteFault;
  return 0;
}

int HostDos::Close(uint16_t handle) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  ReapplyStamp(f->fd, f->stamp);
  // The descriptor is gone whatever close says (EINTR included); what was
  // written is the business of Commit.
  (void)::close(f->fd);
  handles_[handle].reset();
  return 0;
}

namespace {

// True when a lock held through another open file description covers part
// of the count bytes at the position.
bool LockedByOther(int fd, int64_t position, std::size_t count) {
  if (count == 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(position);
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
  // Nothing is read beyond the last position DOS can give.
  const int64_t room = static_cast<int64_t>(MaxDosFileSize) - f->position;
  if (room <= 0) return 0;
  if (static_cast<uint64_t>(count) > static_cast<uint64_t>(room)) count = static_cast<std::size_t>(room);
  if (LockedByOther(f->fd, f->position, count)) return doserr::LockViolation;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::pread(f->fd, p + done, count - done, static_cast<off_t>(f->position + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      f->position += static_cast<int64_t>(done);
      return doserr::ReadFault;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  f->position += static_cast<int64_t>(done);
  return 0;
}

int HostDos::Write(uint16_t handle, const void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  if (f->access == dosmode::Read) return doserr::AccessDenied;
  if (count == 0) {
    if (ftruncate(f->fd, static_cast<off_t>(f->position)) != 0) return doserr::WriteFault;
    return 0;
  }
  // A file DOS can address ends at 4 GiB - 1: a write beyond is refused whole.
  if (static_cast<uint64_t>(f->position) + count > MaxDosFileSize) return doserr::WriteFault;
  if (LockedByOther(f->fd, f->position, count)) return doserr::LockViolation;
  const auto* p = static_cast<const char*>(buffer);
  int error = 0;
  while (done < count) {
    ssize_t n = ::pwrite(f->fd, p + done, count - done, static_cast<off_t>(f->position + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full disk: fewer bytes.
      if (errno != ENOSPC && errno != EFBIG) error = doserr::WriteFault;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  f->position += static_cast<int64_t>(done);
  return error;
}

int HostDos::Seek(uint16_t handle, int64_t offset, int origin, uint32_t& position) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  int64_t base;
  if (origin == 0) {
    base = 0;
  } else if (origin == 1) {
    base = f->position;
  } else if (origin == 2) {
    struct stat st;
    if (fstat(f->fd, &st) != 0) return doserr::SeekError;
    base = st.st_size;
  } else {
    return doserr::InvalidFunction;
  }
  if ((offset > 0 && base > INT64_MAX - offset)) return doserr::SeekError;
  int64_t target = base + offset;
  if (target < 0 || target > static_cast<int64_t>(MaxDosFileSize)) return doserr::SeekError;
  f->position = target;
  position = static_cast<uint32_t>(target);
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
  if (OpenInThisProcess(t.st)) return doserr::AccessDenied;
  // The entry itself goes (a link, not what it leads to).
  if (unlinkat(t.DirFd(), t.name.c_str(), 0) != 0) return MapErrno(errno, doserr::AccessDenied);
  // The file is gone; a record the server failed to forget is overwritten
  // when a file of that name is made again.
  if (t.network) (void)StoreAttributes(t, std::nullopt);
  return 0;
}

int HostDos::Rename(std::string_view oldName, std::string_view newName) {
  Target from, to;
  if (int e = Resolve(oldName, from, false)) return e;
  if (int e = WalkDirs(from, true)) return e;
  if (int e = Resolve(newName, to, false)) return e;
  if (int e = WalkDirs(to, true)) return e;
  const struct stat &fromRoot = from.walk.RootStat(), &toRoot = to.walk.RootStat();
  if (from.network != to.network || fromRoot.st_dev != toRoot.st_dev ||
      fromRoot.st_ino != toRoot.st_ino)
    return doserr::NotSameDevice;
  if (int e = CheckNet(from, from.dirVol, NetworkFiles::Right::Modify)) return e;
  if (int e = CheckNet(from, from.dirVol, NetworkFiles::Right::Erase)) return e;
  if (!from.exists) return doserr::FileNotFound;
  if (from.isRoot || !S_ISREG(from.st.st_mode)) return doserr::AccessDenied;
  if (int e = CheckNet(to, to.dirVol, NetworkFiles::Right::Create)) return e;
  if (to.isRoot || to.exists) return doserr::AccessDenied;
  if (OpenInThisProcess(from.st)) return doserr::AccessDenied;
  // Never over a name that appeared since the look-up.
  if (renameat2(from.DirFd(), from.name.c_str(), to.DirFd(), to.name.c_str(),
                RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return MapErrno(errno, doserr::AccessDenied);
    // A file system without the no-replace rename: a new link fails on an
    // existing name just the same.
    if (linkat(from.DirFd(), from.name.c_str(), to.DirFd(), to.name.c_str(), 0) != 0)
      return MapErrno(errno, doserr::AccessDenied);
    if (unlinkat(from.DirFd(), from.name.c_str(), 0) != 0) {
      int e = errno;
      (void)unlinkat(to.DirFd(), to.name.c_str(), 0);  // the link just made; the error is e
      return MapErrno(e, doserr::AccessDenied);
    }
  }
  if (from.network) {
    // The name has moved: a record the server refuses cannot undo that, and
    // the file then reads as the server's default bits.
    (void)network_->MoveStoredAttributes(from.server, from.volume, from.selfVol, to.selfVol);
  }
  return 0;
}

}  // namespace tq
