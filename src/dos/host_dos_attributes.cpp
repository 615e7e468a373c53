// File attributes in the host DOS layer: read-only from the host's write
// bits, the other bits kept in an extended attribute or by the server.
#include "dos/host_dos_internal.h"

namespace tq {

using namespace hostdos;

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

}  // namespace tq
