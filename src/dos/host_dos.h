// The DOS layer on the host file system (POSIX).
//
// Drives: each local drive letter maps to a host directory; a drive may
// instead be mapped by the NetworkFiles hook to a server volume, and names
// of the form SERVER\VOLUME:DIR\FILE (or VOLUME:DIR on the default server)
// reach a volume directly. No name, however written ("..", symbolic links
// included), reaches outside its drive's or volume's host directory: ".."
// at a root stays at the root, and a link that leads outside is refused
// with error 5.
//
// Names: "\" or "/" separate, letters are compared without regard to case
// (a DOS name finds the host entry whatever the case of either; with
// entries differing only in case, the one spelt exactly as asked, else the
// upper-case one, else the first in byte order, wins), and files and directories created get upper-case
// names. No 8.3 limit is applied.
//
// Files: a file whose host mode has no write bit at all is read-only, also
// when the program runs as root: opening it for writing, creating over it
// and deleting it fail with error 5. Sharing modes are enforced between the
// handles of this process (see Open). Byte-range locks are open file
// description locks, so they hold between processes and between two
// handles of this process; a region locked through another handle cannot
// be read or written through this one (error 33).
//
// Attributes: read-only is the host's write bits, the directory bit the
// host's; hidden, system, archive and shareable are kept in the extended
// attribute "user.dos.attr" of a local file (when the host file system
// cannot keep it, setting a bit other than read-only fails with error 5) and
// by the server for a network file. A file without recorded bits shows
// archive.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/child_run.h"
#include "dos/host_paths.h"
#include "dos/dos.h"
#include "dos/network_files.h"

namespace tq {

class HostDos : public Dos {
 public:
  // DOS gives a process 20 handles; 0 to 4 are the standard devices, so
  // files get handles 5 to 19.
  static constexpr int HandleCount = 20;
  static constexpr int FirstFileHandle = 5;

  HostDos() = default;
  ~HostDos() override;  // closes every open handle
  HostDos(const HostDos&) = delete;
  HostDos& operator=(const HostDos&) = delete;

  // Set-up.
  // A local drive: letter 'A' to 'Z', the host directory it stands for.
  void MapLocalDrive(char letter, std::string hostDir);
  void UnmapLocalDrive(char letter);
  // Whether the letter stands for a host directory (a network mapping may
  // cover it for a while).
  bool IsLocalDrive(char letter) const;
  // The hook for network paths and drives; nullptr: local drives only.
  void SetNetwork(NetworkFiles* network) { network_ = network; }
  NetworkFiles* Network() const { return network_; }
  // The hook around child programs; nullptr: children get the DOS
  // environment only.
  void SetChildRunHook(ChildRunHook* hook) { childHook_ = hook; }
  // Where a child's output goes; empty: it is dropped.
  void SetChildOutput(ChildOutputSink sink) { childOutput_ = std::move(sink); }
  // Called once when a stop is requested while a child runs (see Exec);
  // empty: nothing is told.
  void SetChildStopNotice(ChildStopNotice notice) { stopNotice_ = std::move(notice); }
  // How long a child may go on after a stop request before it is ended.
  void SetChildStopGrace(std::chrono::milliseconds grace) { stopGrace_ = grace; }
  // Sets the current drive ('A' to 'Z') without checking that it exists.
  void SetCurrentDriveLetter(char letter);
  // Sets a drive's current directory ("TQ\DATA", no leading "\"), without
  // checking that it exists.
  void SetCurrentDirectoryOf(char letter, std::string_view dir);
  // The DOS environment, in order (names as given; looked up without
  // regard to case). Replaces the whole environment.
  void SetEnvironment(std::vector<std::pair<std::string, std::string>> env);
  void SetEnvVar(std::string_view name, std::string_view value);
  void SetProgramPath(std::string path) { programPath_ = std::move(path); }
  const std::vector<std::pair<std::string, std::string>>& Environment() const { return env_; }

  // The host file a DOS name stands for (for diagnostics and tests): empty
  // when it cannot be resolved. The file need not exist.
  std::string HostPathOf(std::string_view name);

