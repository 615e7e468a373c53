// The hook through which the DOS layer reaches files on a network: which
// volumes a workstation can reach and where they live on the host, which
// drive letters are mapped to a volume, what rights the workstation's login
// holds, and the attribute bits a server keeps for its files. HostDos works
// without it (local drives only); the simulated network implements it.
//
// Conventions for every call: server and volume names come upper case; an
// empty server name means the workstation's default server (a name such as
// "SYS:MHS" gives no server). Directories and paths are volume-relative,
// upper case, "\"-separated, without a leading or trailing "\"; the empty
// string is the volume's root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq {

class NetworkFiles {
 public:
  enum class Right { Read, Write, Create, Erase, Modify, Search };

  virtual ~NetworkFiles() = default;

  // The host directory that holds VOLUME of SERVER. False when no such
  // server or volume is reachable from this workstation (not attached, or
  // unknown): the DOS layer then reports "path not found". No DOS path
  // leads outside this directory.
  virtual bool ResolveVolume(std::string_view server, std::string_view volume,
                             std::string& hostRoot) = 0;

  // A drive letter ('A' to 'Z') mapped to a network volume: its server,
  // volume and the volume-relative directory the drive's root stands for
  // (empty when the drive's root is the volume's root). The drive's current
  // directory is kept by the DOS layer, below that root. False: the letter
  // is not a network drive. Asked on every use, so a mapping may change
  // during a run.
  virtual bool DriveMapping(char letter, std::string& server, std::string& volume,
                            std::string& rootDir) = 0;

  // 0 when the workstation's login on server holds the right in the
  // volume-relative directory dir, else a DOS error (normally 5, access
  // denied). The DOS layer asks for:
  //   Read   opening for reading (also for read/write), running a program;
  //   Write  opening for writing (also for read/write), re-creating an
  //          existing file;
  //   Create creating a new file (dir: its directory) or a new directory
  //          (dir: the parent); the new name of a renamed file (dir: its
  //          new directory), also of a new file swapped in for an old one;
  //   Erase  deleting a file; renaming one (dir: its old directory);
  //   Modify setting attributes; renaming a file (dir: its old directory);
  //   and Create, Modify and Erase when asked, without a change, whether a
  //   new file could be made (and renamed or deleted again) under a name.
  //   Search searching a directory and reading a file's attributes.
  // A directory that does not exist is reported as "path not found" before
  // any right is asked for.
  virtual int CheckRight(std::string_view server, std::string_view volume,
                         std::string_view dir, Right right) = 0;

  // Attribute bits the server keeps for a file or directory beyond what the
  // host file shows (read-only comes from the host's write bits, the
  // directory bit from the host): hidden 02h, system 04h, archive 20h and
  // the shareable bit 80h. nullopt: nothing recorded, the DOS layer then
  // shows archive for a file and nothing for a directory. path is the
  // entry's volume-relative path.
  virtual std::optional<uint8_t> GetStoredAttributes(std::string_view server,
                                                     std::string_view volume,
                                                     std::string_view path) = 0;
  // Records the bits (as above); nullopt forgets the entry (the file was
  // deleted). 0, or a DOS error when the server cannot record them.
  virtual int SetStoredAttributes(std::string_view server, std::string_view volume,
                                  std::string_view path, std::optional<uint8_t> attr) = 0;
  // A file renamed from one path to another: to takes from's record (and
  // loses its own where from has none: it named no file) and from's is
  // forgotten, as one change of what the server keeps. 0, or a DOS error.
  virtual int MoveStoredAttributes(std::string_view server, std::string_view volume,
                                   std::string_view from, std::string_view to) {
    const std::optional<uint8_t> kept = GetStoredAttributes(server, volume, from);
    if (int e = SetStoredAttributes(server, volume, to, kept)) return e;
    return SetStoredAttributes(server, volume, from, std::nullopt);
  }

  // Changing to a network directory (SERVER\VOLUME:DIR) that lies outside
  // the current network drive's mapping points that drive at a new root:
  // the volume's root on that server. 0 when done, else a DOS error (by
  // default: path not found, the drive is not re-mapped).
  virtual int RemapDrive(char letter, std::string_view server, std::string_view volume) {
    (void)letter, (void)server, (void)volume;
    return 3;
  }
};

}  // namespace tq
