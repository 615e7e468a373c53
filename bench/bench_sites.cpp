// The benchmarks' sites.
#include "bench/bench_sites.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace tq::bench {

// Changes a named layout in memory and hands it to the generator, which makes the site in a
// directory. For new users, the saved names are taken away and their address book entries replaced
// by as many made-up ones, so that the sizes hold. An unknown layout and a generator error both
// reach the caller as std::runtime_error.
sim::DemoSite SiteWithNewUsers(const std::string& layout, std::size_t newUsers) {
  std::optional<sim::DemoSite> s = sim::DemoLayout(layout);
  if (!s) throw std::runtime_error("no layout " + layout);
  const std::size_t n = std::min(newUsers, s->users.size());
  if (n == 0) return *s;
  std::set<std::string> addresses;
  // 1000 users and 300 new ones give a step of 3, so users 0, 3, 6 and on to 897 are tried. Zero
  // has returned above, before this division.
  const std::size_t step = s->users.size() / n;
  std::size_t made = 0;
  for (std::size_t i = 0; i < s->users.size() && made < n; i += step) {
    sim::DemoUser& u = s->users[i];
    // A user with too short a name is passed over, so made can end below n.
    if (u.saved.size() < 5 || u.last.size() < 3) continue;
    // "AALB0001" for Ann Albers: Ann Alb0001, whose default is that name.
    addresses.insert(u.saved + " @ " + s->mhsHost);
    u.last = u.last.substr(0, 3) + u.saved.substr(4);
    // Cleared last, because the address and the new last name are both built from it.
    u.saved.clear();
    ++made;
  }
  // The same number of records and entries, of people elsewhere.
  s->otherMhsUsers += made;
  // Taken before the erasure, as the count the loop below fills the book up to again.
  const std::size_t bookSize = s->book.size();
  std::erase_if(s->book, [&](const sim::BookEntry& e) { return addresses.count(e.address) != 0; });
  char name[16];
  for (std::size_t i = 1; s->book.size() < bookSize; ++i) {
    std::snprintf(name, sizeof name, "N%07zu", i);
    s->book.push_back({std::string(name) + " @ " + s->mhsHost, "Mail", "Elsewhere " + std::to_string(i), "FS3", true});
  }
  return *s;
}

sim::DemoSite SiteWithMoreNetdirRecords(const std::string& layout, std::size_t more) {
  std::optional<sim::DemoSite> s = sim::DemoLayout(layout);
  if (!s) throw std::runtime_error("no layout " + layout);
  s->otherMhsUsers += more;
  return *s;
}

void MakeSite(const std::string& dir, const sim::DemoSite& site, const std::string& mhsuser) {
  try {
    sim::MakeDemoSite(dir, site, mhsuser);
  } catch (const sim::DemoSiteError& e) {
    throw std::runtime_error(std::string("cannot make the site: ") + e.what());
  }
}

}  // namespace tq::bench
