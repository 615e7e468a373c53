#include "sim/address_book_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace tq::sim {
namespace {

uint32_t At32(const std::string& b, std::size_t i) {
  return uint32_t(uint8_t(b[i])) | uint32_t(uint8_t(b[i + 1])) << 8 | uint32_t(uint8_t(b[i + 2])) << 16 |
         uint32_t(uint8_t(b[i + 3])) << 24;
}
unsigned At16(const std::string& b, std::size_t i) { return uint8_t(b[i]) | uint8_t(b[i + 1]) << 8; }
unsigned At8(const std::string& b, std::size_t i) { return uint8_t(b[i]); }

TEST(AddressBookWriter, IndexRecordsFollowTheFieldTable) {
  // Given out of order: the sort pointers put ANN before ZED.
  const BookFiles f = BuildAddressBook({{"ZED @ H", "Zoe", "Dee", "", false}, {"ann @ h", "Ann", "Lee", "FS2", true}});
  EXPECT_EQ(f.text, "Zoe,Dee,,ZED @ H\r\nAnn,Lee,FS2,ann @ h\r\n");
  ASSERT_EQ(f.index.size(), 3u * 92);
  EXPECT_EQ(At16(f.index, 5), 2u);   // entry count
  EXPECT_EQ(At8(f.index, 9), 12u);   // field descriptors per record
  // Record 1: Zoe Dee.
  const std::size_t r1 = 92, r2 = 184;
  EXPECT_EQ(At32(f.index, r1 + 0), 0u);               // text start
  EXPECT_EQ(At32(f.index, r1 + 5), 0xFFFFFFFFu);      // no further item
  EXPECT_EQ(At32(f.index, r1 + 10), 9u);              // address offset
  EXPECT_EQ(At8(f.index, r1 + 14), 7u);               // address length
  EXPECT_EQ(At8(f.index, r1 + 15), 0u);               // no third field
  EXPECT_EQ(At16(f.index, r1 + 18), 2u);              // first in order: record 2
  EXPECT_EQ(At8(f.index, r1 + 20), 0u);               // first name at 0, 3 long
  EXPECT_EQ(At8(f.index, r1 + 21), 3u);
  EXPECT_EQ(At8(f.index, r1 + 26), 4u);               // last name at 4, 3 long
  EXPECT_EQ(At8(f.index, r1 + 27), 3u);
  // Record 2: Ann Lee / FS2, starting after the first line.
  EXPECT_EQ(At32(f.index, r2 + 0), 18u);
  EXPECT_EQ(At32(f.index, r2 + 10), 30u);
  EXPECT_EQ(At8(f.index, r2 + 14), 7u);
  EXPECT_EQ(At8(f.index, r2 + 15), 1u);
  EXPECT_EQ(At16(f.index, r2 + 18), 1u);
  EXPECT_EQ(At8(f.index, r2 + 32), 8u);               // third field at 8, 3 long
  EXPECT_EQ(At8(f.index, r2 + 33), 3u);
  EXPECT_EQ(f.text.substr(18 + 8, 3), "FS2");
  // Second order by last and first name: Dee before Lee.
  EXPECT_EQ(At16(f.index, r1 + 16), 1u);
  EXPECT_EQ(At16(f.index, r2 + 16), 2u);
}

TEST(AddressBookWriter, RefusesWhatTheFormatCannotHold) {
  EXPECT_THROW(BuildAddressBook({{"A @ H", "x", "y", "", false}, {"a@h", "z", "w", "", false}}),
               std::invalid_argument);
  EXPECT_THROW(BuildAddressBook({{std::string(256, 'A'), "x", "y", "", false}}), std::invalid_argument);
  EXPECT_THROW(BuildAddressBook({{"A", std::string(200, 'f'), std::string(60, 'l'), "", false}}),
               std::invalid_argument);
  EXPECT_EQ(BuildAddressBook({}).index.size(), 92u);
}

TEST(AddressBookWriter, ParsesEntryLines) {
  std::istringstream in("# the book\r\nJSMITH @ HOST1;John;Smith\r\n\r\nAL @ HOST1;Ann;Lee;FS2\n");
  auto entries = ParseBookEntries(in);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].address, "JSMITH @ HOST1");
  EXPECT_FALSE(entries[0].hasThird);
  EXPECT_EQ(entries[1].third, "FS2");
  EXPECT_TRUE(entries[1].hasThird);
  std::istringstream bad("A;B\n");
  EXPECT_THROW(ParseBookEntries(bad), std::invalid_argument);
}

}  // namespace
}  // namespace tq::sim
