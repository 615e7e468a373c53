// A DOS layer over files held in memory (opened by name, any mode), for the
// format tests; it can run code at every read.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "config/text_utils.h"
#include "dos/dos.h"

namespace tq::testing_lists {

// Serves opens, reads and seeks from strings in memory, so a test can lay down exact bytes and act
// at each read. Put stores a file under its upper-cased name, Open finds it whatever the case
// asked for and makes an entry with its own position, and Read and Seek move that position. The
// entry points at the stored file, so a later Put under the same name shows through handles
// already open, and an entry of files must not be erased while a handle to it is open. Calls that
// would create, write, rename or delete files fail with a DOS error code.
class MemoryDos : public Dos {
 public:
  struct File {
    std::string bytes;
  };
  std::map<std::string, File> files;
  // Goes up with a successful Open and down with a successful Close, so 0 after a run means that
  // every handle was given back.
  int openHandles = 0;
  std::function<void()> onRead;  // runs at every read, before it is done

  void Put(const std::string& name, std::string bytes) {
    files[UpperCase(name)] = File{std::move(bytes)};
  }

  int Open(std::string_view name, uint8_t, uint16_t& handle) override {
    auto it = files.find(UpperCase(name));
    if (it == files.end()) return doserr::FileNotFound;
    // Close does not give numbers back, so until the 16-bit counter wraps a closed handle is
    // refused and cannot reach a file opened later.
    handle = next_++;
    open_[handle] = Open_{&it->second, 0};
    ++openHandles;
    return 0;
  }
  int Close(uint16_t handle) override {
    // erase returns 0 for a handle that was never opened or is closed already; the count then
    // stays as it is.
    if (open_.erase(handle) == 0) return doserr::InvalidHandle;
    --openHandles;
    return 0;
  }
  int Read(uint16_t handle, void* buffer, std::size_t count, std::size_t& done) override {
    done = 0;
    auto it = open_.find(handle);
    if (it == open_.end()) return doserr::InvalidHandle;
    if (onRead) onRead();
    // Taken after onRead, so bytes the callback has replaced count for this very read. The
    // callback must not close this handle: the iterator found before it is used again here.
    const std::string& b = it->second.file->bytes;
    std::size_t pos = it->second.pos;
    // Past the end nothing is read, as DOS does after a seek beyond it.
    done = pos < b.size() ? std::min(count, b.size() - pos) : 0;
    // With 10 bytes, position 8 and count 4, done is 2 and the next read gives 0. copy throws when
    // pos is beyond the size, so the test of done has to come first.
    if (done > 0) b.copy(static_cast<char*>(buffer), done, pos);
    it->second.pos += done;
    return 0;
  }
  int Seek(uint16_t handle, int64_t offset, int origin, uint32_t& position) override {
    auto it = open_.find(handle);
    if (it == open_.end()) return doserr::InvalidHandle;
    // Any origin but 0 and 1 counts from the end: with 10 bytes, origin 2 and offset -4 give
    // position 6.
    int64_t base = origin == 0 ? 0
                   : origin == 1 ? static_cast<int64_t>(it->second.pos)
                                 : static_cast<int64_t>(it->second.file->bytes.size());
    it->second.pos = static_cast<std::size_t>(base + offset);
    position = static_cast<uint32_t>(it->second.pos);
    return 0;
  }

  // Not used by the reader.
  int Create(std::string_view, uint8_t, uint16_t&) override { return doserr::AccessDenied; }
  int Write(uint16_t, const void*, std::size_t, std::size_t&) override {
    return doserr::AccessDenied;
  }
  int GetFileTime(uint16_t, uint32_t&) override { return doserr::InvalidHandle; }
  int SetFileTime(uint16_t, uint32_t) override { return doserr::InvalidHandle; }
  int IsHandleRemote(uint16_t, uint16_t&) override { return doserr::InvalidHandle; }
  int LockRegion(uint16_t, uint32_t, uint32_t) override { return doserr::InvalidHandle; }
  int UnlockRegion(uint16_t, uint32_t, uint32_t) override { return doserr::InvalidHandle; }
  int Delete(std::string_view) override { return doserr::AccessDenied; }
  int Rename(std::string_view, std::string_view) override { return doserr::AccessDenied; }
  int CreateNew(std::string_view, uint8_t, uint16_t&) override { return doserr::AccessDenied; }
  int ReplaceWith(uint16_t, std::string_view) override { return doserr::InvalidHandle; }
  int ProbeNewFile(std::string_view) override { return doserr::AccessDenied; }
  int Commit(uint16_t) override { return doserr::InvalidHandle; }
  int GetAttributes(std::string_view, uint8_t&) override { return doserr::FileNotFound; }
  int SetAttributes(std::string_view, uint8_t) override { return doserr::FileNotFound; }
  int FindFirst(std::string_view, uint8_t, SearchRec&) override { return doserr::NoMoreFiles; }
  int FindNext(SearchRec&) override { return doserr::NoMoreFiles; }
  uint8_t CurrentDrive() override { return 2; }
  int SetCurrentDrive(uint8_t) override { return 0; }
  int GetCurrentDirectory(uint8_t, std::string& dir) override {
    dir.clear();
    return 0;
  }
  int ChangeDirectory(std::string_view) override { return doserr::PathNotFound; }
  int MakeDirectory(std::string_view) override { return doserr::AccessDenied; }
  std::optional<std::string> GetEnv(std::string_view) override { return std::nullopt; }
  std::string ProgramPath() override { return {}; }
  int Exec(std::string_view, std::string_view, uint16_t&) override {
    return doserr::FileNotFound;
  }

 private:
  struct Open_ {
    File* file;
    std::size_t pos;
  };
  std::map<uint16_t, Open_> open_;
  uint16_t next_ = 5;
};

}  // namespace tq::testing_lists
