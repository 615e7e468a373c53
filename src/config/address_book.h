// The product's address book (TQBOOK.TXT with its index TQBOOK.IDX), read
// only, and the check on a save that no short name is given twice in the
// list or given by the address book to someone else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tq {

// Size of an index record: 20 bytes and 6 per field descriptor.
extern uint32_t IndexRecordSize;

// Opens TQBOOK.TXT and TQBOOK.IDX in the directory and reads the index
// header. A file that cannot be opened is a run-time error.
void OpenAddressBook(std::string_view directory);
// The number of the entry whose address has the name key of the text, or 0.
int FindBookEntry(std::string_view address);
// First and last name of the entry, and " / " with its third field.
std::string ReadBookEntry(int entry);
void CloseAddressBook();

// True when a short name of the list is shared by the next entry or given
// by the address book (at MHS's host name, hostName) to another person or
// server (an address without one is on listedServer, this installation's
// listed server name); the cursor is then on that entry and DuplicateState
// says which it was.
bool CheckDuplicateShortNamesAt(std::string_view hostName, std::string_view listedServer);

}  // namespace tq
