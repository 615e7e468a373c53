// Whole-file replacement in the host DOS layer: files made only where no
// entry is, the swap of a new file into an old one's name in one rename(2),
// and the look at a name before either.
#include "dos/host_dos_internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace tq {

using namespace hostdos;

bool HostDos::OpenInThisProcess(const struct stat& st) const {
  for (const auto& h : handles_)
    if (h && h->dev == st.st_dev && h->ino == st.st_ino) return true;
  return false;
}

int HostDos::CreateNew(std::string_view name, uint8_t attr, uint16_t& handle) {
  if (attr & (dosattr::Directory | dosattr::VolumeLabel)) return doserr::AccessDenied;
  Target t;
  if (int e = Resolve(name, t, false)) return e;
  if (int e = WalkDirs(t, false)) return e;
  if (int e = WalkDirs(t, true)) {
    // The directories were reached: the name itself is a link that leads
    // nowhere (or outside), an entry all the same.
    return e == doserr::AccessDenied ? doserr::FileExists : e;
  }
  if (t.isRoot) return doserr::AccessDenied;
  if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Create)) return e;
  if (t.exists) return doserr::FileExists;
  if (FreeSlot() < 0) return doserr::TooManyOpenFiles;
  HostFd fd(openat(t.DirFd(), t.name.c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd) return errno == EEXIST ? doserr::FileExists : MapErrno(errno, doserr::AccessDenied);
  struct stat st;
  if (fstat(fd.Get(), &st) != 0) {
    (void)unlinkat(t.DirFd(), t.name.c_str(), 0);  // just made by us: nothing else has it
    return doserr::AccessDenied;
  }
  return AdoptNewFile(t, std::move(fd), st, attr, handle);
}


int HostDos::ReplaceWith(uint16_t handle, std::string_view target) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  if (!f->made) return doserr::InvalidHandle;  // only a file this handle made
  const OpenFile::MadeAt& m = *f->made;
  Target to;
  if (int e = Resolve(target, to, false)) return e;
  if (int e = WalkDirs(to, true)) return e;
  const struct stat& toRoot = to.walk.RootStat();
  if (f->network != to.network || m.rootSt.st_dev != toRoot.st_dev ||
      m.rootSt.st_ino != toRoot.st_ino)
    return doserr::NotSameDevice;
  if (f->network) {
    // The rights a rename of the new file onto the target's name needs.
    for (auto right : {NetworkFiles::Right::Modify, NetworkFiles::Right::Erase})
      if (int e = network_->CheckRight(m.server, m.volume, m.dirVol, right)) return e;
  }
  if (int e = CheckNet(to, to.dirVol, NetworkFiles::Right::Create)) return e;
  if (to.isRoot) return doserr::AccessDenied;
  if (to.exists) {
    if (!S_ISREG(to.st.st_mode) || ReadOnlyMode(to.st.st_mode)) return doserr::AccessDenied;
    if (to.st.st_dev == f->dev && to.st.st_ino == f->ino) return doserr::AccessDenied;
    if (OpenInThisProcess(to.st)) return doserr::AccessDenied;
  }
  // The name it was made under must still be this file: another process
  // that took it for a leftover may have removed it and made its own.
  struct stat now;
  if (fstatat(m.dir->Get(), m.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_dev != f->dev || now.st_ino != f->ino)
    return doserr::FileNotFound;
  if (to.exists) {
    // The new file carries the target's bits before it takes the name, so
    // that no reader ever sees the name with other ones.
    if (!to.network) {
      struct stat st;
      HostFd old(OpenForAttributes(to.place, st));
      if (!old) return doserr::AccessDenied;
      const std::optional<uint8_t> bits = LocalStoredAttr(old.Get());
      if (int e = StoreLocalAttr(f->fd, false, bits ? *bits : dosattr::Archive)) return e;
    }
    if (fchmod(f->fd, to.st.st_mode & 07777) != 0) return doserr::AccessDenied;
  }
  // Over an existing target in one step; where there was none, never over
  // a name that appeared since the look-up.
  int r = renameat2(m.dir->Get(), m.name.c_str(), to.DirFd(), to.name.c_str(),
                    to.exists ? 0 : RENAME_NOREPLACE);
  if (r != 0 && !to.exists && (errno == EINVAL || errno == ENOSYS)) {
    if (linkat(m.dir->Get(), m.name.c_str(), to.DirFd(), to.name.c_str(), 0) != 0)
      return MapErrno(errno, doserr::AccessDenied);
    r = unlinkat(m.dir->Get(), m.name.c_str(), 0);
    if (r != 0) {
      const int e = errno;
      (void)unlinkat(to.DirFd(), to.name.c_str(), 0);  // the link just made; the error is e
      return MapErrno(e, doserr::AccessDenied);
    }
  }
  if (r != 0) return MapErrno(errno, doserr::AccessDenied);
  if (f->network) {
    // An existing target's record is already right; the new file's own
    // name keeps none. The name has changed either way: a record the
    // server refuses cannot undo that.
    if (to.exists)
      (void)network_->SetStoredAttributes(m.server, m.volume, m.selfVol, std::nullopt);
    else
      (void)network_->MoveStoredAttributes(m.server, m.volume, m.selfVol, to.selfVol);
  }
  if (f->stamp) {
    timespec ts[2] = {{0, UTIME_OMIT}, *f->stamp};
    (void)futimens(f->fd, ts);  // set by SetFileTime, which checked it
  }
  (void)::close(f->fd);  // the descriptor is gone whatever close says
  handles_[handle].reset();
  return 0;
}

int HostDos::ProbeNewFile(std::string_view name) {
  Target t;
  if (int e = Resolve(name, t, false)) return e;
  if (int e = WalkDirs(t, true)) return e;
  if (t.isRoot) return doserr::AccessDenied;
  for (auto right : {NetworkFiles::Right::Create, NetworkFiles::Right::Modify,
                     NetworkFiles::Right::Erase})
    if (int e = CheckNet(t, t.dirVol, right)) return e;
  if (!t.exists) return 0;
  struct stat st;
  if (fstatat(t.DirFd(), t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : doserr::AccessDenied;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || ReadOnlyMode(st.st_mode))
    return doserr::AccessDenied;
  if (OpenInThisProcess(st)) return doserr::SharingViolation;
  HostFd fd(openat(t.DirFd(), t.name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return errno == ENOENT ? 0 : doserr::AccessDenied;
  struct stat opened;
  if (fstat(fd.Get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
    return doserr::AccessDenied;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd.Get(), F_OFD_GETLK, &fl) != 0) return doserr::AccessDenied;
  if (fl.l_type != F_UNLCK) return doserr::SharingViolation;
  return doserr::FileExists;
}

}  // namespace tq
