// The save run that F10 sets off: MHS's user utility for every new or
// changed short name and for the product's application, MHSUSERS.TXT and
// TQNETDIR.TAB written whole, then each user's NETDIR.TAB record edited in
// place under MHS's lock. Also the start-up reader of TQNETDIR.TAB, which
// gives the entries back their MHS access flags.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "driver/tables.h"
#include "lists/loading.h"
#include "netware/object_id.h"

namespace tq {

// The product's copy of the MHS directory: one record per entry.
constexpr std::size_t TqNetdirRecordSize = 256;
using TqNetdirRecord = std::array<uint8_t, TqNetdirRecordSize>;

// Fields of a TqNetdirRecord: length-prefixed strings but for the flag.
namespace tqnetdir {
constexpr std::size_t ShortNameField = 11, ShortNameMax = 8;
constexpr std::size_t MailDir = 45, MailDirMax = 64;
constexpr std::size_t MhsDir = 110, MhsDirMax = 64;
constexpr std::size_t AccessFlag = 175;
constexpr std::size_t FullNameField = 176, FullNameMax = 48;
}  // namespace tqnetdir

// "First Last", or whichever of the two is not empty.
std::string EntryFullName(const UserEntry& e);
// The entry's record: its MHS directory under mhsMailPath, a user's mail
// directory on server.
TqNetdirRecord BuildTqNetdirRecord(const UserEntry& e, std::string_view server, std::string_view mhsMailPath);
// The entry's MHSUSERS.TXT line with its CR LF, its address at hostName.
// Characters that a quoted field cannot hold (the double quote, control
// characters but the tab) are left out, so that the file always reads back.
std::string MhsUsersLine(const UserEntry& e, std::string_view hostName);

// The MHSUSERS.TXT and TQNETDIR.TAB contents for the entries, in order.
std::string MhsUsersText(std::span<const UserEntry> entries, std::string_view hostName);
std::string TqNetdirBytes(std::span<const UserEntry> entries, std::string_view server, std::string_view mhsMailPath);
// Entries 1 to EntryCount of the entry table.
std::span<const UserEntry> TableEntries();

// The object ID a MailDir names: the hexadecimal digits after
// "\SYS:MAIL\" as a save writes them; nullopt for anything else (a group's
// empty field, a field that may have been cut, other text).
std::optional<ObjectId> MailDirObjectId(std::string_view mailDir);
// The object ID of each short name in TQNETDIR.TAB; a name that records
// tie to different IDs is left out. Empty when the file cannot be opened.
SavedNameIds LoadTqNetdirIds();

// Each record's access flag goes to the entry of its short name: the one
// with the object ID its MailDir names where there is such an entry, else
// the first.
void LoadTqNetdir();
// True when the save is complete. False when a registration with MHS
// failed: the reasons are on the screen, a key has been read, and nothing
// but those registrations has changed; the entries that registered count
// as saved, the others are run again by the next save. The screen is
// cleared with textAttr, the attribute the run started with;
// registeredProductPath is the installation the start-up checks found
// (empty for none), which decides whether TQPATH.TXT is checked.
bool SaveRun(uint8_t textAttr, std::string_view registeredProductPath);

}  // namespace tq
