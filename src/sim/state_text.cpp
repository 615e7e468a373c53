// A state file as FormatServerState writes it, read line by line without a
// general TOML parser: a bindery of a thousand users is read by every
// program that starts on the network, each child of a save included.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "core/text.h"
#include "sim/net_types.h"
#include "sim/server_state.h"

namespace tq::sim {
namespace {

bool IsBare(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only printable ASCII, tabs and line feeds; the "[" counted. Blocks of a
// fixed size, so that the compiler takes many bytes at a time.
bool PrintableLines(std::string_view text, std::size_t& brackets) {
  constexpr std::size_t Block = 64;
  unsigned bad = 0;
  std::size_t i = 0, count = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  auto take = [&](unsigned u) {
    bad |= ((u < 0x20) & (u != '\n') & (u != '\t')) | (u >= 0x7F);
    count += u == '[';
  };
  for (; i + Block <= text.size() && !bad; i += Block)
    for (std::size_t k = 0; k < Block; ++k) take(p[i + k]);
  for (; i < text.size(); ++i) take(p[i]);
  brackets = count;
  return !bad;
}

// The reader. Every step returns false for a text it does not know, which
// the general reader then takes (and reports, when it is at fault).
class FormattedReader {
 public:
  explicit FormattedReader(std::string_view text) : text_(text) {}

  bool Read(ServerState& st) {
    std::size_t brackets = 0;
    if (!PrintableLines(text_, brackets)) return false;
    // Every header begins with one: the objects are placed once.
    st.objects.reserve(brackets);
    std::size_t start = 0;
    while (start < text_.size()) {
      std::size_t end = text_.find('\n', start);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = text_.substr(start, end - start);
      start = end + 1;
      while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
      if (line.empty() || line.front() == '#') continue;
      if (!(line.front() == '[' ? Header(line.substr(1), st) : Entry(line, st))) return false;
    }
    return Finish(st);
  }

 private:
  enum class Section { None, Object, FileServer, Trustees, Attributes };

  // A bare or basic-quoted key (only the escapes of \" and \\) at the start
  // of s; s is left after it. A bare key is a view of the text, a quoted
  // one of buffer.
  static bool Key(std::string_view& s, std::string& buffer, std::string_view& key) {
    if (!s.empty() && s.front() == '"') {
      if (!QuotedString(s, buffer)) return false;
      key = buffer;
      return true;
    }
    std::size_t n = 0;
    while (n < s.size() && IsBare(s[n])) ++n;
    if (n == 0) return false;
    key = s.substr(0, n);
    s.remove_prefix(n);
    return true;
  }
  // A quoted string without escapes, as nearly every one is written: a view
  // of the text; else decoded into buffer. s is left after it.
  static bool QuotedView(std::string_view& s, std::string& buffer, std::string_view& out) {
    if (s.empty() || s.front() != '"') return false;
    std::size_t j = 1;
    while (j < s.size() && s[j] != '"' && s[j] != '\\') ++j;
    if (j < s.size() && s[j] == '"') {
      out = s.substr(1, j - 1);
      s.remove_prefix(j + 1);
      return true;
    }
    if (!QuotedString(s, buffer)) return false;
    out = buffer;
    return true;
  }
  static bool QuotedString(std::string_view& s, std::string& out) {
    out.clear();
    if (s.empty() || s.front() != '"') return false;
    // Appended a run between escapes at a time.
    for (std::size_t i = 1;;) {
      std::size_t j = i;
      while (j < s.size() && s[j] != '"' && s[j] != '\\') ++j;
      out.append(s.data() + i, j - i);
      if (j >= s.size()) return false;
      if (s[j] == '"') {
        s.remove_prefix(j + 1);
        return true;
      }
      if (j + 1 >= s.size() || (s[j + 1] != '"' && s[j + 1] != '\\')) return false;
      out += s[j + 1];
      i = j + 2;
    }
  }
  static void SkipBlanks(std::string_view& s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  }
  static bool Bool(std::string_view v, bool& b) {
    if (v == "true") return b = true, true;
    if (v == "false") return b = false, true;
    return false;
  }
  // A decimal integer without sign or leading zeros, in 0..255.
  static bool Small(std::string_view v, int& n) {
    if (v.empty() || v.size() > 3 || (v.size() > 1 && v.front() == '0')) return false;
    n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    return n <= 255;
  }
  static bool String(std::string_view v, std::string& s) { return QuotedString(v, s) && v.empty(); }
  static bool StringView(std::string_view v, std::string& buffer, std::string_view& s) {
    return QuotedView(v, buffer, s) && v.empty();
  }

  bool Header(std::string_view s, ServerState& st) {
    if (s.empty() || s.back() != ']' || s.front() == '[') return false;
    s.remove_suffix(1);
    // At most two keys make a header this file has; the strings are kept
    // between headers, as a bindery of thousands has as many.
    std::size_t count = 0;
    std::string_view parts[2];
    while (true) {
      if (count == 2 || !Key(s, partBuffers_[count], parts[count])) return false;
      ++count;
      if (s.empty()) break;
      if (s.front() != '.') return false;
      s.remove_prefix(1);
    }
    seenKeys_ = 0;
    if (count == 1) {
      if (parts[0] != "attributes" || attributesSeen_) return false;
      attributesSeen_ = true;
      section_ = Section::Attributes;
      return true;
    }
    // A header seen before names an object, server or directory seen
    // before: each kind refuses its own again.
    if (parts[0] == "users" || parts[0] == "groups") {
      const uint16_t type = parts[0] == "users" ? 1 : 2;
      // A name twice is found once the objects are sorted.
      if (!ValidBinderyName(parts[1])) return false;
      BinderyObject& o = st.objects.emplace_back();
      o.type = type;
      o.name.assign(parts[1]);
      UpCaseInPlace(o.name);
      haveId_.push_back(false);
      section_ = Section::Object;
      return true;
    }
    const std::string name = Upper(parts[1]);
    if (parts[0] == "file_servers") {
      if (!ValidBinderyName(name) || st.fileServers.count(name)) return false;
      server_ = name;
      st.fileServers[name] = KnownServer{};
      section_ = Section::FileServer;
      return true;
    }
    if (parts[0] == "trustees") {
      std::string dir = name;
      if (!dir.empty() && dir.back() == '\\') dir.pop_back();
      if (!ValidStatePath(dir) || st.trustees.count(dir)) return false;
      dir_ = dir;
      st.trustees[dir];
      section_ = Section::Trustees;
      return true;
    }
    return false;
  }

  // Each key an object or a server may have, once: a bit of seenKeys_.
  bool FirstTime(unsigned bit) {
    if (seenKeys_ & bit) return false;
    seenKeys_ |= bit;
    return true;
  }

  bool Entry(std::string_view s, ServerState& st) {
    std::string_view key;
    if (!Key(s, keyBuffer_, key)) return false;
    SkipBlanks(s);
    if (s.empty() || s.front() != '=') return false;
    s.remove_prefix(1);
    SkipBlanks(s);
    // A key twice is refused by its section below: an object's and a
    // server's by their bits, a path or a trustee by its map.
    switch (section_) {
      case Section::None:
        return false;
      case Section::Object:
        return ObjectEntry(key, s, st.objects.back());
      case Section::FileServer: {
        KnownServer& ks = st.fileServers[server_];
        if (key == "known") return FirstTime(1) && Bool(s, ks.known);
        if (key == "address_readable") return FirstTime(2) && Bool(s, ks.addressReadable);
        return false;
      }
      case Section::Trustees: {
        std::string rights;
        const std::string who = Upper(key);
        if (!String(s, rights) || !trusteeNames_.insert(dir_ + '\0' + who).second) return false;
        trustees_.push_back({dir_, who, rights});
        return true;
      }
      case Section::Attributes: {
        int bits = 0;
        const std::string path = Upper(key);
        if (!Small(s, bits) || !ValidStatePath(path) || path.back() == ':' || st.attributes.count(path)) return false;
        st.attributes[path] = static_cast<uint8_t>(bits);
        return true;
      }
    }
    return false;
  }

  bool ObjectEntry(std::string_view key, std::string_view v, BinderyObject& o) {
    std::string_view text;
    if (key == "id") {
      if (!FirstTime(1) || !StringView(v, textBuffer_, text)) return false;
      auto id = ParseObjectId(text);
      if (!id || !ValidStateObjectId(*id)) return false;
      ids_.push_back(*id);  // an ID twice is found at the end
      o.id = *id;
      haveId_.back() = true;
      return true;
    }
    if (o.type != 1) return false;
    if (key == "password_hash") {
      if (!FirstTime(2) || !StringView(v, textBuffer_, text)) return false;
      o.passwordHash = ParseStateHash(text);
      return o.passwordHash.has_value();
    }
    if (key == "supervisor_equivalent") return FirstTime(4) && Bool(v, o.supervisorEquivalent);
    if (key == "access_level") {
      int n = 0;
      if (!FirstTime(8) || !Small(v, n)) return false;
      o.accessLevel = static_cast<uint8_t>(n);
      return true;
    }
    if (key == "groups") {
      if (!FirstTime(16) || v.empty() || v.front() != '[' || v.back() != ']') return false;
      v = v.substr(1, v.size() - 2);
      SkipBlanks(v);
      while (!v.empty()) {
        if (!QuotedView(v, textBuffer_, text)) return false;
        std::string& group = o.groups.emplace_back(text);
        UpCaseInPlace(group);
        SkipBlanks(v);
        if (v.empty()) break;
        if (v.front() != ',') return false;
        v.remove_prefix(1);
        SkipBlanks(v);
        if (v.empty()) return false;  // a comma before the closing bracket: not what is written
      }
      return true;
    }
    return false;
  }

  bool Finish(ServerState& st) {
    if (std::find(haveId_.begin(), haveId_.end(), false) != haveId_.end()) return false;
    // Written in the order of their objects, the IDs of the users and
    // those of the groups are mostly each in order: two runs are merged.
    const auto run = std::is_sorted_until(ids_.begin(), ids_.end());
    if (std::is_sorted(run, ids_.end()))
      std::inplace_merge(ids_.begin(), run, ids_.end());
    else
      std::sort(ids_.begin(), ids_.end());
    if (std::adjacent_find(ids_.begin(), ids_.end()) != ids_.end()) return false;
    if (KeepBinderyRules(st)) return false;
    // Sorted by kind and name now: a name twice stands next to itself.
    const auto same = [](const BinderyObject& a, const BinderyObject& b) { return a.type == b.type && a.name == b.name; };
    if (std::adjacent_find(st.objects.begin(), st.objects.end(), same) != st.objects.end()) return false;
    for (const Trustee& t : trustees_) {
      const BinderyObject* o = FindUserOrGroup(st, t.who);
      const auto rights = ParseRights(t.rights);
      if (!o || !rights) return false;
      st.trustees[t.dir][o->id] = *rights;
    }
    return true;
  }

  struct Trustee {
    std::string dir, who, rights;
  };
  std::string_view text_;
  Section section_ = Section::None;
  // Where quoted keys and strings are decoded; the rest are views of text_.
  std::string partBuffers_[2], keyBuffer_, textBuffer_;
  unsigned seenKeys_ = 0;
  bool attributesSeen_ = false;
  std::set<std::string> trusteeNames_;
  std::vector<uint32_t> ids_;
  std::vector<bool> haveId_;
  std::string server_, dir_;
  std::vector<Trustee> trustees_;
};

}  // namespace

std::optional<ServerState> ParseFormattedState(std::string_view text) {
  ServerState st;
  FormattedReader reader(text);
  if (!reader.Read(st)) return std::nullopt;
  return st;
}

}  // namespace tq::sim
