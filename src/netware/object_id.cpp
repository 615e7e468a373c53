/*
 * Converts between raw bytes and upper-case hexadecimal text. The order argument swaps whole bytes
 * and leaves the two digits within a byte alone.
 */
#include "netware/object_id.h"

#include "core/text.h"

namespace tq {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

unsigned DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  // Not rejected by the caller: "G1" gives 16 * 255 + 1 = 4081, which is stored as 241.
  return 255;
}

void AppendByte(std::string& text, uint8_t b) {
  // The limit is tested before each digit because 255 is odd: the 128th byte keeps only its high
  // digit.
  if (text.size() < MaxTextLength) text.push_back(HexDigits[b >> 4]);
  if (text.size() < MaxTextLength) text.push_back(HexDigits[b & 0x0F]);
}

}  // namespace

std::string BytesToHex(const void* bytes, std::size_t size, std::size_t count, int order) {
  std::string text;
  if (bytes == nullptr || (order != 0 && order != 1)) return text;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (std::size_t i = 0; i < count && text.size() < MaxTextLength; ++i) {
    const uint8_t* record = p + i * size;
    for (std::size_t j = 0; j < size && text.size() < MaxTextLength; ++j)
      AppendByte(text, order == 0 ? record[j] : record[size - 1 - j]);
  }
  return text;
}

ObjectId HexToId(std::string& text, int order) {
  text = Trim(text, ' ');
  UpCaseInPlace(text);
  // The padding makes indices 0 to 7 valid below. "1A2B" becomes "00001A2B": order 0 gives 00 00
  // 1A 2B, order 1 gives 2B 1A 00 00.
  if (text.size() < 8) text.insert(0, 8 - text.size(), '0');
  ObjectId id{};
  if (order != 0 && order != 1) return id;
  for (std::size_t pair = 0; pair < 4; ++pair) {
    unsigned value = 16 * DigitValue(text[2 * pair]) + DigitValue(text[2 * pair + 1]);
    std::size_t slot = order == 0 ? pair : 3 - pair;
    id[slot] = static_cast<uint8_t>(value % 256);
  }
  return id;
}

ObjectId HexToId(String255& text, int order) {
  std::string work = text.str();
  ObjectId id = HexToId(work, order);
  text = work;
  return id;
}

}  // namespace tq
