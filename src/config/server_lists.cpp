// Reading a server list line by line into its entries, and looking an
// installation up in one.
#include "config/server_lists.h"

#include <optional>
#include <string>

#include "core/escape.h"
#include "config/text_lines.h"
#include "core/program.h"
#include "dos/files.h"
#include "driver/screen_utils.h"

namespace tq {

namespace {

constexpr std::size_t ServerLineLength = 128;
constexpr int RangeError = 201;
constexpr int TagErrorExitCode = 100;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool OnlyBlanks(std::string_view s) {
  for (char c : s)
    if (!IsBlank(c)) return false;
  return true;
}

char Converted(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c == '/') return '\\';
  if (static_cast<unsigned char>(c) < 0x20) return ' ';
  return c;
}

// Upper case, "\" for "/", blanks for control characters; runs of blanks
// made one, blanks on either side of "=" and the backslash after a colon
// dropped.
std::string Normalised(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = Converted(line[i]);
    if (c == ' ') {
      if (!out.empty() && (out.back() == ' ' || out.back() == '=')) continue;
      // Every blank before "=" goes, not only the last of a run.
      std::size_t j = i + 1;
      while (j < line.size() && Converted(line[j]) == ' ') ++j;
      if (j < line.size() && line[j] == '=') continue;
    }
    if (c == '\\' && !out.empty() && out.back() == ':') continue;
    out += c;
  }
  return out;
}

[[noreturn]] void UnknownTag(std::string_view fileName, std::string_view word, TextFile& file) {
  file.Close();
  OutLn("Fatal error reading file " + Shown(fileName));
  OutLn("Unknown tag: " + Shown(word));
  Halt(TagErrorExitCode);
}

bool IsTag(std::string_view word) {
  return word == "XUSERS " || word == "REMOTE " || word == "XGROUPS ";
}

}  // namespace

void ReadServerList(std::string_view fileName, ServerList& list) {
  list.Count = 0;
  list.Entries.fill(ServerListEntry{});
  TextFile file;
  if (file.Reset(fileName) != 0) return;
  std::string raw;
  while (NextTextLine(file, raw, ServerLineLength)) {
    if (!raw.empty() && raw[0] == ';') continue;
    std::string_view text(raw);
    text = text.substr(0, text.find(';'));
    // A blank line (also one holding only a comment) is no entry.
    if (OnlyBlanks(text)) continue;
    std::string padded(text);
    padded += "  ";
    if (padded.size() > ServerLineLength) padded.resize(ServerLineLength);
    const std::string line = Normalised(padded);

    if (list.Count >= MaxServerListEntries) {
      file.Close();
      RunError(RangeError);
    }
    ServerListEntry& entry = list.Entries[static_cast<std::size_t>(list.Count)];
    ++list.Count;

    std::string_view rest(line);
    const std::size_t eq = rest.find('=');
    const std::size_t slash = rest.find('\\');
    if (eq != std::string_view::npos && (slash == std::string_view::npos || eq < slash)) {
      entry.Name = rest.substr(0, eq);
      rest.remove_prefix(eq + 1);
    } else {
      entry.Name = slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash);
    }

    const std::size_t blank = rest.find(' ');
    std::string_view path = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
    // A directory written with a trailing backslash is the same directory.
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    entry.Path = path;

    while (!rest.empty()) {
      const std::size_t end = rest.find(' ');
      // A word without its ending blank (the line was cut) is shown empty.
      const std::string_view word =
          end == std::string_view::npos ? std::string_view{} : rest.substr(0, end + 1);
      if (!IsTag(word.substr(0, 8))) UnknownTag(fileName, word.substr(0, 8), file);
      rest.remove_prefix(end + 1);
    }
  }
  IoCheck(file.Close());
}

std::optional<std::string> ListedNameOf(std::string_view dir, std::string_view productPath) {
  std::string name = "MHSSRVRS.TXT";
  ServerList list;
  ReadServerList(PathIn(dir, name), list);
  if (list.Count == 0) {
    name = "XSERVERS.TXT";
    ReadServerList(PathIn(dir, name), list);
  }
  for (int i = 0; i < list.Count; ++i) {
    const ServerListEntry& e = list.Entries[static_cast<std::size_t>(i)];
    if (e.Path == productPath) return e.Name.str();
  }
  if (list.Count >= 2)
    FatalError(Shown(productPath) + " is not listed in " + Shown(PathIn(dir, name)));
  return std::nullopt;
}

}  // namespace tq
