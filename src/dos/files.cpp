/*
 * Gives record files and text files on top of the handle calls of the Dos layer, returning error
 * codes instead of throwing them. BinaryFile keeps no data of its own: it turns record counts into
 * byte counts and passes each call on. TextFile puts one buffer in between, filled by Fill when
 * reading and emptied by Flush when writing, so a write error may show only in a later Write or in
 * Close. Both need Reset or Rewrite before any transfer.
 */
#include "dos/files.h"

#include <cstdint>
#include <limits>

#include "core/platform.h"
#include "dos/dos.h"

namespace tq {

uint8_t FileMode = 2;

namespace {

constexpr std::size_t TextBufferSize = 512;
constexpr char CtrlZ = 0x1A;

Dos& D() { return *Sys().dos; }

}  // namespace

// ---- BinaryFile ------------------------------------------------------------

BinaryFile::~BinaryFile() {
  // A file still open here is left by an end the caller did not check:
  // nothing is left to report a failed close to.
  if (open_ && Sys().dos) (void)D().Close(handle_);
}

int BinaryFile::Reset(std::string_view name) { return Reset(name, FileMode); }

int BinaryFile::Reset(std::string_view name, uint8_t mode) {
  // The old file is closed first, so if the open below fails the object is left closed.
  if (open_) Close();
  uint16_t h = 0;
  if (int e = D().Open(name, mode, h)) return e;
  handle_ = h;
  open_ = true;
  return 0;
}

int BinaryFile::Rewrite(std::string_view name) {
  if (open_) Close();
  uint16_t h = 0;
  if (int e = D().Create(name, 0, h)) return e;
  handle_ = h;
  open_ = true;
  return 0;
}

int BinaryFile::Read(void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (!open_) return ioerr::FileNotOpen;
  // Multiplied in 64 bits, since count times recordSize_ can pass 32 bits.
  uint64_t bytes = uint64_t(count) * recordSize_;
  if (bytes > std::numeric_limits<std::size_t>::max()) return ioerr::ReadPastEnd;
  std::size_t got = 0;
  if (int e = D().Read(handle_, buffer, static_cast<std::size_t>(bytes), got)) return e;
  if (done) {
    *done = static_cast<uint32_t>(got / recordSize_);
    return 0;
  }
  return got < bytes ? ioerr::ReadPastEnd : 0;
}

int BinaryFile::Write(const void* buffer, uint32_t count) {
  if (!open_) return ioerr::FileNotOpen;
  uint64_t bytes = uint64_t(count) * recordSize_;
  if (bytes == 0) return 0;  // DOS would cut the file at a write of nothing
  std::size_t put = 0;
  if (int e = D().Write(handle_, buffer, static_cast<std::size_t>(bytes), put)) return e;
  return put < bytes ? ioerr::DiskWriteError : 0;
}

int BinaryFile::Seek(uint32_t record) {
  if (!open_) return ioerr::FileNotOpen;
  uint32_t pos = 0;
  return D().Seek(handle_, int64_t(record) * recordSize_, 0, pos);
}

int BinaryFile::FileSize(uint32_t& records) {
  records = 0;
  if (!open_) return ioerr::FileNotOpen;
  // The size is found by seeking to the end (origin 2), so the position is noted first (origin 1)
  // and put back afterwards (origin 0).
  uint32_t here = 0, end = 0;
  if (int e = D().Seek(handle_, 0, 1, here)) return e;
  if (int e = D().Seek(handle_, 0, 2, end)) return e;
  if (int e = D().Seek(handle_, here, 0, here)) return e;
  records = end / recordSize_;
  return 0;
}

int BinaryFile::FilePos(uint32_t& record) {
  record = 0;
  if (!open_) return ioerr::FileNotOpen;
  uint32_t here = 0;
  if (int e = D().Seek(handle_, 0, 1, here)) return e;
  record = here / recordSize_;
  return 0;
}

int BinaryFile::Close() {
  if (!open_) return ioerr::FileNotOpen;
  // Cleared before the call, so the destructor does not close the handle again even when this
  // close fails.
  open_ = false;
  return D().Close(handle_);
}

// ---- TextFile ----------------------------------------------------------------

TextFile::~TextFile() {
  // Nothing written may be lost, even without an explicit Close.
  if (open_ && Sys().dos) Close();
}

int TextFile::Reset(std::string_view name) {
  if (open_) Close();
  uint16_t h = 0;
  if (int e = D().Open(name, FileMode, h)) return e;
  handle_ = h;
  open_ = true;
  writing_ = false;
  buffer_.clear();
  pos_ = 0;
  eof_ = false;
  pendingError_ = 0;
  return 0;
}

int TextFile::Rewrite(std::string_view name) {
  if (open_) Close();
  uint16_t h = 0;
  if (int e = D().Create(name, 0, h)) return e;
  handle_ = h;
  open_ = true;
  writing_ = true;
  buffer_.clear();
  pos_ = 0;
  eof_ = false;
  return 0;
}

// Reads the next block when the buffer is used up; eof_ once the file ends.
int TextFile::Fill() {
  // Unread bytes must be used up first, because a refill overwrites the buffer. After a return of
  // 0, either eof_ is set or buffer_[pos_] is valid; Eof and ReadLn index the buffer relying on
  // this.
  if (pos_ < buffer_.size() || eof_) return 0;
  buffer_.resize(TextBufferSize);
  std::size_t got = 0;
  int e = D().Read(handle_, buffer_.data(), TextBufferSize, got);
  // On an error the buffer is left empty and eof_ unset, so a later call tries the read again.
  buffer_.resize(e ? 0 : got);
  pos_ = 0;
  if (e) return e;
  if (got == 0) eof_ = true;
  return 0;
}

bool TextFile::Eof() {
  if (!open_ || writing_) return true;
  // The end test cannot report a failed read; the next read does, so that
  // the failure is never taken for the end of the text.
  if (int e = Fill()) {
    pendingError_ = e;
    return true;
  }
  return eof_ || buffer_[pos_] == CtrlZ;
}

int TextFile::ReadLn(std::string& line, std::size_t maxLength) {
  line.clear();
  if (!open_) return ioerr::FileNotOpen;
  if (writing_) return ioerr::NotOpenForInput;
  if (int e = pendingError_) {
    // Reported once; the next ReadLn goes back to the file.
    pendingError_ = 0;
    return e;
  }
  while (true) {
    if (int e = Fill()) return e;
    if (eof_) return 0;
    char c = buffer_[pos_];
    if (c == CtrlZ) return 0;  // the text ends here; the Ctrl-Z stays unread
    ++pos_;
    if (c == '\n') return 0;
    if (c == '\r') {
      // The CR may be the last byte of a block, so the next block is loaded to see whether an LF
      // belongs to it. Without this, that LF would count as an extra empty line.
      if (int e = Fill()) return e;
      if (!eof_ && buffer_[pos_] == '\n') ++pos_;
      return 0;
    }
    // Characters past maxLength are still consumed, so the next call starts on the next line.
    if (line.size() < maxLength) line += c;
  }
}

int TextFile::Flush() {
  // Writing zero bytes would cut the file at the current position.
  if (buffer_.empty()) return 0;
  std::size_t put = 0;
  int e = D().Write(handle_, buffer_.data(), buffer_.size(), put);
  std::size_t wanted = buffer_.size();
  // Dropped even after a failure, so Close does not send the same text a second time.
  buffer_.clear();
  if (e) return e;
  return put < wanted ? ioerr::DiskWriteError : 0;
}

int TextFile::Write(std::string_view text) {
  if (!open_) return ioerr::FileNotOpen;
  if (!writing_) return ioerr::NotOpenForOutput;
  buffer_.append(text);
  // The whole buffer goes out, not just 512 bytes: 500 held plus 20 new are written as 520.
  if (buffer_.size() >= TextBufferSize) return Flush();
  return 0;
}

int TextFile::WriteLn(std::string_view text) {
  if (int e = Write(text)) return e;
  return Write("\r\n");
}

int TextFile::Close() {
  if (!open_) return ioerr::FileNotOpen;
  // The handle is closed even when the flush fails; the flush error is then the one returned.
  int e = writing_ ? Flush() : 0;
  open_ = false;
  int c = D().Close(handle_);
  buffer_.clear();
  pos_ = 0;
  return e ? e : c;
}

}  // namespace tq
