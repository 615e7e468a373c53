/*
 * Trims, upper-cases, joins and splits strings under one length limit. Most functions pass their
 * input through Arg, which narrows the view without copying, and build the result with Cut, which
 * copies. Characters past the limit are therefore dropped before any trimming or separator search,
 * not after it.
 */
#include "core/text.h"

#include <cstring>

#include "core/ascii.h"

namespace tq {

namespace {

std::string Cut(std::string_view text) { return std::string(text.substr(0, MaxTextLength)); }

// Every input is a string of the shared kind, so at most 255 characters.
std::string_view Arg(std::string_view text) { return text.substr(0, MaxTextLength); }

// A "/" does not count, so FileNamePart("A/B") returns "A/B".
bool IsPathSeparator(char c) { return c == '\\' || c == ':'; }

}  // namespace

std::string TrimLeft(std::string_view text, char c) {
  text = Arg(text);
  std::size_t i = 0;
  while (i < text.size() && text[i] == c) ++i;
  return Cut(text.substr(i));
}

std::string TrimRight(std::string_view text, char c) {
  text = Arg(text);
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == c) --n;
  return Cut(text.substr(0, n));
}

std::string Trim(std::string_view text, char c) { return TrimRight(TrimLeft(text, c), c); }

void UpCaseInPlace(std::string& text) { AsciiUpperInPlace(text); }

std::string UpperCase(std::string_view text) {
  text = Arg(text);
  std::string result = Cut(text);
  UpCaseInPlace(result);
  return result;
}

std::string StringFromNulTerminated(const void* bytes, std::size_t size) {
  if (bytes == nullptr) return {};
  const char* p = static_cast<const char*>(bytes);
  // This bound limits both the search and the result: 300 bytes without a NUL give 254 characters.
  std::size_t limit = size < 254 ? size : 254;
  const void* nul = std::memchr(p, 0, limit);
  std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : limit;
  return std::string(p, n);
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string result(Arg(directory));
  if (result.empty() || result.back() != '\\') result.push_back('\\');
  result += Trim(Arg(name), ' ');
  return Cut(result);
}

std::string DirectoryPart(std::string_view path) {
  path = Arg(path);
  std::size_t i = path.size();
  while (i > 0 && !IsPathSeparator(path[i - 1])) --i;
  if (i == 0) return ".";
  // The separator found here is dropped unless it marks a root: "C:\A\B" gives "C:\A", while
  // "C:\B" gives "C:\" and "C:B" gives "C:".
  std::size_t at = i - 1;  // position of the last "\" or ":"
  if (path[at] == ':') return Cut(path.substr(0, at + 1));
  if (at > 0 && path[at - 1] == ':') return Cut(path.substr(0, at + 1));
  return Cut(path.substr(0, at));
}

std::string FileNamePart(std::string_view path) {
  path = Arg(path);
  std::size_t i = path.size();
  while (i > 0 && !IsPathSeparator(path[i - 1])) --i;
  return Cut(path.substr(i));
}

}  // namespace tq
