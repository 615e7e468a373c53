// One save at a time: from F10 until the program ends it holds a byte lock
// on the product directory's TQSAVE.LCK and one on a byte of MHS.LCK that
// MHS itself never locks, so that a second program saving to the same
// product directory or the same MHS is refused before it changes anything.
// The locks are byte-range locks of the DOS layer, freed by the exit hook
// and, when the program is killed, by the system at once.
#pragma once

#include <cstdint>
#include <string>

namespace tq {

// The lock file in the product directory, made when missing.
inline constexpr char SaveLockFileName[] = "TQSAVE.LCK";
// The byte locked in it, and the byte of MHS.LCK (MHS and the NETDIR.TAB
// edit lock byte 0).
inline constexpr uint32_t ProductSaveLockByte = 0;
inline constexpr uint32_t MhsSaveLockByte = 1;

enum class SaveLock {
  Taken,        // both held (again): the save may go on
  ProductBusy,  // another program saves to this product directory
  MhsBusy,      // another program saves to this MHS
};

extern uint16_t ProductSaveLockHandle;  // the open TQSAVE.LCK; 0 when none
extern uint16_t MhsSaveLockHandle;      // the open MHS.LCK of the save lock; 0 when none

std::string SaveLockFilePath();

// Takes both locks, the product directory's first. Refused: neither is
// held afterwards. A lock file that cannot be opened (or made), or a lock
// the file system cannot take, does not stop the save: the save itself
// then meets the fault where it writes.
SaveLock TakeSaveLocks();
// Closes both lock files, which frees the locks.
void ReleaseSaveLocks();

// Start-up: the exit hook that releases them.
void StartSaveLock();
void ResetSaveLock();

}  // namespace tq
