// Small value types of the simulated network.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq::sim {

// Network number 4 bytes, node 6, socket 2, in network byte order.
using NetAddress = std::array<uint8_t, 12>;

// "NNNNNNNN:HHHHHHHHHHHH:SSSS" (hexadecimal digits); nullopt when malformed.
std::optional<NetAddress> ParseNetAddress(std::string_view text);
std::string FormatNetAddress(const NetAddress& address);

// Rights words as a server keeps them: the directory-rights bits of the
// older servers in the low byte, and on 3.x servers the supervisory bit.
namespace right {
constexpr uint16_t Read = 0x01, Write = 0x02, Open = 0x04, Create = 0x08, Erase = 0x10,
                   AccessControl = 0x20, FileScan = 0x40, Modify = 0x80, Supervisory = 0x100;
}
// Letters R W O C E A F M S for the bits above, in that order; "ALL" is
// every bit. nullopt for any other letter.
std::optional<uint16_t> ParseRights(std::string_view text);
std::string FormatRights(uint16_t rights);

// A bindery or volume name: 1 to 47 printable ASCII characters without
// blanks and without / \ : ; , * ? " (upper-cased by the callers).
bool ValidBinderyName(std::string_view name);
// Names of the network compared and stored upper case (ASCII letters only).
std::string Upper(std::string_view text);

// n bytes <-> 2n hexadecimal digits (written upper case, read in either
// case); false unless the text is exactly 2n digits.
std::string HexBytes(const uint8_t* bytes, std::size_t n);
bool ParseHexBytes(std::string_view text, uint8_t* out, std::size_t n);

// 8 hexadecimal digits <-> a 32-bit object ID (most significant first).
std::optional<uint32_t> ParseObjectId(std::string_view text);
std::string FormatObjectId(uint32_t id);

}  // namespace tq::sim
