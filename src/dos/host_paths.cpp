// The directory test and the case-blind host look-up that stays inside its
// root, walked through descriptors.
#include "dos/host_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "core/ascii.h"

namespace tq {

namespace {

// As the kernel does it: a chain of more links than this is a loop.
constexpr int kMaxLinks = 40;

// Empty pieces are dropped, so /a//b/ gives a and b; "." and ".." stay for FollowLink to act on.
std::vector<std::string> SplitSlashes(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t p = s.find('/', start);
    if (p == std::string_view::npos) p = s.size();
    if (p > start) out.emplace_back(s.substr(start, p - start));
    start = p + 1;
  }
  return out;
}

std::vector<std::string> PathComponents(std::string_view s) {
  std::vector<std::string> out = SplitSlashes(s);
  out.erase(std::remove(out.begin(), out.end(), "."), out.end());
  return out;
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

HostFd::~HostFd() {
  if (fd_ >= 0) ::close(fd_);
}

HostFd& HostFd::operator=(HostFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

// An empty name means the directory itself. O_NOFOLLOW keeps a link put under the name since the
// look-up from leading the kernel out of the root.
int HostPlace::Open(int flags, mode_t mode) const {
  return ::openat(DirFd(), name.empty() ? "." : name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC,
                  mode);
}

namespace {

// Opens the directory place names and makes it the end of the way.
template <class Way>
HostLookup Descend(Way& way, const HostPlace& place) {
  if (place.name.empty()) return HostLookup::Found;  // the end of the way already
  int fd = place.Open(O_PATH | O_DIRECTORY);
  if (fd < 0) return errno == ENOENT ? HostLookup::Missing : HostLookup::Refused;
  typename Way::value_type step;
  step.fd = std::make_shared<const HostFd>(fd);
  if (::fstat(fd, &step.st) != 0 || !S_ISDIR(step.st.st_mode)) return HostLookup::Refused;
  way.push_back(std::move(step));
  return HostLookup::Found;
}

}  // namespace

// The first step of the way is the root, which ".." in a link cannot remove. On failure the way is
// empty, and the look-ups, which take its last step, must not be called.
bool HostWalk::Start(const std::string& root) {
  way_.clear();
  root_ = root;
  int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  Step step;
  step.fd = std::make_shared<const HostFd>(fd);
  if (::fstat(fd, &step.st) != 0 || !S_ISDIR(step.st.st_mode)) return false;
  way_.push_back(std::move(step));
  return true;
}

// An absolute link may spell the root as given or with its links resolved, so both are tried.
// Whole components are compared: under the root /srv/dos, /srv/dos/a/b leaves a and b, while
// /srv/dos2/a does not match. A ".." left in rest is handled by FollowLink.
bool HostWalk::StripRoot(const std::string& text, std::vector<std::string>& rest) const {
  std::vector<std::string> target = PathComponents(text);
  std::error_code ec;
  std::string spelt = std::filesystem::absolute(root_, ec).lexically_normal().string();
  for (const std::string& prefix : {HostRealPath(root_), spelt}) {
    if (prefix.empty() || prefix[0] != '/') continue;
    std::vector<std::string> root = PathComponents(prefix);
    if (target.size() < root.size() || !std::equal(root.begin(), root.end(), target.begin()))
      continue;
    rest.assign(target.begin() + static_cast<std::ptrdiff_t>(root.size()), target.end());
    return true;
  }
  return false;
}

HostLookup HostWalk::Resolve(Way& way, const std::string& name, bool inLink, HostPlace& place,
                             int& links) const {
  int dir = way.back().fd->Get();
  struct stat st;
  // A name missing inside a link is Refused, not Missing: the link itself is an entry, and
  // CreateNew reports it as FileExists, by way of the AccessDenied that WalkDirs returns.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return inLink ? HostLookup::Refused : HostLookup::Missing;
  if (!S_ISLNK(st.st_mode)) {
    place.dir = way.back().fd;
    place.name = name;
    place.st = st;
    return HostLookup::Found;
  }
  char buf[PATH_MAX];
  ssize_t n = ::readlinkat(dir, name.c_str(), buf, sizeof buf);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return HostLookup::Refused;
  return FollowLink(way, std::string(buf, static_cast<std::size_t>(n)), place, links);
}

// Walks the link's text from the directory holding the link and calls Resolve for each name, which
// comes back here for links within links; links counts them all. With the way at root, a and the
// text ../x/f, ".." removes a, x is found, and f makes the walk enter x. The way ends at root, x,
// and place names f.
HostLookup HostWalk::FollowLink(Way& way, const std::string& text, HostPlace& place,
                                int& links) const {
  if (++links > kMaxLinks || text.empty()) return HostLookup::Refused;
  std::vector<std::string> parts;
  if (text[0] == '/') {
    if (!StripRoot(text, parts)) return HostLookup::Refused;
    way.resize(1);
  } else {
    parts = SplitSlashes(text);
  }
  HostPlace cur{way.back().fd, "", way.back().st};
  for (const std::string& part : parts) {
    // The entry found last is entered only when another part follows, so the final part may be a
    // file.
    if (!cur.name.empty()) {
      if (!S_ISDIR(cur.st.st_mode) || Descend(way, cur) != HostLookup::Found)
        return HostLookup::Refused;
      cur = {way.back().fd, "", way.back().st};
    }
    if (part == ".") continue;
    if (part == "..") {
      if (way.size() == 1) return HostLookup::Refused;  // above the root
      way.pop_back();
      cur = {way.back().fd, "", way.back().st};
      continue;
    }
    if (Resolve(way, part, true, cur, links) != HostLookup::Found) return HostLookup::Refused;
  }
  // "name/" must be a directory.
  if (text.back() == '/' && !S_ISDIR(cur.st.st_mode)) return HostLookup::Refused;
  place = std::move(cur);
  return HostLookup::Found;
}

bool HostWalk::List(std::vector<std::string>& names) const {
  // A descriptor opened with O_PATH cannot be read, so the directory is opened again; closedir
  // closes the new descriptor.
  int fd = ::openat(Dir()->Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return true;
}

// Tries the name as given, then in upper case, then its case variants in byte order: for Readme
// with README and readme present, README wins. The first answer other than Missing ends the
// search, so a refused link is not passed over for another variant.
HostLookup HostWalk::FindIn(Way& way, std::string_view name, std::string& spelling,
                            HostPlace& place) const {
  auto tryName = [&](const std::string& candidate) {
    // Resolve may move the way before it fails, so each candidate gets a copy and only a success
    // is kept.
    Way w = way;
    int links = 0;
    HostLookup r = Resolve(w, candidate, false, place, links);
    if (r != HostLookup::Missing) spelling = candidate;
    if (r == HostLookup::Found) way = std::move(w);
    return r;
  };
  HostLookup r = tryName(std::string(name));
  if (r != HostLookup::Missing) return r;
  std::string up = AsciiUpper(name);
  if (up != name && (r = tryName(up)) != HostLookup::Missing) return r;
  std::vector<std::string> all, matches;
  // This lists the end of way_, so way must still be an unmoved copy of it, as the callers pass.
  if (!List(all)) return HostLookup::Missing;
  for (auto& n : all)
    if (AsciiEqualNoCase(n, name)) matches.push_back(std::move(n));
  std::sort(matches.begin(), matches.end());
  for (const auto& m : matches)
    if ((r = tryName(m)) != HostLookup::Missing) return r;
  return HostLookup::Missing;
}

HostLookup HostWalk::Find(std::string_view name, std::string& spelling, HostPlace& place) const {
  Way way = way_;
  return FindIn(way, name, spelling, place);
}

// Case is not folded: FindFirst passes names as List spelt them and wants that very entry.
HostLookup HostWalk::FindExact(const std::string& hostName, HostPlace& place) const {
  Way way = way_;
  int links = 0;
  return Resolve(way, hostName, false, place, links);
}

// The walk moves only when the whole step succeeds; after a failure it stands where it was. A file
// where a directory is needed counts as Missing.
HostLookup HostWalk::Enter(std::string_view name, std::string* spelling) {
  Way way = way_;
  std::string found;
  HostPlace place;
  HostLookup r = FindIn(way, name, found, place);
  if (spelling) *spelling = found;
  if (r != HostLookup::Found) return r;
  if (!S_ISDIR(place.st.st_mode)) return HostLookup::Missing;
  if ((r = Descend(way, place)) != HostLookup::Found) return r;
  way_ = std::move(way);
  return HostLookup::Found;
}

// st is written only on Found; with no parts it describes the root.
HostLookup FindHostPath(const std::string& root, const std::vector<std::string>& parts,
                        struct stat& st) {
  HostWalk walk;
  if (!walk.Start(root)) return HostLookup::Missing;
  if (parts.empty()) {
    st = walk.RootStat();
    return HostLookup::Found;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i)
    if (HostLookup r = walk.Enter(parts[i]); r != HostLookup::Found) return r;
  std::string spelling;
  HostPlace place;
  HostLookup r = walk.Find(parts.back(), spelling, place);
  if (r == HostLookup::Found) st = place.st;
  return r;
}

}  // namespace tq
