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
TqNetdirRecord BuildTqNetdirRecord(const UserEntry& e);
// The entry's MHSUSERS.TXT line with its CR LF. Characters that a quoted
// field cannot hold (the double quote, control characters but the tab)
// are left out, so that the file always reads back.
std::string MhsUsersLine(const UserEntry& e);

// The MHSUSERS.TXT and TQNETDIR.TAB contents for entries 1 to EntryCount.
std::string MhsUsersText();
std::string TqNetdirBytes();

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
// as saved, the others are run again by the next save.
bool SaveRun();

}  // namespace tq
