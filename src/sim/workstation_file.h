// The workstation description: the TOML file named by the environment
// variable NWSIM_WORKSTATION, which says what DOS machine the program runs
// on (drives and their host directories, current drive and directories,
// the program file's DOS path, the DOS environment). Its format is in
// docs/workstation.md. The DOS layer takes what it describes as a plain
// DosWorkstation (dos/dos_workstation.h).
//
// Other parts of the system add their own sections through extensions: an
// extension owns some top-level keys (e.g. "servers") and some keys inside
// a [drives.X] table (e.g. "server", "volume", "dir"; a drive with such keys
// instead of "path" is the extension's), and parses them after the base
// tables are checked. Keys that no one owns are errors.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "dos/dos_workstation.h"

namespace tq {

// A fault in the description: what() is "<file>:<line>: <fault>", or
// "<file>: <fault>" when no line applies (line 0). What() and Fault() show
// control characters escaped (\x1B); File() is the path as given.
class WorkstationError : public std::runtime_error {
 public:
  WorkstationError(std::string file, int line, std::string fault);
  const std::string& File() const { return file_; }
  int Line() const { return line_; }
  const std::string& Fault() const { return fault_; }

 private:
  std::string file_;
  int line_;
  std::string fault_;
};

// The machine as described, with where the description is.
struct Workstation : DosWorkstation {
  std::string file;     // the description's path; empty for plain DOS
  std::string baseDir;  // its directory: relative host paths start here
  std::map<char, int> driveLines;  // where each drive's table is
};

class WorkstationExtension {
 public:
  virtual ~WorkstationExtension() = default;
  // Top-level keys (tables) this extension reads.
  virtual bool OwnsTopLevelKey(std::string_view key) const = 0;
  // Keys of a [drives.X] table this extension reads.
  virtual bool OwnsDriveKey(std::string_view key) const {
    (void)key;
    return false;
  }
  // Called once the base tables are checked, with the whole document. Report
  // faults with WorkstationFault (or by throwing WorkstationError).
  virtual void Parse(const toml::table& doc, Workstation& ws) = 0;
};

// Reads and checks a description. Throws WorkstationError.
Workstation LoadWorkstation(const std::string& file,
                            const std::vector<WorkstationExtension*>& extensions = {});
// The description NWSIM_WORKSTATION names, or plain DOS
// (PlainDosWorkstation) without it.
Workstation WorkstationFromEnvironment(const std::vector<WorkstationExtension*>& extensions = {});

// Helpers for extensions.
int LineOf(const toml::node& node);
int LineOf(const toml::key& key);
[[noreturn]] void WorkstationFault(const Workstation& ws, int line, std::string fault);
// The whole text of a description or state file. Only a regular file is
// read (through symbolic links); anything else is refused before it is
// opened, and the open itself never blocks, so that a FIFO or a device can
// neither hang the program nor pass for an empty file. False with the
// fault ("does not exist", "is a directory, not a file", ...) otherwise;
// missing is set when there is no such file at all.
bool ReadRegularFile(const std::string& file, std::string& text, std::string& fault,
                     bool* missing = nullptr);
// Where a directory below a drive's root goes through a symbolic link that
// leads out of the root: that link's path from the root, upper case
// ("PUBLIC\OUT"); empty when no link on the way does. rootHost is the
// root's host directory, dir is "\"-separated from the root. For telling such a link
// from a missing directory, whatever error the DOS layer gives for it.
std::string LinkOutOfRoot(const std::string& rootHost, std::string_view dir);
// A host path given in the description: relative paths start at the
// description's directory.
std::string HostPathFrom(const Workstation& ws, std::string_view path);

}  // namespace tq
