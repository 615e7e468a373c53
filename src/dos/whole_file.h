// Writing a file whole: the new content goes into a file beside the old
// one, which takes the old one's name (and its attributes) only when it is
// complete. Until then the old file is as it was, so a failure part-way (a
// full disk, a kill) never leaves a truncated file behind.
//
//   FileReplacement r(dos);
//   if (int e = r.Begin("MHSUSERS.TXT")) ...;  // the DOS error
//   r.Write(text);
//   r.Finish();
//
// The new file is BASE.$$$ beside the target (BASE: the target's name
// without its extension); while the names change, the old file is kept as
// BASE.$$~. A replacement neither finished nor abandoned is removed when
// the object goes, also when the program ends in the middle of it.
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
  // then the new file is created. 0, or the DOS error.
  int Begin(std::string_view target);
  // The new file's handle, e.g. to set its time stamp.
  uint16_t Handle() const { return handle_; }
  // 0, the DOS error, or 101 when fewer bytes were written (a full disk).
  int Write(std::string_view bytes);
  // Writes the new file to the disk, closes it and gives it the target's
  // name and the old file's attributes. 0, or the DOS error; after an
  // error the target is as it was before Begin.
  int Finish();
  // Closes and deletes the new file; the target stays as it was.
  void Abandon();

  // The names beside the target.
  static std::string NewName(std::string_view target);
  static std::string KeptName(std::string_view target);

 private:
  Dos& dos_;
  std::string target_, newName_;
  uint16_t handle_ = 0;
  bool open_ = false;    // the new file's handle is open
  bool active_ = false;  // Begin succeeded, not finished or abandoned
  bool targetExists_ = false;
  uint8_t targetAttr_ = 0;
};

// Begin, Write and Finish: 0, or the DOS error of the step that failed.
int ReplaceFile(Dos& dos, std::string_view target, std::string_view bytes);

}  // namespace tq
