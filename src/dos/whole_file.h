// Writing a file whole: the new content goes into a file beside the old
// one, which takes the old one's name (and its attributes) in one step only
// when it is complete. At every instant the name holds the old file or the
// new one, wholly: a failure part-way (a full disk, a kill) never leaves a
// truncated file behind, nor the name empty.
//
//   FileReplacement r(dos);
//   if (int e = r.Begin("MHSUSERS.TXT")) ...;  // the DOS error; r.Blocker() names the file
//   r.Write(text);
//   r.Finish();
//
// The new file is BASE.$$$ beside the target (BASE: the target's name
// without its extension). It is made only where no entry is, never through
// a link, and held locked until it takes the target's name, so that another
// writer of the same file sees a save in progress (error 32) rather than a
// leftover. A leftover BASE.$$$ (a plain file of one name that no process
// holds) is removed by its own name; anything else there (a link, a
// directory, a device, a file with other names) refuses the replacement
// with error 5 before anything changes. A replacement neither finished nor
// abandoned is removed when the object goes, also when the program ends in
// the middle of it.
//
// Older versions kept the old file as BASE.$$~ while two renames changed
// the names: RecoverReplacedFile puts back what a kill between them left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"

namespace tq {

class FileReplacement {
 public:
  explicit FileReplacement(Dos& dos) : dos_(dos) {}
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // An existing target is first opened for writing, so that a read-only
  // file or a login without the rights fails as writing it in place would;
  // then the new file is made. 0, or the DOS error; Blocker() then names
  // the file that stood in the way (the target or its BASE.$$$).
  [[nodiscard]] int Begin(std::string_view target);
  // The new file's handle, e.g. to set its time stamp.
  uint16_t Handle() const { return handle_; }
  // 0, the DOS error, or 101 when fewer bytes were written (a full disk).
  [[nodiscard]] int Write(std::string_view bytes);
  // Writes the new file to the disk and swaps it in under the target's
  // name with the old file's attributes. 0, or the DOS error; after an
  // error the target is as it was before Begin.
  [[nodiscard]] int Finish();
  // Closes and deletes the new file; the target stays as it was.
  void Abandon();
  // The file that made Begin fail; empty when none did.
  const std::string& Blocker() const { return blocker_; }

  // The names beside the target.
  static std::string NewName(std::string_view target);
  static std::string KeptName(std::string_view target);

 private:
  Dos& dos_;
  std::string target_, newName_, blocker_;
  uint16_t handle_ = 0;
  bool open_ = false;    // the new file's handle is open
  bool active_ = false;  // Begin succeeded, not finished or abandoned
};

// Begin, Write and Finish: 0, or the DOS error of the step that failed
// (blocker, when given, then names the file that stood in the way of Begin).
[[nodiscard]] int ReplaceFile(Dos& dos, std::string_view target, std::string_view bytes,
                              std::string* blocker = nullptr);

// Before target is read: what a replacement of an older version left is
// put right. A BASE.$$~ without the target takes the target's name; beside
// the target it is a leftover and is removed. Only a plain file of one name
// is touched. 0, or the DOS error of the step that failed; a reader may go
// on whatever it returns, as it finds the target or not.
int RecoverReplacedFile(Dos& dos, std::string_view target);

// Checks, changing nothing, that a replacement of target could be begun
// now: an existing target opens for writing (attributes, rights), its
// directory is there, a new file may be made and renamed there, and
// BASE.$$$ is free or a leftover. 0, or the DOS error Begin would meet;
// blocker, when given, then names the file in the way.
[[nodiscard]] int CheckReplaceable(Dos& dos, std::string_view target, std::string* blocker = nullptr);

}  // namespace tq
