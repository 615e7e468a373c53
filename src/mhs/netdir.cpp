// NETDIR.TAB access: deny-none opens, the MHS.LCK byte lock, record reads
// (served from blocks read ahead) and writes of exactly 128 bytes straight
// to the file, and the exit hook.
#include "mhs/netdir.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "config/path_params.h"
#include "core/platform.h"
#include "core/program.h"
#include "dos/dos.h"
#include "dos/whole_file.h"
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

// The records are read in blocks: the start-up scan and the save's searches
// read every record of a directory of tens of thousands, and one DOS call
// per record would cost more than all the rest of the work. Nothing else
// changes what is read: MHS changes the file only under the lock the save
// holds, the save's own writes go straight to the file and into the block,
// and every read gives exactly what a read of 128 bytes at that position
// would (a partial last record included).
constexpr std::size_t ReadAheadBytes = 256 * mhs::RecordSize;

struct ReadAhead {
  std::vector<uint8_t> bytes;  // the file from start on
  int64_t start = 0;
  bool toEnd = false;          // the read that filled it met the end of the file
  bool valid = false;
  int64_t position = 0;        // where the record operations have left the file
  int64_t filePosition = 0;    // where the handle really is
};
ReadAhead g_ahead;

void ForgetReadAhead() {
  g_ahead.valid = false;
  g_ahead.bytes.clear();
  g_ahead.position = 0;
  g_ahead.filePosition = 0;
}

// Bytes the block holds from position on; -1 when it does not reach there.
int64_t Held(int64_t position) {
  if (!g_ahead.valid || position < g_ahead.start) return -1;
  const int64_t end = g_ahead.start + static_cast<int64_t>(g_ahead.bytes.size());
  return position <= end ? end - position : -1;
}

void FillReadAhead() {
  if (g_ahead.filePosition != g_ahead.position) {
    uint32_t now = 0;
    if (D().Seek(NetdirHandle, g_ahead.position, 0, now) != 0) FatalErrorNoWait("Could not read NETDIR.TAB");
    g_ahead.filePosition = now;
  }
  g_ahead.bytes.resize(ReadAheadBytes);
  std::size_t got = 0;
  if (D().Read(NetdirHandle, g_ahead.bytes.data(), g_ahead.bytes.size(), got) != 0) {
    ForgetReadAhead();
    FatalErrorNoWait("Could not read NETDIR.TAB");
  }
  g_ahead.bytes.resize(got);
  g_ahead.start = g_ahead.position;
  g_ahead.toEnd = got < ReadAheadBytes;
  g_ahead.valid = true;
  g_ahead.filePosition = g_ahead.position + static_cast<int64_t>(got);
}

// The block after a write of bytes at position: kept where it holds them.
void WrittenThrough(int64_t position, const uint8_t* bytes, std::size_t n) {
  const int64_t held = Held(position);
  if (held >= static_cast<int64_t>(n)) {
    std::memcpy(g_ahead.bytes.data() + (position - g_ahead.start), bytes, n);
  } else if (held >= 0 && g_ahead.toEnd) {
    // The write reaches past the end the block knew: the file grew.
    g_ahead.bytes.resize(static_cast<std::size_t>(position - g_ahead.start));
    g_ahead.bytes.insert(g_ahead.bytes.end(), bytes, bytes + n);
  } else {
    g_ahead.valid = false;
  }
}

}  // namespace

uint16_t OpenDosFile(std::string_view name, uint8_t mode) {
  uint16_t handle = 0;
  if (D().Open(name, mode, handle) != 0) return 0;
  return handle;
}

// Close's result does not matter to the callers: NETDIR.TAB's records go
// straight to the file, and MHS.LCK holds nothing.
void CloseDosFile(uint16_t handle) { (void)D().Close(handle); }

