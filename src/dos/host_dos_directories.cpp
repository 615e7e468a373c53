// Directories in the host DOS layer: the current drive and directories,
// changing and making directories.
#include "dos/host_dos_internal.h"

#include <sys/stat.h>

namespace tq {

using namespace hostdos;

// Keeps a current drive letter and a directory string for each drive, and makes host directories.
// Paths pass through Resolve, then WalkDirs, before the target's state is tested. CurrentDrive and
// SetCurrentDrive count A as 0, while GetCurrentDirectory takes 0 for the current drive and 1 for
// A.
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
    std::vector<std::string> prefix = SplitDosDir(rootDir);
    // Whole components are compared, so a mapping rooted at APPS does not take in APPS2. With root
    // APPS, the path APPS\BIN gives skip 1 and stores BIN.
    bool within = AsciiUpper(server) == t.server && AsciiUpper(volume) == t.volume &&
                  t.comps.size() >= prefix.size();
    for (std::size_t i = 0; within && i < prefix.size(); ++i)
      within = AsciiEqualNoCase(prefix[i], t.comps[i]);
    if (within) {
      skip = prefix.size();
    } else {
      if (int e = network_->RemapDrive(letter, t.server, t.volume)) return e;
      skip = 0;
    }
  }
  std::string dir;
  // The stored form has no drive and no leading backslash; a drive's root is the empty string.
  for (std::size_t i = skip; i < t.comps.size(); ++i)
    dir += (dir.empty() ? "" : "\\") + AsciiUpper(t.comps[i]);
  // Stored last, so every failed step above leaves the old directory in place.
  CurrentDirRef(letter) = dir;
  return 0;
}

int HostDos::MakeDirectory(std::string_view path) {
  Target t;
  if (int e = Resolve(path, t, false)) return e;
  if (int e = WalkDirs(t, true)) return e;
  if (t.isRoot || t.exists) return doserr::AccessDenied;
  if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Create)) return e;
  // An entry that appeared since the walk makes this fail with EEXIST; the umask still narrows
  // 0777.
  if (mkdirat(t.DirFd(), t.name.c_str(), 0777) != 0) return MapErrno(errno, doserr::AccessDenied);
  return 0;
}

}  // namespace tq