  // Dos.
  // mode: bits 0-2 access (0 read, 1 write, 2 read/write; other values: error
  // 12), bit 3 must be 0, bits 4-6 sharing (0 compatibility, 10h deny all,
  // 20h deny write, 30h deny read, 40h deny none; others: error 12), bit 7
  // (no inheritance) is ignored. Between handles of the same file in this
  // process: two compatibility-mode opens never conflict; a sharing-mode
  // open conflicts with another when either one's sharing denies the
  // other's access; a compatibility-mode open counts as deny-all against
  // sharing-mode opens, except a read-only open of a read-only file, which
  // counts as deny-write. A conflict gives error 32. A file of 4 GiB or
  // more cannot be addressed by DOS: error 5.
  [[nodiscard]] int Open(std::string_view name, uint8_t mode, uint16_t& handle) override;
  // attr: read-only, hidden, system, archive, shareable; a directory or
  // volume-label bit gives error 5. The handle has read/write access even
  // when the new file is read-only.
  [[nodiscard]] int Create(std::string_view name, uint8_t attr, uint16_t& handle) override;
  [[nodiscard]] int Close(uint16_t handle) override;
  [[nodiscard]] int Read(uint16_t handle, void* buffer, std::size_t count, std::size_t& done) override;
  // count 0 truncates or extends the file to the current position, as DOS
  // does. A full disk gives success with fewer bytes written. A write that
  // would end past 4 GiB - 1 writes nothing: error 29. Reads stop there.
  [[nodiscard]] int Write(uint16_t handle, const void* buffer, std::size_t count, std::size_t& done) override;
  // A position before the start of the file or beyond 4 GB: error 25 (seek
  // error), the position unchanged; an origin other than 0, 1, 2: error 1.
  [[nodiscard]] int Seek(uint16_t handle, int64_t offset, int origin, uint32_t& position) override;
  [[nodiscard]] int GetFileTime(uint16_t handle, uint32_t& stamp) override;
  // Applied at once and again at Close, so later writes do not change it.
  [[nodiscard]] int SetFileTime(uint16_t handle, uint32_t stamp) override;
  [[nodiscard]] int IsHandleRemote(uint16_t handle, uint16_t& dx) override;
  // Error 33 when the region overlaps one locked through any handle
  // (including this one); a length of 0 gives error 1. Unlocking needs
  // exactly the offset and length of a lock held through this handle, else
  // error 33. Closing a handle releases its locks.
  [[nodiscard]] int LockRegion(uint16_t handle, uint32_t offset, uint32_t length) override;
  [[nodiscard]] int UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) override;
  // A directory, a read-only file or a file open in this process: error 5.
  [[nodiscard]] int Delete(std::string_view name) override;
  // As DOS does it: only files (a directory: error 5), never over an
  // existing name (error 5), not while the file is open in this process
  // (error 5), not to another drive or volume (error 17); a read-only file
  // may be renamed. The new name is upper case on the host. On a network
  // volume it needs the rights NetWare asks for to take a name away and to
  // make one: Modify and Erase in the old name's directory, Create in the
  // new name's; the bits the server keeps for the file go with it.
  [[nodiscard]] int Rename(std::string_view oldName, std::string_view newName) override;
  // Creates exclusively and never through a link (O_CREAT | O_EXCL |
  // O_NOFOLLOW): any entry of that name, whatever it is, gives error 80.
  [[nodiscard]] int CreateNew(std::string_view name, uint8_t attr, uint16_t& handle) override;
  // rename(2) over the target, which never leaves its name empty. A local
  // target's recorded bits and its permission bits are put on the new file
  // first; on a network the server's record for the target stays as it is
  // and the new file's own name keeps no record. A target that is a link is
  // replaced itself, never what it leads to. Rights: Modify and Erase in
  // the new file's directory, Create in the target's.
  [[nodiscard]] int ReplaceWith(uint16_t handle, std::string_view target) override;
  // Looks at the entry itself, not where a link leads; a lock is any
  // open-file-description lock on the file.
  [[nodiscard]] int ProbeNewFile(std::string_view name) override;
  // Flushes the file to the disk (a failure: error 29) and applies a time
  // stamp set by SetFileTime, as the directory entry is written too.
  [[nodiscard]] int Commit(uint16_t handle) override;

  [[nodiscard]] int GetAttributes(std::string_view name, uint8_t& attr) override;
  [[nodiscard]] int SetAttributes(std::string_view name, uint8_t attr) override;