void SeekDosFile(uint16_t handle, int64_t position) {
  uint32_t now = 0;
  // A position DOS cannot address is refused, never cut to 32 bits.
  if (position < 0 || static_cast<uint64_t>(position) > MaxDosFileSize ||
      D().Seek(handle, position, 0, now) != 0)
    FatalErrorNoWait("Could not seek file position!");
  if (handle == NetdirHandle) g_ahead.position = g_ahead.filePosition = now;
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

namespace {

// Where a record starts, computed in 64 bits.
int64_t RecordPosition(int32_t recordNo) {
  return static_cast<int64_t>(recordNo) * static_cast<int64_t>(mhs::RecordSize);
}

// NETDIR.TAB was opened with this access kind: at its first record.
void Opened(uint8_t access) {
  NetdirAccess = access;
  NetdirRecordNo = 0;
  NetdirIsOpen = true;
  ForgetReadAhead();
  ++NetdirOpenCount;
}

}  // namespace

// NETDIR.TAB missing where a replacement of MHS's left it as NETDIR.$$~
// is put back, but only under MHS's lock, so that the program never races
// MHS at it. True when it was.
bool RecoverNetdir() {
  uint8_t attr = 0;
  if (D().GetAttributes(NetdirFileName(), attr) != doserr::FileNotFound ||
      D().GetAttributes(FileReplacement::KeptName(NetdirFileName()), attr) != 0)
    return false;
  if (!LockFileRegion(MhsLockFileName(), static_cast<int32_t>(mhs::LockOffset),
                      static_cast<int32_t>(mhs::LockLength)))
    return false;
  const bool put = RecoverReplacedFile(D(), NetdirFileName()) == 0;
  UnlockFileRegion();
  return put;
}

bool OpenNetdirForReading() {
  if (NetdirIsOpen) FatalErrorNoWait("Attempt to open NETDIR.TAB while already open");
  NetdirHandle = OpenDosFile(NetdirFileName(), ReadDenyNone);
  if (NetdirHandle == 0 && RecoverNetdir()) NetdirHandle = OpenDosFile(NetdirFileName(), ReadDenyNone);
  if (NetdirHandle == 0) return false;
  Opened(0);
  return true;
}

bool OpenNetdirForUpdate() {
  if (NetdirIsOpen) FatalErrorNoWait("Attempt to open NETDIR.TAB while already open");
  if (!LockFileRegion(MhsLockFileName(), static_cast<int32_t>(mhs::LockOffset),
                      static_cast<int32_t>(mhs::LockLength)))
    return false;
  // Under the lock: what a replacement of MHS's left is put right first.
  (void)RecoverReplacedFile(D(), NetdirFileName());  // a failure: the open below tells
  NetdirHandle = OpenDosFile(NetdirFileName(), ReadWriteDenyNone);
  if (NetdirHandle == 0) {
    UnlockFileRegion();
    return false;
  }
  Opened(2);
  return true;
}

void ReadNetdirRecord(NetdirRecord& rec) {
  if (!NetdirIsOpen) FatalErrorNoWait("Attempt to read unopened NETDIR.TAB");
  if (!MayRead()) FatalErrorNoWait("Attempt to read NETDIR.TAB without read access");
  int64_t held = Held(g_ahead.position);
  if (held < static_cast<int64_t>(rec.size()) && !(held >= 0 && g_ahead.toEnd)) {
    FillReadAhead();
    held = Held(g_ahead.position);
  }
  // A short read leaves the rest of the record as it was.
  const std::size_t got = static_cast<std::size_t>(std::min<int64_t>(held, static_cast<int64_t>(rec.size())));
  std::memcpy(rec.data(), g_ahead.bytes.data() + (g_ahead.position - g_ahead.start), got);
  g_ahead.position += static_cast<int64_t>(got);
  if (got != rec.size()) rec[0] = mhs::kind::EndMarker;
  ++NetdirRecordNo;
}

void WriteNetdirRecord(NetdirRecord rec) {
  if (!NetdirIsOpen) FatalErrorNoWait("Attempt to write to unopened NETDIR.TAB");
  if (!MayWrite()) FatalErrorNoWait("Attempt to write to NETDIR.TAB without write access");
  if (g_ahead.filePosition != g_ahead.position) SeekDosFile(NetdirHandle, g_ahead.position);
  std::size_t put = 0;
  const int error = D().Write(NetdirHandle, rec.data(), rec.size(), put);
  if (put > 0) WrittenThrough(g_ahead.position, rec.data(), put);
  g_ahead.position += static_cast<int64_t>(put);
  g_ahead.filePosition = g_ahead.position;
  if (error != 0) FatalErrorNoWait("Unable to write NETDIR.TAB record!");
  if (put != rec.size()) FatalErrorNoWait("Unable to write full NETDIR.TAB record!");
  ++NetdirRecordNo;
}

void BackspaceNetdir() {
  if (!NetdirIsOpen) FatalErrorNoWait("Attempt to backspace unopened NETDIR.TAB file");
  NetdirRecordNo = NetdirRecordNo >= 1 ? NetdirRecordNo - 1 : 0;
  SeekDosFile(NetdirHandle, RecordPosition(NetdirRecordNo));
}

void SeekNetdirRecord(int32_t recordNo) {
  if (!NetdirIsOpen) FatalErrorNoWait("Attempt to backspace unopened NETDIR.TAB file");
  NetdirRecordNo = recordNo >= 0 ? recordNo : 0;
  SeekDosFile(NetdirHandle, RecordPosition(NetdirRecordNo));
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
  ForgetReadAhead();
  if (locked) UnlockFileRegion();
}

void NetdirExitHook() {
  if (NetdirIsOpen) CloseNetdir();
}

void StartNetdirModule() { InstallExitHook("NetdirExitHook", NetdirExitHook); }

void ResetNetdir() {
  ForgetReadAhead();
  NetdirIsOpen = false;
  NetdirHandle = 0;
  NetdirAccess = 0;
  NetdirRecordNo = 0;
  LockHandle = 0;
  LockOffset = 0;
  LockLength = 0;
}

}  // namespace tq
