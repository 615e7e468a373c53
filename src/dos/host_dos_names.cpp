// Name resolution of the host DOS layer: from a DOS name to the host entry
// it stands for, never outside its drive's or volume's root.
#include "dos/host_dos_internal.h"

namespace tq {

using namespace hostdos;

namespace {

// Turns a DOS name into a root directory and a list of components by its text alone (Resolve),
// then opens the directories one by one and looks up the last component (WalkDirs). Both fill one
// Target and must run in that order, since the walk starts from the root and components Resolve
// left there. The root comes from a network drive mapping, the local drive table or a named
// volume. CheckNet asks the network for a right on a volume-relative directory, such as the one
// WalkDirs records.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Characters DOS does not allow in a name (wildcards are checked apart).
bool BadNameChar(unsigned char c) {
  return c < 0x20 || c == '"' || c == ':' || c == '<' || c == '>' || c == '|';
}

bool IsWild(char c) { return c == '*' || c == '?'; }

}  // namespace

int HostDos::ResolveDrive(char letter, Target& t) {
  t.drive = letter;
  if (network_) {
    std::string server, volume, rootDir;
    // A mapping is looked up before the local table, so it hides a local drive of the same letter,
    // and a mapped volume that cannot be resolved fails rather than falling back to that drive.
    if (network_->DriveMapping(letter, server, volume, rootDir)) {
      std::string hostRoot;
      t.server = AsciiUpper(server);
      t.volume = AsciiUpper(volume);
      if (!network_->ResolveVolume(t.server, t.volume, hostRoot)) return doserr::PathNotFound;
      t.network = true;
      t.root = hostRoot;
      t.comps = SplitDosDir(rootDir);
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
    if (int e = ResolveDrive(AsciiUpper(s[0]), t)) return e;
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
    t.server = AsciiUpper(server);
    t.volume = AsciiUpper(volume);
    std::string hostRoot;
    if (!network_->ResolveVolume(t.server, t.volume, hostRoot)) return doserr::PathNotFound;
    t.network = true;
    t.root = hostRoot;
    rest = s.substr(colon + 1);
    // A path on a named volume has no current directory to build on, so it counts from the root
    // even without a leading backslash.
    absolute = true;
  } else {
    return doserr::PathNotFound;
  }
  if (rest.find(':') != std::string::npos) return doserr::PathNotFound;
  if (!rest.empty() && rest[0] == '\\') {
    absolute = true;
    rest.erase(0, 1);
  }
  // The current directory goes after the components of a mapped root that ResolveDrive put in, so
  // those stay the ones the floor covers.
  if (!absolute && t.drive)
    for (auto& c : SplitDosDir(CurrentDirRef(t.drive))) t.comps.push_back(c);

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
      // On a drive mapped to A\B the floor is 2: \X\..\..\C drops X, ignores the second ".." and
      // gives A\B\C. The text alone decides, so X need not exist.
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

int HostDos::WalkDirs(Target& t, bool lookupLast) {
  // Start drops any earlier way, so CreateNew can walk the same Target twice.
  if (!t.walk.Start(t.root)) return doserr::PathNotFound;
  std::string cur = t.root;
  std::string vol;
  if (t.comps.empty()) {
    t.isRoot = t.exists = true;
    t.hostPath = cur;
    t.st = t.walk.RootStat();
    t.place = {t.walk.Dir(), "", t.st};
    return 0;
  }
  for (std::size_t i = 0; i + 1 < t.comps.size(); ++i) {
    std::string found;
    HostLookup r = t.walk.Enter(t.comps[i], &found);
    if (r == HostLookup::Missing) return doserr::PathNotFound;
    if (r == HostLookup::Refused) return doserr::AccessDenied;
    // The host path takes the spelling found on the host, the volume path the upper-case DOS name:
    // data found as Data adds Data to one and DATA to the other.
    cur = Join(cur, found);
    vol += (vol.empty() ? "" : "\\") + AsciiUpper(t.comps[i]);
  }
  t.dirVol = vol;
  const std::string& last = t.comps.back();
  t.selfVol = vol + (vol.empty() ? "" : "\\") + AsciiUpper(last);
  t.name = AsciiUpper(last);
  if (lookupLast) {
    std::string found;
    HostLookup r = t.walk.Find(last, found, t.place);
    if (r == HostLookup::Refused) return doserr::AccessDenied;
    // Missing is no error: exists stays false and name stays in upper case, ready for a new file.
    // For a link, name is the link's own while st describes the entry it leads to.
    if (r == HostLookup::Found) {
      t.exists = true;
      t.name = found;
      t.st = t.place.st;
    }
  }
  t.hostPath = Join(cur, t.name);
  return 0;
}

int HostDos::CheckNet(const Target& t, const std::string& dirVol, NetworkFiles::Right right) {
  if (!t.network) return 0;
  // Resolve sets network only after network_ has resolved a volume, so the pointer is not null
  // here.
  return network_->CheckRight(t.server, t.volume, dirVol, right);
}

std::string HostDos::HostPathOf(std::string_view name) {
  Target t;
  if (Resolve(name, t, false) || WalkDirs(t, true)) return {};
  return t.hostPath;
}

}  // namespace tq
