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
constexpr int FileExists = 80;
}  // namespace doserr

namespace dosattr {
constexpr uint8_t ReadOnly = 0x01, Hidden = 0x02, System = 0x04, VolumeLabel = 0x08,
                  Directory = 0x10, Archive = 0x20, Shareable = 0x80;
// The bits kept beside the host's own (read-only and directory).
constexpr uint8_t Kept = Hidden | System | Archive | Shareable;
}  // namespace dosattr

// The highest position and size a DOS file can have: positions are 32 bits.
constexpr uint64_t MaxDosFileSize = 0xFFFFFFFFu;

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
  [[nodiscard]] virtual int Open(std::string_view name, uint8_t mode, uint16_t& handle) = 0;
  // Creates, or truncates an existing file. A new file gets an upper-case name.
  [[nodiscard]] virtual int Create(std::string_view name, uint8_t attr, uint16_t& handle) = 0;
  [[nodiscard]] virtual int Close(uint16_t handle) = 0;
  [[nodiscard]] virtual int Read(uint16_t handle, void* buffer, std::size_t count, std::size_t& done) = 0;
  [[nodiscard]] virtual int Write(uint16_t handle, const void* buffer, std::size_t count,
                    std::size_t& done) = 0;
  // origin: 0 from the start, 1 from the current position, 2 from the end.
  [[nodiscard]] virtual int Seek(uint16_t handle, int64_t offset, int origin, uint32_t& position) = 0;
  [[nodiscard]] virtual int GetFileTime(uint16_t handle, uint32_t& stamp) = 0;
  [[nodiscard]] virtual int SetFileTime(uint16_t handle, uint32_t stamp) = 0;
  // IOCTL 440Ah: bit 15 of dx is set when the handle refers to a network file.
  [[nodiscard]] virtual int IsHandleRemote(uint16_t handle, uint16_t& dx) = 0;
  // Function 5Ch: byte-range locks that hold between processes.
  [[nodiscard]] virtual int LockRegion(uint16_t handle, uint32_t offset, uint32_t length) = 0;
  [[nodiscard]] virtual int UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) = 0;
  [[nodiscard]] virtual int Delete(std::string_view name) = 0;
  // Function 56h: gives a file a new name, also in another directory of the
  // same drive or volume.
  [[nodiscard]] virtual int Rename(std::string_view oldName, std::string_view newName) = 0;
  // Function 5Bh: creates a file that does not exist yet; a name taken by
  // anything gives error 80 and changes nothing. Never through a link.
  [[nodiscard]] virtual int CreateNew(std::string_view name, uint8_t attr, uint16_t& handle) = 0;
  // Whole-file replacement: the file open as handle (made by CreateNew)
  // takes target's name in one step, so that target is at every instant the
  // old file or the new one, never missing; an existing target's attribute
  // bits go to the new file. Then the handle is closed. The handle's file
  // must still carry the name it was made under, else error 2 (another
  // process took the name away). Refused like a rename (rights, another drive),
  // and for a read-only target or one open in this process (error 5). On
  // an error the handle stays open and nothing changed.
  [[nodiscard]] virtual int ReplaceWith(uint16_t handle, std::string_view target) = 0;
  // What making a new file under name would meet, changing nothing: 0 when
  // the name is free and a file may be made there and renamed or deleted
  // again (on a network: the Create, Modify and Erase rights in its
  // directory); 80 when a plain file of no other name, that no process
  // holds a lock on, has it; 32 when a process holds a lock on the file
  // there; 5 when the rights refuse, or a link, directory, device or a
  // file with other names (hard links) has it; 3 when the directory is not
  // there.
  [[nodiscard]] virtual int ProbeNewFile(std::string_view name) = 0;
  // Function 68h: writes what was written through the handle, and its
  // directory entry, to the disk.
  [[nodiscard]] virtual int Commit(uint16_t handle) = 0;

  // Attributes (function 43h).
  [[nodiscard]] virtual int GetAttributes(std::string_view name, uint8_t& attr) = 0;
  [[nodiscard]] virtual int SetAttributes(std::string_view name, uint8_t attr) = 0;

  // Directories (functions 19h, 0Eh, 47h, 3Bh, 39h, 4Eh, 4Fh).
  [[nodiscard]] virtual int FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec) = 0;
  [[nodiscard]] virtual int FindNext(SearchRec& rec) = 0;
  virtual uint8_t CurrentDrive() = 0;  // 0 = A:
  [[nodiscard]] virtual int SetCurrentDrive(uint8_t drive) = 0;
  // drive: 0 = the current drive, 1 = A:. The directory comes without drive
  // and without leading "\" (empty at the root), as function 47h gives it.
  [[nodiscard]] virtual int GetCurrentDirectory(uint8_t drive, std::string& dir) = 0;
  [[nodiscard]] virtual int ChangeDirectory(std::string_view path) = 0;
  [[nodiscard]] virtual int MakeDirectory(std::string_view path) = 0;

  // The environment and the running program.
  virtual std::optional<std::string> GetEnv(std::string_view name) = 0;
  // Full DOS path of the running program file; empty when none is recorded.
  virtual std::string ProgramPath() = 0;

  // Runs a child program (function 4B00h) and waits for it; returnCode is
  // what function 4Dh then gives (low byte exit code, high byte how it ended).
  [[nodiscard]] virtual int Exec(std::string_view program, std::string_view commandTail,
                   uint16_t& returnCode) = 0;
  // Around many Execs in a row (they nest): what the layer sets up for a
  // child may then be kept for the next one while it still holds. Every
  // Exec is the same whole run with or without.
  virtual void BeginChildSeries() {}
  virtual void EndChildSeries() {}
};

// A series of child runs for as long as it lives.
class ChildSeries {
 public:
  explicit ChildSeries(Dos& dos) : dos_(dos) { dos_.BeginChildSeries(); }
  ~ChildSeries() { dos_.EndChildSeries(); }
  ChildSeries(const ChildSeries&) = delete;
  ChildSeries& operator=(const ChildSeries&) = delete;

 private:
  Dos& dos_;
};

}  // namespace tq
