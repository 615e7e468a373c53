// Reader of the product's list files: one record per line, each a fixed
// number of double-quoted fields separated by FieldSeparator. One list file
// is open at a time; every format error ends the program with its message.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/pstring.h"
#include "driver/tables.h"

namespace tq {

constexpr char CtrlZ = 0x1A;
constexpr std::size_t ListBufferSize = 1024;

// Reader state.
extern uint16_t ListFile;       // DOS handle of the open list file
extern int64_t ListFileSize;    // taken once at open
extern std::array<uint8_t, ListBufferSize> ListBuffer;
extern int64_t BlockStart;      // file offset that buffer position 0 stands for
extern unsigned BufferIndex;    // current byte; ListBufferSize: used up
extern String255 ListToken;     // what the last scan passed over
extern std::array<String255, 4> ListField;  // fields 1 to 3 of the last record
extern int RecordCount;         // records started; the caller resets it
extern char FieldSeparator;

// Stop sets of the scanner.
extern const CharSet RecordStartSet;  // Ctrl-Z, 1Fh and blank upwards
extern const CharSet QuoteEndSet;     // the quote and control characters but the tab
extern const CharSet NonTabSet;       // all but the tab
extern const CharSet NonBlankSet;     // all but the tab and the blank

// No limit on the number of records (for a file whose records only match
// entries already in the table).
constexpr int NoRecordLimit = -1;

// Opens the file for reading and writing (mode 2, compatibility sharing);
// false when it cannot be opened that way. A record beyond recordLimit ends
// the program with "Too many records".
bool OpenList(std::string_view fileName, int recordLimit = MaxEntries);
// Reads the next record into ListField[1..fieldCount] and returns the
// control character that ended it, or Ctrl-Z when no record is left. A last
// record that the end of the file or a Ctrl-Z ends directly is still
// delivered (with a carriage return); the next call gives Ctrl-Z.
char ReadRecord(int fieldCount);
void CloseList();
// No list open, every reader variable at its starting value.
void ResetListReader();
// The scanner: passes over bytes not in the stop set, collecting them in
// ListToken, and returns the stop byte (Ctrl-Z at the end of the file).
char ReadUntil(const CharSet& stopSet);

}  // namespace tq
