// A DOS layer that fails chosen calls of another one, for the failure paths
// a real file system cannot be made to take on demand.
//
//   FaultyDos dos(tree.Dos());
//   dos.Fail(FaultyDos::Op::Write, "TQNETDIR.TAB", 2, doserr::WriteFault);  // the 2nd write only
//   dos.Fail(FaultyDos::Op::Read, "", 1, doserr::ReadFault, FaultyDos::FromThenOn);  // every read
//   ScopedDos use(dos);
//
// A fault names an operation, a file and which of the operation's calls on
// that file fails (1 = the first): that call alone, or that one and every
// later one. The file is matched without regard to case against the end of
// the name the call gives ("NETDIR.TAB" matches "F:\MHS\netdir.tab", and so
// does "MHS\NETDIR.TAB"); an empty name matches every file. Calls on a
// handle (read, write, close, commit, lock, unlock) are about the file the
// handle was opened or created with. Rename is about both of its names,
// ReplaceWith about the handle's file and the target;
// Exec about the program. A failed call does not reach the wrapped layer:
// nothing is read, written, renamed or closed (a handle whose close failed
// stays open there). Every other call goes through unchanged.
//
// For a sweep over every call of an operation: FailCall(n) fails the nth
// call of any kind (every call that can report a DOS error counts: seeks,
// attribute, directory and search calls too), counted from the last
// RestartCount(); CallText(i) names the ith call, for the report.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace tq {

class FaultyDos : public Dos {
 public:
  enum class Op {
    Open, Create, Read, Write, Close, Commit, Rename, Delete, Lock, Unlock, Exec,
    CreateNew, Replace, Probe
  };
  enum Repeat { Once, FromThenOn };

  explicit FaultyDos(Dos& inner) : inner_(inner) {}

  void Fail(Op op, std::string_view file, int nth, int error, Repeat repeat = Once);
  void Clear() {
    faults_.clear();
    failCall_ = 0;
  }
  // Calls of op on the file that reached this layer, failed ones included.
  [[nodiscard]] int Calls(Op op, std::string_view file = "") const;

  // The nth call of any kind (1 = the first) fails with error (0: ReadFault for a read,
  // WriteFault for a write, AccessDenied for any other call); 0 for nth
  // fails none. Counted from the last RestartCount (or the start).
  // With FromThenOn every later call fails too. Starts the count again.
  void FailCall(int nth, int error = 0, Repeat repeat = Once) {
    failCall_ = nth;
    failCallError_ = error;
    failRepeat_ = repeat;
    RestartCount();
  }
  // Whether the call of FailCall was reached.
  bool CallFaultHit() const { return failCall_ > 0 && CountedCalls() >= failCall_; }
  void RestartCount() {
    counted_.clear();
    hitCall_ = 0;
  }
  // Calls of any kind since the last RestartCount, and the one that failed
  // by FailCall (0: none).
  [[nodiscard]] int CountedCalls() const { return static_cast<int>(counted_.size()); }
  [[nodiscard]] int FailedCall() const { return hitCall_; }
  // "Write F:\TESSIMAL\TQNETDIR.$$$": the ith counted call (1 = first).
  std::string CallText(int i) const;
  // Runs before each counted call reaches the wrapped layer (or fails).
  void OnCall(std::function<void(std::string_view what, std::string_view name)> observer) {
    observer_ = std::move(observer);
  }

