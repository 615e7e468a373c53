// The only road to MHS's directory NETDIR.TAB: open for reading, or for
// update under the byte lock on MHS.LCK; whole 128-byte records read and
// written straight to the file; a step back to rewrite the record just
// read; and an exit hook that closes the file and frees the lock at every
// end of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/mhs_interface.h"

namespace tq {

// 128 bytes; byte 0 is the record kind (FFh: the end marker).
using NetdirRecord = mhs::RawRecord;

extern bool NetdirIsOpen;
extern uint16_t NetdirHandle;    // 0 while closed
extern uint8_t NetdirAccess;     // 0 read, 1 write, 2 read and write
extern int32_t NetdirRecordNo;   // 0-based record at the file position
extern uint16_t LockHandle;      // the open MHS.LCK; 0 when none
extern int32_t LockOffset;
extern int32_t LockLength;
// Counts the successful opens, so that state kept between record
// operations can tell that the file was opened afresh.
extern uint32_t NetdirOpenCount;

// Low-level file operations of this module.
// Function 3Dh: the handle, or 0 when DOS refuses.
uint16_t OpenDosFile(std::string_view name, uint8_t mode);
void CloseDosFile(uint16_t handle);
// A position beyond what DOS can address (4 GiB - 1) is a fatal error.
void SeekDosFile(uint16_t handle, int64_t position);
// Opens the file and, when it lies on a network drive, locks the region;
// false when the file cannot be opened or the region is held by another.
bool LockFileRegion(std::string_view name, int32_t offset, int32_t length);
void UnlockFileRegion();

// MhsMailPath + "\PUBLIC\NETDIR.TAB" and "\PUBLIC\MHS.LCK".
std::string NetdirFileName();
std::string MhsLockFileName();

bool OpenNetdirForReading();
bool OpenNetdirForUpdate();
// The next whole record; kind FFh when none is left.
void ReadNetdirRecord(NetdirRecord& rec);
void WriteNetdirRecord(NetdirRecord rec);
void BackspaceNetdir();
// Sets the file position to a record (0-based); used to resume a search.
void SeekNetdirRecord(int32_t recordNo);
void CloseNetdir();

// Module start-up: joins the exit chain with NetdirExitHook.
void StartNetdirModule();
void NetdirExitHook();
void ResetNetdir();

}  // namespace tq
