/*
 * Converts addresses, rights, names and object IDs of the simulated network between text and
 * binary. Addresses and object IDs both go through ParseHexBytes and HexBytes, so they share one
 * rule: an exact digit count, either case read, upper case written. The parsers answer malformed
 * text with nullopt or false and leave the message to the caller.
 */
#include "sim/net_types.h"


#include "core/ascii.h"

namespace tq::sim {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A letter's index is its bit number, so the order must match the constants in namespace right: F
// is at index 6, and 1 << 6 is 0x40, FileScan.
constexpr char RightLetters[] = "RWOCEAFMS";

}  // namespace

// On a bad digit the bytes before it have already been written to out, so callers must not use out
// after false.
bool ParseHexBytes(std::string_view text, uint8_t* out, std::size_t n) {
  if (text.size() != 2 * n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

std::string HexBytes(const uint8_t* p, std::size_t n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string s(2 * n, '0');
  for (std::size_t i = 0; i < n; ++i) {
    s[2 * i] = digits[p[i] >> 4];
    s[2 * i + 1] = digits[p[i] & 15];
  }
  return s;
}

std::optional<NetAddress> ParseNetAddress(std::string_view text) {
  NetAddress a{};
  std::size_t c1 = text.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  std::size_t c2 = text.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  // Each part must fill its bytes exactly, so short numbers need leading zeros. A third colon ends
  // up in the socket part and is refused there.
  if (!ParseHexBytes(text.substr(0, c1), a.data(), 4) ||
      !ParseHexBytes(text.substr(c1 + 1, c2 - c1 - 1), a.data() + 4, 6) ||
      !ParseHexBytes(text.substr(c2 + 1), a.data() + 10, 2))
    return std::nullopt;
  return a;
}

std::string FormatNetAddress(const NetAddress& a) {
  return HexBytes(a.data(), 4) + ":" + HexBytes(a.data() + 4, 6) + ":" + HexBytes(a.data() + 10, 2);
}

std::optional<uint16_t> ParseRights(std::string_view text) {
  // Tested before the loop, which would refuse the word because L is no rights letter.
  if (Upper(text) == "ALL") return 0x1FF;
  uint16_t r = 0;
  for (char c : text) {
    char u = AsciiUpper(c);
    bool found = false;
    for (int i = 0; RightLetters[i]; ++i)
      if (RightLetters[i] == u) {
        // A repeated letter sets the same bit again, and empty text gives 0. RF sets bits 0 and 6,
        // which is 0x41.
        r |= static_cast<uint16_t>(1u << i);
        found = true;
      }
    if (!found) return std::nullopt;
  }
  return r;
}

std::string FormatRights(uint16_t rights) {
  std::string s;
  for (int i = 0; RightLetters[i]; ++i)
    if (rights & (1u << i)) s += RightLetters[i];
  return s;
}

bool ValidBinderyName(std::string_view name) {
  if (name.empty() || name.size() > 47) return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
    if (std::string_view("/\\:;,*?\"").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string Upper(std::string_view text) { return AsciiUpper(text); }

std::optional<uint32_t> ParseObjectId(std::string_view text) {
  uint8_t b[4];
  if (!ParseHexBytes(text, b, 4)) return std::nullopt;
  // Widened to 32 bits before the shift, since b[0] << 24 as an int could run into the sign bit.
  // 00010002 gives 65538.
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

std::string FormatObjectId(uint32_t id) {
  uint8_t b[4] = {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                  static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  return HexBytes(b, 4);
}

}  // namespace tq::sim
