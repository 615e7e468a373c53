// Replacing a file whole through a new file beside it and two renames.
#include "dos/whole_file.h"

#include "dos/files.h"

namespace tq {
namespace {

// The target with its extension replaced (or added).
std::string WithExtension(std::string_view target, std::string_view ext) {
  const std::size_t start = target.find_last_of("\\:");
  const std::size_t nameStart = start == std::string_view::npos ? 0 : start + 1;
  std::size_t dot = target.rfind('.');
  if (dot == std::string_view::npos || dot < nameStart) dot = target.size();
  return std::string(target.substr(0, dot)) + "." + std::string(ext);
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
  uint16_t h = 0;
  const int probe = dos_.Open(target_, dosmode::Write, h);
  if (probe == 0) {
    dos_.Close(h);
    targetExists_ = true;
    targetAttr_ = 0;
    dos_.GetAttributes(target_, targetAttr_);
  } else if (probe == doserr::FileNotFound) {
    targetExists_ = false;
  } else {
    return probe;
  }
  if (int e = dos_.Create(newName_, 0, handle_)) return e;
  open_ = true;
  active_ = true;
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
  if (int e = dos_.Commit(handle_)) {
    Abandon();
    return e;
  }
  open_ = false;
  if (int e = dos_.Close(handle_)) {
    open_ = true;  // still open below: Abandon closes it
    Abandon();
    return e;
  }
  if (targetExists_) {
    // The old file steps aside under a name of its own, and comes back if
    // the new one cannot take its place.
    const std::string kept = KeptName(target_);
    dos_.Delete(kept);  // left by a run that ended between the renames
    if (int e = dos_.Rename(target_, kept)) {
      Abandon();
      return e;
    }
    if (int e = dos_.Rename(newName_, target_)) {
      dos_.Rename(kept, target_);
      Abandon();
      return e;
    }
    dos_.Delete(kept);
    uint8_t now = 0;
    const uint8_t wanted = targetAttr_ & dosattr::Kept;
    if (dos_.GetAttributes(target_, now) == 0 && (now & ~dosattr::ReadOnly) != wanted)
      dos_.SetAttributes(target_, wanted);
  } else if (int e = dos_.Rename(newName_, target_)) {
    Abandon();
    return e;
  }
  active_ = false;
  return 0;
}

void FileReplacement::Abandon() {
  if (open_) dos_.Close(handle_);
  open_ = false;
  if (active_) dos_.Delete(newName_);
  active_ = false;
}

int ReplaceFile(Dos& dos, std::string_view target, std::string_view bytes) {
  FileReplacement r(dos);
  if (int e = r.Begin(target)) return e;
  if (int e = r.Write(bytes)) return e;
  return r.Finish();
}

}  // namespace tq
