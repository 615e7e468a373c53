// The directory test and the case-blind host look-up that stays inside its
// root.
#include "dos/host_paths.h"

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/ascii.h"

namespace tq {

namespace {

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

bool Inside(const std::string& real, const std::string& rootReal) {
  if (rootReal == "/") return true;
  return real == rootReal ||
         (real.size() > rootReal.size() && real.compare(0, rootReal.size(), rootReal) == 0 &&
          real[rootReal.size()] == '/');
}

}  // namespace

bool IsHostDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string HostRealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return {};
  return buf;
}

HostLookup StatHostEntry(const std::string& path, const std::string& rootReal, struct stat& st) {
  struct stat ls;
  if (::lstat(path.c_str(), &ls) != 0) return HostLookup::Missing;
  if (!S_ISLNK(ls.st_mode)) {
    st = ls;
    return HostLookup::Found;
  }
  std::string real = HostRealPath(path);
  if (real.empty() || !Inside(real, rootReal) || ::stat(path.c_str(), &st) != 0)
    return HostLookup::Refused;
  return HostLookup::Found;
}

HostLookup FindHostName(const std::string& dir, std::string_view name,
                        const std::string& rootReal, std::string& found, struct stat& st) {
  auto tryName = [&](std::string_view spelling) {
    HostLookup r = StatHostEntry(Join(dir, spelling), rootReal, st);
    if (r != HostLookup::Missing) found = std::string(spelling);
    return r;
  };
  HostLookup r = tryName(name);
  if (r != HostLookup::Missing) return r;
  std::string up = AsciiUpper(name);
  if (up != name && (r = tryName(up)) != HostLookup::Missing) return r;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return HostLookup::Missing;
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != ".." && AsciiEqualNoCase(n, name)) matches.emplace_back(n);
  }
  ::closedir(d);
  std::sort(matches.begin(), matches.end());
  for (const auto& m : matches)
    if ((r = tryName(m)) != HostLookup::Missing) return r;
  return HostLookup::Missing;
}

HostLookup FindHostPath(const std::string& root, const std::vector<std::string>& parts,
                        std::string& hostPath, struct stat& st) {
  std::string rootReal = HostRealPath(root);
  if (rootReal.empty() || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return HostLookup::Missing;
  std::string path = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 && !S_ISDIR(st.st_mode)) return HostLookup::Missing;
    std::string found;
    HostLookup r = FindHostName(path, parts[i], rootReal, found, st);
    if (r != HostLookup::Found) return r;
    path = Join(path, found);
  }
  hostPath = path;
  return HostLookup::Found;
}

}  // namespace tq
