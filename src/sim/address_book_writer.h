// Writes the product's address book (TQBOOK.TXT and its index TQBOOK.IDX)
// for tests and the demo: the program itself only reads these files.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace tq::sim {

struct BookEntry {
  std::string address;  // the key, e.g. "JSMITH @ HOST1"
  std::string first, last;
  std::string third;    // server or list the person belongs to; empty: none
  bool hasThird = false;
};

// The two files' bytes. Index: a 92-byte header (entry count at 5, 12 field
// descriptors at 9), then one 92-byte record per entry in the given order,
// each with its sort pointer into the permutation ordered by the address's
// name key. Throws std::invalid_argument for an entry the format cannot
// hold (a field over 255 bytes, names too long for the byte offsets,
// more than 65535 entries, two entries with the same address key).
struct BookFiles {
  std::string text, index;
};
BookFiles BuildAddressBook(const std::vector<BookEntry>& entries);

// Writes both files into the host directory (replacing them); throws
// std::runtime_error when a file cannot be written.
void WriteAddressBook(const std::string& hostDir, const std::vector<BookEntry>& entries);

// Entries from lines "ADDRESS;FIRST;LAST" or "ADDRESS;FIRST;LAST;THIRD";
// empty lines and lines starting with "#" are passed over. Throws
// std::invalid_argument naming the line of a malformed one.
std::vector<BookEntry> ParseBookEntries(std::istream& in);

}  // namespace tq::sim
