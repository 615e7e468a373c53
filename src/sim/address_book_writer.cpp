// The address book writer: entry texts, index records and the sorted
// permutation of the addresses.
#include "sim/address_book_writer.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <stdexcept>

#include "sim/host_io.h"

namespace tq::sim {

namespace {

constexpr std::size_t RecordSize = 92;  // 20 bytes and 12 descriptors of 6
constexpr uint8_t FieldCount = 12;

// The name key the program searches by: letters upper-cased, blanks,
// control characters and " ' ( ) , - . dropped.
std::string Key(const std::string& text) {
  std::string key;
  for (char ch : text) {
    // Compared as unsigned, since a byte above 127 could be negative as a plain char and would
    // then be dropped as a control character.
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 32) continue;
    if (ch == '"' || ch == '\'' || ch == '(' || ch == ')' || ch == ',' || ch == '-' || ch == '.') continue;
    // Only a to z are changed; other bytes are kept as they are. "Smith-Jones, A." becomes
    // SMITHJONESA.
    key.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch);
  }
  return key.substr(0, 255);
}

// Low byte first, written over existing bytes: b must already reach past the last byte written.
void Put16(std::string& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& b, std::size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// Record numbers (1-based) in ascending order of the key.
std::vector<uint32_t> Order(const std::vector<std::string>& keys) {
  std::vector<uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), 1u);
  // Keys C, A, B give 2, 3, 1: each element says which record stands at that rank. Equal names
  // keep the order in which they were given.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return keys[a - 1] < keys[b - 1]; });
  return order;
}

}  // namespace

// Checks all entries before any output is built, then appends each entry's text and fills its
// index record from the offsets reached so far. The upper limit comes from the 16-bit count and
// record numbers.
BookFiles BuildAddressBook(const std::vector<BookEntry>& entries) {
  if (entries.size() > 0xFFFF) throw std::invalid_argument("an address book holds at most 65535 entries");
  std::vector<std::string> addressKeys, nameKeys;
  std::set<std::string> seen;
  for (const BookEntry& e : entries) {
    for (const std::string* f : {&e.address, &e.first, &e.last, &e.third})
      if (f->size() > 255)
        throw std::invalid_argument("a field of \"" + e.address + "\" is longer than 255 bytes");
    // The third field starts at first + last + 2, and that offset has to fit one byte: lengths 100
    // and 153 give 255 and just pass.
    if (e.first.size() + e.last.size() + 2 > 255)
      throw std::invalid_argument("the names of \"" + e.address + "\" are too long for the index");
    std::string key = Key(e.address);
    // Keys are compared, not the texts, so "J.Smith" and "JSMITH" count as the same address.
    if (!seen.insert(key).second)
      throw std::invalid_argument("two entries have the address \"" + e.address + "\"");
    addressKeys.push_back(key);
    // Last name in front, so that the name order goes by last name and then by first name.
    nameKeys.push_back(Key(e.last + e.first));
  }
  const std::vector<uint32_t> byAddress = Order(addressKeys), byName = Order(nameKeys);

  BookFiles out;
  // Record 0 is the header, so entry i starts at 92 * (i + 1). Bytes not set below stay zero.
  out.index.assign(RecordSize * (entries.size() + 1), '\0');
  Put16(out.index, 5, static_cast<uint32_t>(entries.size()));
  out.index[9] = static_cast<char>(FieldCount);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const BookEntry& e = entries[i];
    const std::size_t rec = RecordSize * (i + 1);
    const uint32_t start = static_cast<uint32_t>(out.text.size());
    // The entry's text: its fields, then the address, one line.
    const std::size_t firstAt = 0, lastAt = e.first.size() + 1, thirdAt = lastAt + e.last.size() + 1;
    out.text += e.first + "," + e.last + "," + e.third + ",";
    const uint32_t addressAt = static_cast<uint32_t>(out.text.size());
    out.text += e.address + "\r\n";

    // This offset and the address's count from the start of the text file, while those in the
    // descriptors count from the start of the entry.
    Put32(out.index, rec + 0, start);
    Put32(out.index, rec + 5, 0xFFFFFFFFu);  // no further text item
    Put32(out.index, rec + 10, addressAt);
    out.index[rec + 14] = static_cast<char>(e.address.size());
    out.index[rec + 15] = e.hasThird ? 1 : 0;
    // These two words belong to the record's position, not to its entry: record i + 1 holds the
    // number of the record at rank i + 1. With address keys C, A, B the first record stores 2,
    // although its own address comes last.
    Put16(out.index, rec + 16, byName[i]);
    Put16(out.index, rec + 18, byAddress[i]);
    const std::size_t at[3] = {firstAt, lastAt, thirdAt};
    const std::size_t len[3] = {e.first.size(), e.last.size(), e.third.size()};
    // Fills the first two bytes, offset and length, of three descriptors. The other nine stay zero
    // and so have no length.
    for (std::size_t d = 0; d < 3; ++d) {
      out.index[rec + 20 + 6 * d] = static_cast<char>(at[d]);
      out.index[rec + 21 + 6 * d] = static_cast<char>(len[d]);
    }
  }
  return out;
}

// Both files are built in memory first, so a rejected entry throws before either file on disk is
// touched.
void WriteAddressBook(const std::string& hostDir, const std::vector<BookEntry>& entries) {
  const BookFiles files = BuildAddressBook(entries);
  for (const auto& [name, bytes] : {std::pair{"TQBOOK.TXT", &files.text}, std::pair{"TQBOOK.IDX", &files.index}}) {
    std::string fault;
    if (!WriteWholeFile(hostDir + "/" + name, *bytes, fault)) throw std::runtime_error(fault);
  }
}

std::vector<BookEntry> ParseBookEntries(std::istream& in) {
  std::vector<BookEntry> entries;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Skipped lines are counted as well, so that the number in an error message matches the line
    // in the input.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only a truly empty line is skipped. One holding just blanks counts as a single field and is
    // refused below.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t from = 0;
    // Empty fields are kept: "A;B;C;" has four, so hasThird is true with an empty third, while
    // "A;B;C" leaves it false.
    for (;;) {
      const std::size_t semi = line.find(';', from);
      fields.push_back(line.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
    if (fields.size() < 3 || fields.size() > 4)
      throw std::invalid_argument("line " + std::to_string(number) +
                                  ": expected ADDRESS;FIRST;LAST or ADDRESS;FIRST;LAST;THIRD");
    BookEntry e;
    e.address = fields[0];
    e.first = fields[1];
    e.last = fields[2];
    e.hasThird = fields.size() == 4;
    if (e.hasThird) e.third = fields[3];
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace tq::sim
