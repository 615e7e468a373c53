// The sites the benchmarks run on, made by the demo sites' generator: a
// layout as it stands (every name saved before), and the same site with
// some of its users added since that save, under names new to MHS.
#pragma once

#include <cstddef>
#include <string>

#include "sim/demo_site.h"

namespace tq::bench {

// The layout with newUsers of its users (spread over the list) added since
// the earlier save: no line in MHSUSERS.TXT, no record in NETDIR.TAB and no
// entry in the address book, and last names whose default short names are
// the names the save had given them. NETDIR.TAB and the address book keep
// their sizes. Throws std::runtime_error for an unknown layout.
sim::DemoSite SiteWithNewUsers(const std::string& layout, std::size_t newUsers);

// The layout with more further NETDIR.TAB users (of hosts elsewhere).
sim::DemoSite SiteWithMoreNetdirRecords(const std::string& layout, std::size_t more);

// Makes the layout in dir (which must not exist or be empty).
void MakeSite(const std::string& dir, const sim::DemoSite& site, const std::string& mhsuser);

}  // namespace tq::bench
