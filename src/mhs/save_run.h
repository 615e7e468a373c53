// The save run that F10 sets off: MHS's user utility for every new or
// changed short name and for the product's application, MHSUSERS.TXT and
// TQNETDIR.TAB written whole, then each user's NETDIR.TAB record edited in
// place under MHS's lock. Also the start-up reader of TQNETDIR.TAB, which
// gives the entries back their MHS access flags.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/tables.h"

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

void LoadTqNetdir();
// True when the save is complete. False when a registration with MHS
// failed: the reasons are on the screen, a key has been read, and nothing
// but those registrations has changed; the entries that registered count
// as saved, the others are run again by the next save.
bool SaveRun();

}  // namespace tq