  // Matches DOS wildcards in the last component (* and ? in the name and the
  // extension; "*.*" matches every name, "*" only names without an
  // extension). Normal files always match; hidden, system and directory
  // entries only when their bits are asked for; "." and ".." are not
  // reported. Entries come sorted by name, upper case. No match: error 18.
  [[nodiscard]] int FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec) override;
  [[nodiscard]] int FindNext(SearchRec& rec) override;
  uint8_t CurrentDrive() override;
  [[nodiscard]] int SetCurrentDrive(uint8_t drive) override;  // error 15 for a drive not there
  [[nodiscard]] int GetCurrentDirectory(uint8_t drive, std::string& dir) override;
  // A drive letter in the path changes that drive's current directory; a
  // network path (SERVER\VOLUME:DIR) changes the current drive's, when it
  // is a network drive (re-mapping it through the hook when the place lies
  // outside its mapping).
  [[nodiscard]] int ChangeDirectory(std::string_view path) override;
  [[nodiscard]] int MakeDirectory(std::string_view path) override;

  std::optional<std::string> GetEnv(std::string_view name) override;
  std::string ProgramPath() override { return programPath_; }

  // The program must resolve to an executable host file (else error 2, 3 or
  // 5). Its arguments are the command tail split on blanks and tabs, without
  // a shell; it runs in the host directory of the current directory, with
  // the DOS environment and nothing else of the host's (the child-run hook
  // may add to it). Its standard input is /dev/null; what it writes to its
  // standard output and error goes to the child output sink as it comes
  // (without a sink it is dropped; should the sink throw, the rest is dropped
  // and the child still waited for). It runs in a process group of its own,
  // so that the signals of this program's terminal do not reach it. A stop
  // requested meanwhile (RequestStop) does not cut it short: Exec calls the
  // stop notice and waits for the child's end; past the grace the child's
  // group is sent SIGTERM, 5 seconds later SIGKILL. returnCode: low byte the exit status;
  // high byte 0 for a normal end, 1 when ended by SIGINT (Ctrl-C), 2 when
  // ended by another signal.
  [[nodiscard]] int Exec(std::string_view program, std::string_view commandTail,
           uint16_t& returnCode) override;
  // Passed on to the child-run hook.
  void BeginChildSeries() override {
    if (childHook_) childHook_->BeginSeries();
  }
  void EndChildSeries() override {
    if (childHook_) childHook_->EndSeries();
  }

 private:
  struct Target;
  struct OpenFile {
    int fd = -1;
    // The file position: kept here, and given to each read and write, so
    // that a seek costs no call of the host.
    int64_t position = 0;
    uint8_t access = 0, sharing = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    bool network = false;
    bool readOnlyFile = false;
    std::optional<timespec> stamp;  // set by SetFileTime, applied at Close
    std::vector<std::pair<uint64_t, uint64_t>> locks;  // offset, length
    // Where a file made new by this handle was made, for ReplaceWith.
    struct MadeAt {
      HostDirRef dir;
      std::string name;  // host name in dir
      struct stat rootSt {};
      std::string server, volume, selfVol, dirVol;
    };
    std::optional<MadeAt> made;
  };

  // The lexical part of resolving a name: root, drive, components.
  [[nodiscard]] int Resolve(std::string_view name, Target& t, bool wildLast);
  [[nodiscard]] int ResolveDrive(char letter, Target& t);
  // The host part: walks the directories and looks up the last component.
  [[nodiscard]] int WalkDirs(Target& t, bool lookupLast);
  [[nodiscard]] int CheckNet(const Target& t, const std::string& dirVol, NetworkFiles::Right right);
  uint8_t AttributesOf(const Target& t);
  [[nodiscard]] int StoreAttributes(const Target& t, std::optional<uint8_t> attr);
  [[nodiscard]] int SharingConflict(const struct stat& st, uint8_t access, uint8_t sharing, bool readOnly);
  [[nodiscard]] int FreeSlot();
  // Records a file just made (or truncated) as open through a new handle,
  // with the attributes asked for.
  [[nodiscard]] int AdoptNewFile(Target& t, HostFd fd, const struct stat& st, uint8_t attr,
                                 uint16_t& handle);
  bool OpenInThisProcess(const struct stat& st) const;
  OpenFile* Handle(uint16_t handle);
  bool DriveExists(char letter);
  std::string& CurrentDirRef(char letter);

  std::map<char, std::string> localDrives_;
  std::map<char, std::string> currentDirs_;
  char currentDrive_ = 'C';
  NetworkFiles* network_ = nullptr;
  ChildRunHook* childHook_ = nullptr;
  ChildOutputSink childOutput_;
  ChildStopNotice stopNotice_;
  std::chrono::milliseconds stopGrace_{30000};
  std::vector<std::pair<std::string, std::string>> env_;
  std::string programPath_;
  std::array<std::optional<OpenFile>, HandleCount> handles_;
};

// Packed DOS date and time (date in the high word) from a host time, in
// local time, and back. Times before 1980 give 1 January 1980 00:00:00,
// times after 2107 the last second DOS can show.
uint32_t DosStampFromTime(std::time_t t);
std::time_t TimeFromDosStamp(uint32_t stamp);

// DOS wildcard matching of one name against a pattern, as FindFirst does it
// (without regard to case).
bool DosWildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace tq
