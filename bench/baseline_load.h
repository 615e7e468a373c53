// The baseline of the loading: the list files read whole, split into
// fields, the saved short names and the access flags joined to the users
// and groups, and the table sorted by short name, in plain C++.
#pragma once

#include <string>
#include <vector>

namespace tq::bench {

struct BaselineEntry {
  std::string first, last, shortName;
  bool user = false;
  int access = 1;
};

std::string ReadWholeFile(const std::string& path);

// TQUSERS.TXT, GROUPS.DEF, MHSUSERS.TXT and TQNETDIR.TAB at these paths.
std::vector<BaselineEntry> BaselineLoad(const std::string& users, const std::string& groups,
                                        const std::string& saved, const std::string& access);

}  // namespace tq::bench
