// Directory searches of the host DOS layer: DOS wildcards, FindFirst and
// FindNext.
#include "dos/host_dos_internal.h"

#include <algorithm>

namespace tq {

using namespace hostdos;

namespace {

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
    if (j >= n.size() || AsciiUpper(pc) != AsciiUpper(n[j])) return false;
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

}  // namespace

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

  std::vector<std::string> names;
  if (!t.walk.List(names)) return doserr::PathNotFound;
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const std::string& n) { return !DosWildcardMatch(pat, n); }),
              names.end());
  // The entry an upper-case name resolves to comes first among its case
  // variants: the upper-case spelling, else the first in byte order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string ua = AsciiUpper(a), ub = AsciiUpper(b);
    if (ua != ub) return ua < ub;
    if ((a == ua) != (b == ub)) return a == ua;
    return a < b;
  });
  std::vector<SearchRec> found;
  std::string lastUpper;
  // One copy for every entry: what AttributesOf reads of it is either the
  // same for all or set anew for each.
  Target e = t;
  e.isRoot = false;
  for (const auto& n : names) {
    std::string up = AsciiUpper(n);
    if (!found.empty() && up == lastUpper) continue;
    e.name = n;
    e.selfVol = t.dirVol + (t.dirVol.empty() ? "" : "\\") + up;
    if (t.walk.FindExact(n, e.place) != HostLookup::Found) continue;
    e.st = e.place.st;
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

}  // namespace tq
