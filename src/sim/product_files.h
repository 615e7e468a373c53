// The product's own files as a simulated site makes and shows them: the
// message catalogue TR.TQS, the password file PW.TQS, the files an earlier
// save leaves (MHSUSERS.TXT, TQNETDIR.TAB) and readable listings of those.
// The program itself reads them through its own code; this side only has
// to agree with it on the bytes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tq::sim {

// TR.TQS: records of 64 bytes, record 0 empty and record N holding message
// N, NUL-padded (a longer text is cut to 64 bytes).
std::string MessageCatalogueBytes(const std::map<int, std::string>& messages);

// PW.TQS: one 512-byte record, the length-prefixed password (at most 255
// characters) combined byte by byte with the mask in bytes 256 to 511.
std::string PasswordFileBytes(std::string_view password);

// An entry as a save leaves it in MHSUSERS.TXT and TQNETDIR.TAB.
struct SavedEntry {
  std::string first, last, shortName;
  uint32_t objectId = 0;  // 0: a group
  bool mhsAccess = true;
};

// "First Last", or whichever of the two is not empty.
std::string SavedFullName(const SavedEntry& e);
// MHSUSERS.TXT: one line "First","Last","SHORT @ HOST" with CR LF per entry.
std::string MhsUsersText(const std::vector<SavedEntry>& entries, std::string_view host);
// TQNETDIR.TAB: a 256-byte record per entry: the short name, the mail
// directory SERVER\SYS:MAIL\ID (none for a group), the MHS directory
// MAILPATH\USERS\SHORT\TQ, the access flag and the full name.
std::string TqNetdirBytes(const std::vector<SavedEntry>& entries, std::string_view server,
                          std::string_view mhsMailPath);

// One line per record: short name, "Yes"/"No", full name, mail directory
// and MHS directory, control characters shown as \xHH; a trailing partial
// record is reported as such.
void ListTqNetdir(std::string_view bytes, std::ostream& out);
// The lines of a text file without their line ends (CR LF or LF), control
// characters shown as \xHH.
std::vector<std::string> ShownLines(std::string_view text);

}  // namespace tq::sim
