/*
 * Converts object ids between bytes and hex text in both directions. HexToId also rewrites the
 * text it is given, so the tests check the id and the changed text.
 */
#include "netware/object_id.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

TEST(ObjectIdText, HexToIdNormalisesTheTextAndHonoursTheOrder) {
  std::string text = "  1a2b ";
  // The text is trimmed, set in capitals and filled up with zeros to eight digits. Order 0 keeps
  // the bytes as written, 1 reverses them, and 2 is unknown and gives a zero id.
  EXPECT_EQ(HexToId(text, 0), (ObjectId{0x00, 0x00, 0x1A, 0x2B}));
  EXPECT_EQ(text, "00001A2B");
  EXPECT_EQ(HexToId(text, 1), (ObjectId{0x2B, 0x1A, 0x00, 0x00}));
  EXPECT_EQ(HexToId(text, 2), (ObjectId{}));
  EXPECT_EQ(text, "00001A2B");  // left normalised whatever the order

  String255 fixed = "ff";
  EXPECT_EQ(HexToId(fixed, 0), (ObjectId{0, 0, 0, 0xFF}));
  EXPECT_EQ(fixed.str(), "000000FF");
}

TEST(ObjectIdText, HexToIdUsesTheFirstEightCharactersAndMapsNonDigitsTo255) {
  std::string longText = "0102030405";
  EXPECT_EQ(HexToId(longText, 0), (ObjectId{1, 2, 3, 4}));
  std::string empty;
  EXPECT_EQ(HexToId(empty, 0), (ObjectId{}));
  EXPECT_EQ(empty, "00000000");
  // "G" counts as 255: 16*255+255 = EFh, 16*1+255 = 0Fh, 16*255+2 = F2h (mod 256).
  std::string bad = "GG1GG200";
  EXPECT_EQ(HexToId(bad, 0), (ObjectId{0xEF, 0x0F, 0xF2, 0x00}));
}

TEST(ObjectIdText, BytesToHexWritesEachRecordInTheGivenOrder) {
  const uint8_t id[] = {0x00, 0x01, 0xA2, 0x0F};
  EXPECT_EQ(BytesToHex(id, 4, 1, 0), "0001A20F");
  EXPECT_EQ(BytesToHex(id, 4, 1, 1), "0FA20100");
  // Two records of two bytes, each reversed by itself: 00 01 becomes 0100 and A2 0F becomes 0FA2.
  // The records stay in place.
  EXPECT_EQ(BytesToHex(id, 2, 2, 1), "01000FA2");
  EXPECT_EQ(BytesToHex(id, 4, 0, 0), "");
  EXPECT_EQ(BytesToHex(id, 4, 1, 3), "");
  // Round trip through the text form.
  std::string text = BytesToHex(id, 4, 1, 0);
  ObjectId back = HexToId(text, 0);
  EXPECT_EQ(BytesToHex(back.data(), 4, 1, 0), "0001A20F");
}

}  // namespace
}  // namespace tq
