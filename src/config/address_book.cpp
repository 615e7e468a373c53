// Reading the address book's index and text at the places the index names,
// the binary search over its sorted permutation, and the duplicate check.
#include "config/address_book.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "config/settings.h"
#include "config/text_lines.h"
#include "core/escape.h"
#include "config/text_utils.h"
#include "core/program.h"
#include "dos/files.h"
#include "driver/screen_utils.h"
#include "driver/tables.h"

namespace tq {

uint32_t IndexRecordSize = 0;

namespace {

constexpr std::size_t HeaderSize = 92;
constexpr int ReadPastEnd = 100;

struct Descriptor {
  uint8_t offset = 0, length = 0;
};

// What the check uses of one index record.
struct IndexRecord {
  int32_t textStart = 0;
  int32_t addressOffset = 0;
  uint8_t addressLength = 0;
  uint8_t hasThird = 0;
  uint16_t sortPointer = 0;
  std::array<Descriptor, 3> fields{};
  std::optional<std::string> addressKey;  // read when first needed
};

// A file read in blocks, each once: a check looks up thousands of short
// names, and every search reads records and texts all over the index.
class BlockReader {
 public:
  explicit BlockReader(BinaryFile& file) : file_(file) {}
  // n bytes from offset; bytes the file does not hold are read past its end.
  void Read(uint32_t offset, void* out, std::size_t n) {
    auto* to = static_cast<uint8_t*>(out);
    uint64_t at = offset;
    while (n > 0) {
      const std::vector<uint8_t>& block = Block(static_cast<uint32_t>(at / BlockSize));
      const std::size_t from = static_cast<std::size_t>(at % BlockSize);
      if (from >= block.size()) IoCheck(ReadPastEnd);
      const std::size_t take = std::min(n, block.size() - from);
      std::copy_n(block.data() + from, take, to);
      to += take;
      at += take;
      n -= take;
    }
  }

