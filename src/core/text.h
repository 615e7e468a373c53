// General string operations on the 255-character strings the program
// works with: trimming, ASCII upper-casing, NUL-terminated bytes, DOS-style
// paths. Every result is cut to 255 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/ascii.h"
#include "core/pstring.h"

namespace tq {

constexpr std::size_t MaxTextLength = 255;

std::string TrimLeft(std::string_view text, char c);
std::string TrimRight(std::string_view text, char c);
std::string Trim(std::string_view text, char c);

// Only the letters a to z change; every other byte, accented letters
// included, stays as it is.
void UpCaseInPlace(std::string& text);
template <std::size_t N>
void UpCaseInPlace(PString<N>& text) {
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = AsciiUpper(text[i]);
}
std::string UpperCase(std::string_view text);

// The bytes up to the first NUL, at most 254 of them (the 255th counts as
// NUL). Never reads past size bytes, so an unterminated buffer is safe.
std::string StringFromNulTerminated(const void* bytes, std::size_t size);

// directory + "\" (unless it already ends in one) + name without its
// surrounding blanks. An empty directory still gets the backslash.
std::string JoinPath(std::string_view directory, std::string_view name);
// The directory of a path: "." when it has none, a drive or volume root
// keeps its "\", a "\" in the first position gives the empty string.
std::string DirectoryPart(std::string_view path);
// The text after the last "\" or ":"; the whole path when it has neither.
std::string FileNamePart(std::string_view path);

}  // namespace tq
