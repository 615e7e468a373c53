// TR.TQS, PW.TQS, MHSUSERS.TXT and TQNETDIR.TAB as the simulated site
// writes them, and the listings of the last two.
#include "sim/product_files.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "core/escape.h"
#include "sim/mhs/sim_mhs.h"

namespace tq::sim {
namespace {

constexpr std::size_t CatalogueRecord = 64;
constexpr std::size_t PasswordRecord = 512;
constexpr std::size_t TqRecord = 256;

// Offsets and maximum lengths of TQNETDIR.TAB's length-prefixed fields.
constexpr std::size_t ShortNameAt = 11, ShortNameMax = 8;
// Each field is a count byte followed by room for its maximum, and from here on the fields touch:
// 45 + 1 + 64 = 110, 110 + 1 + 64 = 175. A longer maximum would run into the next field.
constexpr std::size_t MailDirAt = 45, MailDirMax = 64;
constexpr std::size_t MhsDirAt = 110, MhsDirMax = 64;
constexpr std::size_t AccessAt = 175;
constexpr std::size_t FullNameAt = 176, FullNameMax = 48;

// A text over max is cut without notice. As many bytes are replaced as are put in, so the record
// keeps its length and the rest of the field stays NUL. max must fit the single count byte.
void PutCounted(std::string& rec, std::size_t at, std::size_t max, std::string_view text) {
  const std::size_t n = std::min(text.size(), max);
  rec[at] = static_cast<char>(n);
  rec.replace(at + 1, n, text.substr(0, n));
}

// The count byte is read as unsigned and held to max, so a damaged count such as 255 cannot draw
// in the fields that follow. rec must be a whole record.
std::string Counted(std::string_view rec, std::size_t at, std::size_t max) {
  const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(rec[at]), max);
  return std::string(rec.substr(at + 1, n));
}

uint8_t Mask(std::size_t i) { return static_cast<uint8_t>((i % 256) * 37 + 11); }

}  // namespace

std::string MessageCatalogueBytes(const std::map<int, std::string>& messages) {
  int last = 0;
  for (const auto& [n, text] : messages) last = std::max(last, n);
  // Record 0 is counted too, so message N starts at N * 64. Messages 1 and 3 make 4 records, 256
  // bytes, with message 3 at 192 and record 2 left NUL. No messages at all still give one empty
  // record.
  std::string bytes(static_cast<std::size_t>(last + 1) * CatalogueRecord, '\0');
  for (const auto& [n, text] : messages)
    if (n > 0)
      bytes.replace(static_cast<std::size_t>(n) * CatalogueRecord, std::min(text.size(), CatalogueRecord),
                    text.substr(0, CatalogueRecord));
  return bytes;
}

std::string PasswordFileBytes(std::string_view password) {
  std::string bytes(PasswordRecord, '\0');
  // 255 is the most the length byte can hold, and it also keeps the last character inside the
  // first 256 bytes.
  const std::size_t n = std::min<std::size_t>(password.size(), 255);
  for (std::size_t i = 0; i < PasswordRecord; ++i) {
    uint8_t plain = 0;
    if (i == 0)
      plain = static_cast<uint8_t>(n);
    else if (i <= n)
      plain = static_cast<uint8_t>(password[i - 1]);
    // The mask repeats after 256, so Mask(i + 256) is the very byte stored 256 further on. For the
    // password "AB", byte 0 is 2 ^ 11 = 9 and byte 1 is 65 ^ 48 = 113. Past the password plain is
    // 0 and the mask byte stands alone.
    bytes[i] = static_cast<char>(i < 256 ? plain ^ Mask(i + 256) : Mask(i));
  }
  return bytes;
}

std::string SavedFullName(const SavedEntry& e) {
  if (e.last.empty()) return e.first;
  if (e.first.empty()) return e.last;
  return e.first + " " + e.last;
}

std::string MhsUsersText(const std::vector<SavedEntry>& entries, std::string_view host) {
  std::string text;
  for (const SavedEntry& e : entries)
    text += "\"" + e.first + "\",\"" + e.last + "\",\"" + e.shortName + " @ " + std::string(host) + "\"\r\n";
  return text;
}

std::string TqNetdirBytes(const std::vector<SavedEntry>& entries, std::string_view server,
                          std::string_view mhsMailPath) {
  std::string bytes;
  for (const SavedEntry& e : entries) {
    std::string rec(TqRecord, '\0');
    PutCounted(rec, ShortNameAt, ShortNameMax, e.shortName);
    // A group keeps a count of 0 in this field, which ListTqNetdir shows as "-".
    if (e.objectId != 0) {
      // Eight hexadecimal digits and the closing NUL. Leading zeros are not written, so ID
      // 0x0001000A gives the directory 1000A.
      char hex[9];
      std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(e.objectId));
      PutCounted(rec, MailDirAt, MailDirMax, std::string(server) + "\\SYS:MAIL\\" + hex);
    }
    PutCounted(rec, MhsDirAt, MhsDirMax, std::string(mhsMailPath) + "\\USERS\\" + e.shortName + "\\TQ");
    rec[AccessAt] = e.mhsAccess ? 1 : 0;
    PutCounted(rec, FullNameAt, FullNameMax, SavedFullName(e));
    bytes += rec;
  }
  return bytes;
}

void ListTqNetdir(std::string_view bytes, std::ostream& out) {
  for (std::size_t at = 0; at + TqRecord <= bytes.size(); at += TqRecord) {
    const std::string_view rec = bytes.substr(at, TqRecord);
    std::string name = EscapeControlChars(Counted(rec, ShortNameAt, ShortNameMax));
    // Pads short names to a column of 8 but never cuts: an escaped control character takes four
    // places, so the shown name can be longer.
    name.resize(std::max<std::size_t>(name.size(), 8), ' ');
    const uint8_t flag = static_cast<uint8_t>(rec[AccessAt]);
    out << name << "  " << (flag == 1 ? "Yes" : flag == 0 ? "No " : "?" + std::to_string(flag)) << "  \""
        << EscapeControlChars(Counted(rec, FullNameAt, FullNameMax)) << "\"  mail ";
    const std::string mail = Counted(rec, MailDirAt, MailDirMax);
    out << (mail.empty() ? "-" : EscapeControlChars(mail)) << "  MHS " << EscapeControlChars(Counted(rec, MhsDirAt, MhsDirMax)) << "\n";
  }
  if (bytes.size() % TqRecord != 0) out << "(" << bytes.size() % TqRecord << " bytes of a partial record)\n";
}

std::vector<std::string> ShownLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    // A last line without LF is taken whole, and an LF at the very end adds no empty line: "A", CR
    // LF, CR LF, "B" gives three lines, the middle one empty.
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(EscapeControlChars(line));
  }
  return lines;
}

}  // namespace tq::sim
