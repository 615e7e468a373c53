// The loading's baseline.
#include "bench/baseline_load.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <unordered_map>

namespace tq::bench {
namespace {

// Reads four files whole and joins them in memory into one table of users and groups. Users come
// first, then groups; a key built from both names links each saved short name to its row. The
// table is then sorted by short name, and the access values are looked up by that same name. The
// order matters: the key map holds positions in the table, which hold only until the sort, and the
// last lookup needs the short names filled in.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    // With no newline left, end is the text's size, so start passes it and the loop stops.
    start = end + 1;
  }
  return lines;
}

// "a","b","c" -> a, b, c
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string cur;
  // A comma inside quotes belongs to the field, and the quotes themselves are dropped: "a,b","c"
  // gives a,b and c.
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      fields.push_back(std::move(cur)), cur.clear();
    else
      cur += c;
  }
  fields.push_back(cur);
  return fields;
}

// Joins both names without blanks, controls or punctuation, in ASCII capitals: "Mary-Jo" and
// "O'Hara" give MARYJOOHARA. The unsigned cast keeps bytes above 127, which a signed char would
// put below the blank.
std::string Key(const std::string& first, const std::string& last) {
  std::string k;
  for (char c : first + last)
    if (static_cast<unsigned char>(c) > ' ' && std::string_view("\"'(),-.").find(c) == std::string_view::npos)
      k += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return k;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

}  // namespace

// Opened at its end, the stream tells the size at once. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  std::string bytes(static_cast<std::size_t>(f.tellg()), '\0');
  f.seekg(0);
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(f.gcount()));
  return bytes;
}

std::vector<BaselineEntry> BaselineLoad(const std::string& users, const std::string& groups,
                                        const std::string& saved, const std::string& access) {
  std::vector<BaselineEntry> entries;
  std::unordered_map<std::string, std::size_t> byKey;
  for (const std::string& line : Lines(ReadWholeFile(users))) {
    std::vector<std::string> f = Fields(line);
    if (f.size() < 3) continue;
    BaselineEntry e{f[0], f[1], "", true, 1};
    // On a repeated key the map keeps the first user's position, though the later user still gets
    // a row.
    byKey.emplace(Key(e.first, e.last), entries.size());
    entries.push_back(e);
  }
  for (const std::string& line : Lines(ReadWholeFile(groups))) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // "Night Shift Crew = x" gives first "Night" and last "Shift Crew"; a single word goes to
    // last.
    std::string name = line.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const std::size_t blank = name.find(' ');
    BaselineEntry e{blank == std::string::npos ? "" : name.substr(0, blank),
                    blank == std::string::npos ? name : name.substr(blank + 1), "", false, 0};
    // A group whose key is already taken gets no row.
    if (byKey.emplace(Key(e.first, e.last), entries.size()).second) entries.push_back(e);
  }
  for (const std::string& line : Lines(ReadWholeFile(saved))) {
    std::vector<std::string> f = Fields(line);
    if (f.size() < 3) continue;
    auto it = byKey.find(Key(f[0], f[1]));
    // The short name ends at its first blank or after eight characters; without a blank, find
    // gives npos and eight wins.
    if (it != byKey.end()) entries[it->second].shortName = f[2].substr(0, std::min<std::size_t>(8, f[2].find(' ')));
  }
  // Rows without a short name sort first, and equal names keep users ahead of groups.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const BaselineEntry& a, const BaselineEntry& b) { return Upper(a.shortName) < Upper(b.shortName); });
  const std::string flags = ReadWholeFile(access);
  std::unordered_map<std::string, int> byName;
  // Records are 256 bytes, with the name's length at 11, its text from 12 and the access value at
  // 175. A shorter tail is ignored.
  for (std::size_t at = 0; at + 256 <= flags.size(); at += 256)
    byName.emplace(flags.substr(at + 12, static_cast<unsigned char>(flags[at + 11])),
                   static_cast<unsigned char>(flags[at + 175]));
  // A row without a matching record keeps its default: 1 for a user, 0 for a group.
  for (BaselineEntry& e : entries)
    if (auto it = byName.find(e.shortName); it != byName.end()) e.access = it->second;
  return entries;
}

}  // namespace tq::bench