 private:
  static constexpr uint32_t BlockSize = 8192;
  const std::vector<uint8_t>& Block(uint32_t number) {
    auto it = blocks_.find(number);
    if (it != blocks_.end()) return it->second;
    std::vector<uint8_t> bytes(BlockSize);
    uint32_t got = 0;
    IoCheck(file_.Seek(number * BlockSize));
    IoCheck(file_.Read(bytes.data(), BlockSize, &got));
    bytes.resize(got);
    return blocks_.emplace(number, std::move(bytes)).first->second;
  }
  BinaryFile& file_;
  std::unordered_map<uint32_t, std::vector<uint8_t>> blocks_;
};

struct Book {
  BinaryFile text{1};
  BinaryFile index{1};
  BlockReader textBlocks{text};
  BlockReader indexBlocks{index};
  std::string indexName;
  uint16_t entryCount = 0;
  uint8_t fieldCount = 0;
  // Records read so far: a search visits the same upper records again and
  // again, and a book may hold tens of thousands of entries.
  std::unordered_map<int, IndexRecord> records;
};

std::unique_ptr<Book> g_book;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

[[noreturn]] void Damaged(const Book& book, std::string_view why) {
  FatalError("Address book index " + Shown(book.indexName) + " is damaged: " + std::string(why));
}

Book& TheBook() {
  if (!g_book) FatalErrorNoWait("The address book is not open");
  return *g_book;
}

IndexRecord& Record(int k) {
  Book& b = TheBook();
  auto it = b.records.find(k);
  if (it != b.records.end()) return it->second;
  std::vector<uint8_t> bytes(IndexRecordSize);
  // A record the file does not hold whole is read past its end.
  const uint64_t at = static_cast<uint64_t>(k) * IndexRecordSize;
  if (at > 0xFFFFFFFFu) RunError(ReadPastEnd);
  b.indexBlocks.Read(static_cast<uint32_t>(at), bytes.data(), IndexRecordSize);
  IndexRecord r;
  r.textStart = static_cast<int32_t>(Le32(&bytes[0]));
  r.addressOffset = static_cast<int32_t>(Le32(&bytes[10]));
  r.addressLength = bytes[14];
  r.hasThird = bytes[15];
  r.sortPointer = Le16(&bytes[18]);
  // A descriptor beyond the record's own count names an empty field.
  for (std::size_t d = 0; d < 3 && d < b.fieldCount; ++d)
    r.fields[d] = Descriptor{bytes[20 + 6 * d], bytes[21 + 6 * d]};
  return b.records.emplace(k, std::move(r)).first->second;
}

// length bytes of TQBOOK.TXT from offset; bytes the file does not hold are
// read past its end.
std::string ReadText(int64_t offset, uint8_t length) {
  if (length == 0) return {};
  if (offset < 0 || offset > 0xFFFFFFFFLL) RunError(ReadPastEnd);
  Book& b = TheBook();
  std::string s(length, '\0');
  b.textBlocks.Read(static_cast<uint32_t>(offset), s.data(), length);
  return s;
}

std::string FieldText(const IndexRecord& r, int field) {
  const Descriptor& d = r.fields[static_cast<std::size_t>(field - 1)];
  return ReadText(int64_t(r.textStart) + d.offset, d.length);
}

const std::string& AddressKey(IndexRecord& r) {
  if (!r.addressKey) r.addressKey = NameKey(ReadText(r.addressOffset, r.addressLength));
  return *r.addressKey;
}

}  // namespace

void OpenAddressBook(std::string_view directoryIn) {
  CloseAddressBook();
  auto book = std::make_unique<Book>();
  book->indexName = PathIn(directoryIn, "TQBOOK.IDX");
  IoCheck(book->text.Reset(PathIn(directoryIn, "TQBOOK.TXT")));
  IoCheck(book->index.Reset(book->indexName));
  std::array<uint8_t, HeaderSize> header{};
  uint32_t got = 0;
  IoCheck(book->index.Read(header.data(), HeaderSize, &got));
  // The product always writes a whole header record; a shorter file cannot
  // say how many entries it holds.
  if (got < HeaderSize) Damaged(*book, "shorter than its header");
  book->entryCount = Le16(&header[5]);
  book->fieldCount = header[9];
  IndexRecordSize = 20 + 6u * book->fieldCount;
  g_book = std::move(book);
}

int FindBookEntry(std::string_view address) {
  Book& b = TheBook();
  const std::string s = NameKey(address);
  int lo = 1, hi = b.entryCount;
  while (hi >= lo) {
    const int mid = (lo + hi) / 2;
    const int k = Record(mid).sortPointer;
    if (k < 1 || k > b.entryCount) Damaged(b, "a sort pointer is out of range");
    const std::string& e = AddressKey(Record(k));
    const int order = s.compare(e);  // byte-wise, unsigned
    if (order < 0)
      hi = mid - 1;
    else if (order > 0)
      lo = mid + 1;
    else
      return k;
  }
  return 0;
}

std::string ReadBookEntry(int entry) {
  const IndexRecord& r = Record(entry);
  const std::string f1 = FieldText(r, 1), f2 = FieldText(r, 2);
  std::string name = !f1.empty() && !f2.empty() ? f1 + " " + f2 : f1 + f2;
  if (r.hasThird != 0) name += " / " + FieldText(r, 3);
  return name;
}

void CloseAddressBook() {
  if (!g_book) return;
  std::unique_ptr<Book> book = std::move(g_book);
  if (book->text.IsOpen()) IoCheck(book->text.Close());
  if (book->index.IsOpen()) IoCheck(book->index.Close());
}

bool CheckDuplicateShortNamesAt(std::string_view hostName, std::string_view listedServer) {
  bool found = false;
  DuplicateState = 0;
  OpenAddressBook(AddressBookPath.view());
  // Whatever ends the check, the book's files do not stay open.
  struct Closer {
    ~Closer() { g_book.reset(); }
  } closer;
  for (int i = 1; i <= EntryCount && !found; ++i) {
    const UserEntry& u = Entries[static_cast<std::size_t>(i)];
    int kind = 0;
    if (i < EntryCount &&
        UpperCase(ShortNameText(u)) == UpperCase(ShortNameText(Entries[static_cast<std::size_t>(i + 1)]))) {
      kind = 1;
    } else {
      const int k = FindBookEntry(std::string(ShortNameText(u)) + " @ " + std::string(hostName));
      if (k != 0) {
        std::string d = ReadBookEntry(k);
        if (d.find('/') == std::string::npos) d += "/" + std::string(listedServer);
        const std::string expected = u.FirstName.str() + " " + u.LastName.str() + "/" + std::string(listedServer);
        if (NameKey(d) != NameKey(expected)) kind = 2;
      }
    }
    if (kind != 0) {
      found = true;
      ErrorBeep();
      CurrentEntry = i;
      CurrentRow = 1;
      EditColumn = static_cast<int>(ShortNameText(u).size()) + 1;
      DuplicateState = kind;
    }
  }
  CloseAddressBook();
  return found;
}

}  // namespace tq
