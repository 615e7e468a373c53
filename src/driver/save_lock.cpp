#include "driver/save_lock.h"

#include "config/path_params.h"
#include "core/platform.h"
#include "core/program.h"
#include "dos/dos.h"
#include "mhs/netdir.h"

namespace tq {

uint16_t ProductSaveLockHandle = 0;
uint16_t MhsSaveLockHandle = 0;

namespace {

constexpr uint8_t ReadWriteDenyNone = dosmode::ReadWrite | dosmode::DenyNone;

Dos& D() { return *Sys().dos; }

void CloseHandle(uint16_t& handle) {
  if (handle == 0) return;
  const uint16_t h = handle;
  handle = 0;
  (void)D().Close(h);  // frees the handle's locks; a lock file's close has nothing to lose
}

enum class Lock { Held, Busy, Unavailable };

// Opens the file (made when missing and make is set) and locks the byte.
Lock LockByte(const std::string& name, uint32_t byte, bool make, uint16_t& handle) {
  handle = 0;
  int e = D().Open(name, ReadWriteDenyNone, handle);
  if (e == doserr::FileNotFound && make) {
    // Made only where no file is: two programs may both try, and one wins.
    uint16_t made = 0;
    if (D().CreateNew(name, 0, made) == 0) (void)D().Close(made);
    e = D().Open(name, ReadWriteDenyNone, handle);
  }
  if (e != 0) {
    handle = 0;
    return Lock::Unavailable;
  }
  e = D().LockRegion(handle, byte, 1);
  if (e == 0) return Lock::Held;
  CloseHandle(handle);
  return e == doserr::LockViolation ? Lock::Busy : Lock::Unavailable;
}

}  // namespace

std::string SaveLockFilePath() { return ProductPath.str() + "\\" + SaveLockFileName; }

SaveLock TakeSaveLocks() {
  if (ProductSaveLockHandle == 0 &&
      LockByte(SaveLockFilePath(), ProductSaveLockByte, true, ProductSaveLockHandle) == Lock::Busy)
    return SaveLock::ProductBusy;
  if (MhsSaveLockHandle == 0 &&
      LockByte(MhsLockFileName(), MhsSaveLockByte, false, MhsSaveLockHandle) == Lock::Busy) {
    CloseHandle(ProductSaveLockHandle);
    return SaveLock::MhsBusy;
  }
  return SaveLock::Taken;
}

void ReleaseSaveLocks() {
  CloseHandle(MhsSaveLockHandle);
  CloseHandle(ProductSaveLockHandle);
}

void StartSaveLock() { InstallExitHook("SaveLockExitHook", ReleaseSaveLocks); }

void ResetSaveLock() {
  ProductSaveLockHandle = 0;
  MhsSaveLockHandle = 0;
}

}  // namespace tq
