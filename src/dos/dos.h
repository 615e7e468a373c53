// DOS services on the host file system: handle-based files with access and
// sharing modes, attributes, date and time stamps, directories and searches,
// the environment, the program's own path and child programs. Every
// operation returns a DOS error code (0 = success), as interrupt 21h does.
//
// Names are DOS names: "\" separates, letters are case-insensitive, a name
// may start with a drive letter ("C:") or, on a network, a server and volume
// ("FS1\SYS:DIR").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

namespace doserr {
constexpr int InvalidFunction = 1;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InvalidHandle = 6;
constexpr int InsufficientMemory = 8;
constexpr int InvalidFormat = 11;
constexpr int InvalidAccessCode = 12;
constexpr int InvalidDrive = 15;
constexpr int NotSameDevice = 17;
constexpr int NoMoreFiles = 18;
constexpr int SeekError = 25;
constexpr int WriteFault = 29;
constexpr int ReadFault = 30;
constexpr int SharingViolation = 32;
constexpr int LockViolation = 33;
}  // namespace doserr

namespace dosattr {
constexpr uint8_t ReadOnly = 0x01, Hidden = 0x02, System = 0x04, VolumeLabel = 0x08,
                  Directory = 0x10, Archive = 0x20, Shareable = 0x80;
// The bits kept beside the host's own (read-only and directory).
constexpr uint8_t Kept = Hidden | System | Archive | Shareable;
}  // namespace dosattr

// Open mode byte of function 3Dh: bits 0-2 access, bits 4-6 sharing.
namespace dosmode {
constexpr uint8_t Read = 0x00, Write = 0x01, ReadWrite = 0x02;
constexpr uint8_t Compat = 0x00, DenyAll = 0x10, DenyWrite = 0x20, DenyRead = 0x30,
                  DenyNone = 0x40;
}  // namespace dosmode

// The components of a DOS directory path, split at "\" and "/", empty
// ones dropped ("\A\\B\" gives A and B).
inline std::vector<std::string> SplitDosDir(std::string_view dir) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : dir) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// One directory entry found by FindFirst / FindNext.
struct SearchRec {
  std::string name;    // as DOS shows it: upper case
  uint8_t attr = 0;
  uint32_t time = 0;   // packed DOS stamp: date in the high word, time in the low
  uint32_t size = 0;
  // Search state kept between calls.
  std::vector<SearchRec> pending;
};

class Dos {
 public:
  virtual ~Dos() = default;

  // Files (functions 3Ch, 3Dh, 3Eh, 3Fh, 40h, 42h, 57h).
  virtual int Open(std::string_view name, uint8_t mode, uint16_t& handle) = 0;
  // Creates, or truncates an existing file. A new file gets an upper-case name.
  virtual int Create(std::string_view name, uint8_t attr, uint16_t& handle) = 0;
  virtual int Close(uint16_t handle) = 0;
  virtual int Read(uint16_t handle, void* buffer, std::size_t count, std::size_t& done) = 0;
  virtual int Write(uint16_t handle, const void* buffer, std::size_t count,
                    std::size_t& done) = 0;
  // origin: 0 from the start, 1 from the current position, 2 from the end.
  virtual int Seek(uint16_t handle, int64_t offset, int origin, uint32_t& position) = 0;
  virtual int GetFileTime(uint16_t handle, uint32_t& stamp) = 0;
  virtual int SetFileTime(uint16_t handle, uint32_t stamp) = 0;
  // IOCTL 440Ah: bit 15 of dx is set when the handle refers to a network file.
  virtual int IsHandleRemote(uint16_t handle, uint16_t& dx) = 0;
  // Function 5Ch: byte-range locks that hold between processes.
  virtual int LockRegion(uint16_t handle, uint32_t offset, uint32_t length) = 0;
  virtual int UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) = 0;
  virtual int Delete(std::string_view name) = 0;
  // Function 56h: gives a file a new name, also in another directory of the
  // same drive or volume.
  virtual int Rename(std::string_view oldName, std::string_view newName) = 0;
  // Function 68h: writes what was written through the handle, and its
  // directory entry, to the disk.
  virtual int Commit(uint16_t handle) = 0;

  // Attributes (function 43h).
  virtual int GetAttributes(std::string_view name, uint8_t& attr) = 0;
  virtual int SetAttributes(std::string_view name, uint8_t attr) = 0;

  // Directories (functions 19h, 0Eh, 47h, 3Bh, 39h, 4Eh, 4Fh).
  virtual int FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec) = 0;
  virtual int FindNext(SearchRec& rec) = 0;
  virtual uint8_t CurrentDrive() = 0;  // 0 = A:
  virtual int SetCurrentDrive(uint8_t drive) = 0;
  // drive: 0 = the current drive, 1 = A:. The directory comes without drive
  // and without leading "\" (empty at the root), as function 47h gives it.
  virtual int GetCurrentDirectory(uint8_t drive, std::string& dir) = 0;
  virtual int ChangeDirectory(std::string_view path) = 0;
  virtual int MakeDirectory(std::string_view path) = 0;

  // The environment and the running program.
  virtual std::optional<std::string> GetEnv(std::string_view name) = 0;
  // Full DOS path of the running program file; empty when none is recorded.
  virtual std::string ProgramPath() = 0;

  // Runs a child program (function 4B00h) and waits for it; returnCode is
  // what function 4Dh then gives (low byte exit code, high byte how it ended).
  virtual int Exec(std::string_view program, std::string_view commandTail,
                   uint16_t& returnCode) = 0;
};

}  // namespace tq
