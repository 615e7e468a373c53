// Replacing a file whole through a new file beside it and one swap.
#include "dos/whole_file.h"

#include "dos/files.h"

namespace tq {
namespace {

// The target with its extension replaced (or added).
std::string WithExtension(std::string_view target, std::string_view ext) {
  const std::size_t start = target.find_last_of("\\/:");
  const std::size_t nameStart = start == std::string_view::npos ? 0 : start + 1;
  std::size_t dot = target.rfind('.');
  if (dot == std::string_view::npos || dot < nameStart) dot = target.size();
  return std::string(target.substr(0, dot)) + "." + std::string(ext);
}

// The byte locked on the new file while it is written: the last one a DOS
// file can have, so that it is never in the way of its content.
constexpr uint32_t InUseByte = 0xFFFFFFFEu;

// Whether an existing target can be written (its attributes, the rights),
// as writing it in place would need; a missing one can. 0 or the DOS error.
int TargetWritable(Dos& dos, std::string_view target) {
  uint16_t h = 0;
  const int e = dos.Open(target, dosmode::Write, h);
  if (e == 0) (void)dos.Close(h);  // opened only to test the access; nothing was written
  return e == doserr::FileNotFound ? 0 : e;
}

}  // namespace

std::string FileReplacement::NewName(std::string_view target) { return WithExtension(target, "$$$"); }
std::string FileReplacement::KeptName(std::string_view target) { return WithExtension(target, "$$~"); }

FileReplacement::~FileReplacement() {
  if (active_) Abandon();
}

int FileReplacement::Begin(std::string_view target) {
  if (active_) Abandon();
  target_ = target;
  newName_ = NewName(target);
  blocker_.clear();
  if (int e = TargetWritable(dos_, target_)) {
    blocker_ = target_;
    return e;
  }
  // The new file's name must be free; a leftover of ours is removed by its
  // own entry, and whatever else has the name stops the replacement here.
  int free = dos_.ProbeNewFile(newName_);
  if (free == doserr::FileExists) {
    free = dos_.Delete(newName_);
    if (free == doserr::FileNotFound) free = 0;  // gone since the look
  }
  if (free == 0) free = dos_.CreateNew(newName_, 0, handle_);
  if (free != 0) {
    blocker_ = newName_;
    return free;
  }
  open_ = true;
  active_ = true;
  // Held until the swap: another writer sees a replacement in progress.
  if (int e = dos_.LockRegion(handle_, InUseByte, 1)) {
    blocker_ = newName_;
    if (e == doserr::LockViolation) {
      // Another writer is looking at it as a leftover, and removes it.
      (void)dos_.Close(handle_);  // the file is left to that writer
      open_ = active_ = false;
      return doserr::SharingViolation;
    }
    Abandon();
    return e;
  }
  return 0;
}

int FileReplacement::Write(std::string_view bytes) {
  if (!open_) return doserr::InvalidHandle;
  if (bytes.empty()) return 0;  // a write of nothing would cut the file
  std::size_t put = 0;
  if (int e = dos_.Write(handle_, bytes.data(), bytes.size(), put)) return e;
  return put < bytes.size() ? ioerr::DiskWriteError : 0;
}

int FileReplacement::Finish() {
  if (!active_) return doserr::InvalidHandle;
  int e = dos_.Commit(handle_);
  if (e == 0) e = dos_.ReplaceWith(handle_, target_);
  if (e == doserr::FileNotFound) {
    // Another writer took the new file's name away: what has it now is
    // not ours to delete.
    (void)dos_.Close(handle_);  // the file is already without a name
    open_ = active_ = false;
    return e;
  }
  if (e != 0) {
    Abandon();
    return e;
  }
  open_ = false;
  active_ = false;
  return 0;
}

void FileReplacement::Abandon() {
  // Clean-up of a file that is then deleted: a close that fails leaves it
  // open, and the delete after it fails too; the object goes either way.
  if (open_) (void)dos_.Close(handle_);
  open_ = false;
  if (active_) (void)dos_.Delete(newName_);
  active_ = false;
}

int ReplaceFile(Dos& dos, std::string_view target, std::string_view bytes, std::string* blocker) {
  FileReplacement r(dos);
  if (int e = r.Begin(target)) {
    if (blocker) *blocker = r.Blocker();
    return e;
  }
  if (int e = r.Write(bytes)) return e;
  return r.Finish();
}

int RecoverReplacedFile(Dos& dos, std::string_view target) {
  const std::string kept = FileReplacement::KeptName(target);
  const int k = dos.ProbeNewFile(kept);
  if (k == 0 || k == doserr::PathNotFound) return 0;  // nothing left there
  if (k != doserr::FileExists) return k;  // not a plain leftover: not ours to touch
  uint8_t attr = 0;
  const int t = dos.GetAttributes(target, attr);
  if (t == 0) return dos.Delete(kept);  // the target is the truth
  if (t != doserr::FileNotFound) return t;
  // Never over a target that appeared since.
  return dos.Rename(kept, target);
}

int CheckReplaceable(Dos& dos, std::string_view target, std::string* blocker) {
  if (int e = TargetWritable(dos, target)) {
    if (blocker) *blocker = std::string(target);
    return e;
  }
  const std::string newName = FileReplacement::NewName(target);
  const int e = dos.ProbeNewFile(newName);
  if (e != 0 && e != doserr::FileExists) {
    if (blocker) *blocker = newName;
    return e;
  }
  return 0;
}

}  // namespace tq
