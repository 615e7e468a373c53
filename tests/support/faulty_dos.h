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
#pragma once

#include <cstdint>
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
  // The nth call of any of the operations above, on any file (1 = the
  // first from now on), for a sweep over every step of a piece of work.
  void FailCall(int nth, int error, Repeat repeat = Once) {
    anyNth_ = nth;
    anyError_ = error;
    anyRepeat_ = repeat;
    anyCalls_ = 0;
  }
  // Whether the fault of FailCall was reached.
  bool CallFaultHit() const { return anyNth_ > 0 && anyCalls_ >= anyNth_; }
  void Clear() {
    faults_.clear();
    anyNth_ = 0;
  }
  // Calls of op on the file that reached this layer, failed ones included.
  [[nodiscard]] int Calls(Op op, std::string_view file = "") const;

  [[nodiscard]] int Open(std::string_view name, uint8_t mode, uint16_t& handle) override;
  [[nodiscard]] int Create(std::string_view name, uint8_t attr, uint16_t& handle) override;
  [[nodiscard]] int Close(uint16_t handle) override;
  [[nodiscard]] int Read(uint16_t handle, void* buffer, std::size_t count, std::size_t& done) override;
  [[nodiscard]] int Write(uint16_t handle, const void* buffer, std::size_t count, std::size_t& done) override;
  [[nodiscard]] int Seek(uint16_t handle, int64_t offset, int origin, uint32_t& position) override {
    return inner_.Seek(handle, offset, origin, position);
  }
  [[nodiscard]] int GetFileTime(uint16_t handle, uint32_t& stamp) override {
    return inner_.GetFileTime(handle, stamp);
  }
  [[nodiscard]] int SetFileTime(uint16_t handle, uint32_t stamp) override {
    return inner_.SetFileTime(handle, stamp);
  }
  [[nodiscard]] int IsHandleRemote(uint16_t handle, uint16_t& dx) override {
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
    return inner_.GetAttributes(name, attr);
  }
  [[nodiscard]] int SetAttributes(std::string_view name, uint8_t attr) override {
    return inner_.SetAttributes(name, attr);
  }
  [[nodiscard]] int FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec) override {
    return inner_.FindFirst(pattern, attr, rec);
  }
  [[nodiscard]] int FindNext(SearchRec& rec) override { return inner_.FindNext(rec); }
  uint8_t CurrentDrive() override { return inner_.CurrentDrive(); }
  [[nodiscard]] int SetCurrentDrive(uint8_t drive) override { return inner_.SetCurrentDrive(drive); }
  [[nodiscard]] int GetCurrentDirectory(uint8_t drive, std::string& dir) override {
    return inner_.GetCurrentDirectory(drive, dir);
  }
  [[nodiscard]] int ChangeDirectory(std::string_view path) override { return inner_.ChangeDirectory(path); }
  [[nodiscard]] int MakeDirectory(std::string_view path) override { return inner_.MakeDirectory(path); }
  std::optional<std::string> GetEnv(std::string_view name) override { return inner_.GetEnv(name); }
  std::string ProgramPath() override { return inner_.ProgramPath(); }
  [[nodiscard]] int Exec(std::string_view program, std::string_view commandTail,
           uint16_t& returnCode) override;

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

  Dos& inner_;
  std::vector<Fault> faults_;
  std::vector<Call> calls_;
  std::map<uint16_t, std::string> handleNames_;
  int anyNth_ = 0, anyError_ = 0, anyCalls_ = 0;
  Repeat anyRepeat_ = Once;
};

}  // namespace tq