  [[nodiscard]] int Open(std::string_view name, uint8_t mode, uint16_t& handle) override;
  [[nodiscard]] int Create(std::string_view name, uint8_t attr, uint16_t& handle) override;
  [[nodiscard]] int Close(uint16_t handle) override;
  [[nodiscard]] int Read(uint16_t handle, void* buffer, std::size_t count, std::size_t& done) override;
  [[nodiscard]] int Write(uint16_t handle, const void* buffer, std::size_t count, std::size_t& done) override;
  [[nodiscard]] int Seek(uint16_t handle, int64_t offset, int origin, uint32_t& position) override {
    if (int e = Count("Seek", NameOf(handle))) return e;
    return inner_.Seek(handle, offset, origin, position);
  }
  [[nodiscard]] int GetFileTime(uint16_t handle, uint32_t& stamp) override {
    if (int e = Count("GetFileTime", NameOf(handle))) return e;
    return inner_.GetFileTime(handle, stamp);
  }
  [[nodiscard]] int SetFileTime(uint16_t handle, uint32_t stamp) override {
    if (int e = Count("SetFileTime", NameOf(handle))) return e;
    return inner_.SetFileTime(handle, stamp);
  }
  [[nodiscard]] int IsHandleRemote(uint16_t handle, uint16_t& dx) override {
    if (int e = Count("IsHandleRemote", NameOf(handle))) return e;
    return inner_.IsHandleRemote(handle, dx);
  }
  [[nodiscard]] int LockRegion(uint16_t handle, uint32_t offset, uint32_t length) override;
  [[nodiscard]] int UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) override;
  [[nodiscard]] int Delete(std::string_view name) override;
  [[nodiscard]] int Rename(std::string_view oldName, std::string_view newName) override;
  [[nodiscard]] int CreateNew(std::string_view name, uint8_t attr, uint16_t& handle) override;
  // About the handle's file and the target.
  [[nodiscard]] int ReplaceWith(uint16_t handle, std::string_view target) override;
  [[nodiscard]] int ProbeNewFile(std::string_view name) override;
  [[nodiscard]] int Commit(uint16_t handle) override;
  [[nodiscard]] int GetAttributes(std::string_view name, uint8_t& attr) override {
    if (int e = Count("GetAttributes", name)) return e;
    return inner_.GetAttributes(name, attr);
  }
  [[nodiscard]] int SetAttributes(std::string_view name, uint8_t attr) override {
    if (int e = Count("SetAttributes", name)) return e;
    return inner_.SetAttributes(name, attr);
  }
  [[nodiscard]] int FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec) override {
    if (int e = Count("FindFirst", pattern)) return e;
    return inner_.FindFirst(pattern, attr, rec);
  }
  [[nodiscard]] int FindNext(SearchRec& rec) override {
    if (int e = Count("FindNext", "")) return e;
    return inner_.FindNext(rec);
  }
  // Cannot fail: not counted.
  uint8_t CurrentDrive() override { return inner_.CurrentDrive(); }
  [[nodiscard]] int SetCurrentDrive(uint8_t drive) override {
    if (int e = Count("SetCurrentDrive", std::string(1, static_cast<char>('A' + drive)))) return e;
    return inner_.SetCurrentDrive(drive);
  }
  [[nodiscard]] int GetCurrentDirectory(uint8_t drive, std::string& dir) override {
    if (int e = Count("GetCurrentDirectory", drive == 0 ? std::string() : std::string(1, static_cast<char>('A' + drive - 1))))
      return e;
    return inner_.GetCurrentDirectory(drive, dir);
  }
  [[nodiscard]] int ChangeDirectory(std::string_view path) override {
    if (int e = Count("ChangeDirectory", path)) return e;
    return inner_.ChangeDirectory(path);
  }
  [[nodiscard]] int MakeDirectory(std::string_view path) override {
    if (int e = Count("MakeDirectory", path)) return e;
    return inner_.MakeDirectory(path);
  }
  std::optional<std::string> GetEnv(std::string_view name) override { return inner_.GetEnv(name); }
  std::string ProgramPath() override { return inner_.ProgramPath(); }
  [[nodiscard]] int Exec(std::string_view program, std::string_view commandTail,
           uint16_t& returnCode) override;
  // Not calls that can fail: passed on.
  void BeginChildSeries() override { inner_.BeginChildSeries(); }
  void EndChildSeries() override { inner_.EndChildSeries(); }

 private:
  struct Fault {
    Op op;
    std::string file;  // upper case, "\" separated
    int nth;
    int error;
    Repeat repeat;
    int calls = 0;
  };
  struct Call {
    Op op;
    std::vector<std::string> names;  // canonical
  };
  // The error for this call of op on these names (0: let it through).
  [[nodiscard]] int Check(Op op, std::initializer_list<std::string_view> names);
  std::string NameOf(uint16_t handle) const;
  // Counts a call of any kind for FailCall: its error, or 0.
  int Count(std::string_view what, std::string_view name);

  Dos& inner_;
  std::vector<Fault> faults_;
  std::vector<Call> calls_;
  std::map<uint16_t, std::string> handleNames_;
  int failCall_ = 0, failCallError_ = 0, hitCall_ = 0;
  Repeat failRepeat_ = Once;
  std::vector<std::string> counted_;  // "What NAME" per counted call
  std::function<void(std::string_view, std::string_view)> observer_;
};

}  // namespace tq
