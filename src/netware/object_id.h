// A bindery object ID as 4 bytes (in the server's byte order, most
// significant first) and as the 8 hexadecimal digits used in the product's
// files and in mail directory names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/pstring.h"

namespace tq {

// All four bytes zero stands for no object.
using ObjectId = std::array<uint8_t, 4>;

inline bool IsZeroId(const ObjectId& id) { return id == ObjectId{}; }

// Two upper-case digits per byte for count records of size bytes each: with
// order 0 each record from its first byte to its last, with order 1 from its
// last byte to its first; any other order gives the empty text. The text is
// cut to 255 characters.
std::string BytesToHex(const void* bytes, std::size_t size, std::size_t count, int order);

// Leaves text trimmed of blanks, upper-cased and padded with "0" in front to
// 8 characters, and converts its first 8 characters: order 0 puts the first
// pair in the first byte, order 1 in the last; any other order gives zero.
// A character that is not a hexadecimal digit counts as 255 (the pair's
// value is taken modulo 256).
ObjectId HexToId(std::string& text, int order);
ObjectId HexToId(String255& text, int order);

}  // namespace tq
