// NETDIR.TAB access: deny-none opens, the MHS.LCK byte lock, record reads
// and writes of exactly 128 bytes, and the exit hook.
#include "mhs/netdir.h"

#include "config/path_params.h"
#include "core/platform.h"
#include "core/program.h"
#include "dos/dos.h"
#include "driver/screen_utils.h"

namespace tq {

bool NetdirIsOpen = false;
uint16_t NetdirHandle = 0;
uint8_t NetdirAccess = 0;
int32_t NetdirRecordNo = 0;
uint16_t LockHandle = 0;
int32_t LockOffset = 0;
int32_t LockLength = 0;
uint32_t NetdirOpenCount = 0;

namespace {

constexpr uint8_t ReadDenyNone = dosmode::Read | dosmode::DenyNone;            // 40h
constexpr uint8_t ReadWriteDenyNone = dosmode::ReadWrite | dosmode::DenyNone;  // 42h
constexpr uint16_t RemoteBit = 0x8000;

Dos& D() { return *Sys().dos; }

bool IsRemote(uint16_t handle) {
  uint16_t dx = 0;
  return D().IsHandleRemote(handle, dx) == 0 && (dx & RemoteBit) != 0;
}

bool MayRead() { return NetdirAccess == 0 || NetdirAccess == 2; }
bool MayWrite() { return NetdirAccess == 1 || NetdirAccess == 2; }

}  // namespace

uint16_t OpenDosFile(std::string_view name, uint8_t mode) {
  uint16_t handle = 0;
  if (D().Open(name, mode, handle) != 0) return 0;
  return handle;
}

void CloseDosFile(uint16_t handle) { D().Close(handle); }

void SeekDosFile(uint16_t handle, int32_t position) {
  uint32_t now = 0;
  if (D().Seek(handle, position, 0, now) != 0) FatalErrorNoWait("Could not seek file position!");
  if (static_cast<int64_t>(now) != position)
    FatalErrorNoWait("Could not seek file to requested position!");
}

bool LockFileRegion(std::string_view name, int32_t offset, int32_t length) {
  LockHandle = OpenDosFile(name, ReadWriteDenyNone);
  // A lock file that cannot be opened cannot serialise the update with
  // MHS: it counts as a refused lock.
  if (LockHandle == 0) return false;
  if (IsRemote(LockHandle) &&
      D().LockRegion(LockHandle, static_cast<uint32_t>(offset), static_cast<uint32_t>(length)) != 0) {
    CloseDosFile(LockHandle);
    LockHandle = 0;
    return false;
  }
  LockOffset = offset;
  LockLength = length;
  return true;
}

void UnlockFileRegion() {
  if (LockHandle == 0) return;
  const uint16_t handle = LockHandle;
  if (IsRemote(handle) &&
      D().UnlockRegion(handle, static_cast<uint32_t>(LockOffset), static_cast<uint32_t>(LockLength)) != 0) {
    // Closing the handle still frees the region; the fatal error follows.
    LockHandle = 0;
    CloseDosFile(handle);
    FatalErrorNoWait("Could not unlock file!");
  }
  LockHandle = 0;
  CloseDosFile(handle);
}

std::string NetdirFileName() { return MhsMailPath.str() + "\\PUBLIC\\NETDIR.TAB"; }
std::string MhsLockFileName() { return MhsMailPath.str() + "\\PUBLIC\\MHS.LCK"; }

bool OpenNetdirForReading() {
  if (NetdirIsOpen) FatalErrorNoWait("Attempt to open NETDIR.TAB while already open");
  NetdirHandle = OpenDosFile(NetdirFileName(), ReadDenyNone);
  if (NetdirHandle == 0) return false;
  NetdirAccess = 0;
  NetdirRecordNo = 0;
  NetdirIsOpen = true;
  ++NetdirOpenCount;
  return true;
}

bool OpenNetdirForUpdate() {
  if (NetdirIsOpen) FatalErrorNoWait("Attempt to open NETDIR.TAB while already open");
  if (!LockFileRegion(MhsLockFileName(), static_cast<int32_t>(mhs::LockOffset),
                      static_cast<int32_t>(mhs::LockLength)))
    return false;
  NetdirHandle = OpenDosFile(NetdirFileName(), ReadWriteDenyNone);
  if (NetdirHandle == 0) {
    UnlockFileRegion();
    return false;
  }
  NetdirAccess = 2;
  NetdirRecordNo = 0;
  NetdirIsOpen = true;
  ++NetdirOpenCount;
  return true;
}

void ReadNetdirRecord(NetdirRecord& rec) {
  if (!NetdirIsOpen) FatalErrorNoWait("Attempt to read unopened NETDIR.TAB");
  if (!MayRead()) FatalErrorNoWait("Attempt to read NETDIR.TAB without read access");
  std::size_t got = 0;
  if (D().Read(NetdirHandle, rec.data(), rec.size(), got) != 0)
    FatalErrorNoWait("Could not read NETDIR.TAB");
  if (got != rec.size()) rec[0] = mhs::kind::EndMarker;
  ++NetdirRecordNo;
}

void WriteNetdirRecord(NetdirRecord rec) {
  if (!NetdirIsOpen) FatalErrorNoWait("Attempt to write to unopened NETDIR.TAB");
  if (!MayWrite()) FatalErrorNoWait("Attempt to write to NETDIR.TAB without write access");
  std::size_t put = 0;
  if (D().Write(NetdirHandle, rec.data(), rec.size(), put) != 0)
    FatalErrorNoWait("Unable to write NETDIR.TAB record!");
  if (put != rec.size()) FatalErrorNoWait("Unable to write full NETDIR.TAB record!");
  ++NetdirRecordNo;
}

void BackspaceNetdir() {
  if (!NetdirIsOpen) FatalErrorNoWait("Attempt to backspace unopened NETDIR.TAB file");
  NetdirRecordNo = NetdirRecordNo >= 1 ? NetdirRecordNo - 1 : 0;
  SeekDosFile(NetdirHandle, NetdirRecordNo * static_cast<int32_t>(mhs::RecordSize));
}

void SeekNetdirRecord(int32_t recordNo) {
  if (!NetdirIsOpen) FatalErrorNoWait("Attempt to backspace unopened NETDIR.TAB file");
  NetdirRecordNo = recordNo >= 0 ? recordNo : 0;
  SeekDosFile(NetdirHandle, NetdirRecordNo * static_cast<int32_t>(mhs::RecordSize));
}

void CloseNetdir() {
  if (!NetdirIsOpen) FatalErrorNoWait("Attempt to close unopened NETDIR.TAB");
  const bool locked = MayWrite();
  CloseDosFile(NetdirHandle);
  // The state is closed before the unlock, which may end the program: the
  // exit hook must not close the file a second time.
  NetdirHandle = 0;
  NetdirRecordNo = 0;
  NetdirAccess = 0;
  NetdirIsOpen = false;
  if (locked) UnlockFileRegion();
}

void NetdirExitHook() {
  if (NetdirIsOpen) CloseNetdir();
}

void StartNetdirModule() { InstallExitHook("NetdirExitHook", NetdirExitHook); }

void ResetNetdir() {
  NetdirIsOpen = false;
  NetdirHandle = 0;
  NetdirAccess = 0;
  NetdirRecordNo = 0;
  LockHandle = 0;
  LockOffset = 0;
  LockLength = 0;
}

}  // namespace tq
