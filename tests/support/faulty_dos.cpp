// The fault-injecting DOS layer of the tests: which call fails, and passing
// every other call through.
#include "support/faulty_dos.h"

#include <algorithm>

#include "core/ascii.h"

namespace tq {

namespace {

// Names given to Fail and Calls and names in calls all pass through here, so f:/tq/a.dat and
// F:\TQ\A.DAT compare equal.
std::string Canonical(std::string_view name) {
  std::string s = AsciiUpper(name);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// The file of a fault against a name a call gives: the whole name or its
// end after a "\" or ":".
bool Matches(const std::string& file, const std::string& name) {
  // An empty file matches every name, including the empty one of an unknown handle.
  if (file.empty() || name == file) return true;
  if (name.size() <= file.size() || name.compare(name.size() - file.size(), file.size(), file) != 0)
    return false;
  // The size check above leaves at least one character before the ending. A.DAT thus matches
  // F:\TQ\A.DAT and F:A.DAT, but not F:\TQ\BA.DAT.
  char before = name[name.size() - file.size() - 1];
  return before == '\\' || before == ':';
}

}  // namespace

// Each fault keeps its own count of matching calls, so nth counts from the moment the fault is
// added, not from the first call of the run.
void FaultyDos::Fail(Op op, std::string_view file, int nth, int error, Repeat repeat) {
  faults_.push_back(Fault{op, Canonical(file), nth, error, repeat});
}

// Counts the calls that reached Check, whether or not a fault then failed them. Calls failed by
// Count return earlier and are missing here. A Rename with both names matching counts once.
int FaultyDos::Calls(Op op, std::string_view file) const {
  std::string f = Canonical(file);
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) {
    return c.op == op && std::any_of(c.names.begin(), c.names.end(),
                                     [&](const std::string& n) { return Matches(f, n); });
  }));
}

int FaultyDos::Check(Op op, std::initializer_list<std::string_view> names) {
  std::vector<std::string> canon;
  // Copied into strings because the calls by handle pass views of temporaries from NameOf, which
  // do not outlive the call.
  for (std::string_view n : names) canon.push_back(Canonical(n));
  calls_.push_back(Call{op, canon});
  int error = 0;
  for (Fault& f : faults_) {
    if (f.op != op) continue;
    bool hit = std::any_of(canon.begin(), canon.end(),
                           [&](const std::string& n) { return Matches(f.file, n); });
    if (!hit) continue;
    // Every matching fault counts the call, even when an earlier one has already supplied the
    // error; the first added wins. With nth 2, Once fails the second match alone, otherwise the
    // second and all later ones fail.
    ++f.calls;
    bool fails = f.repeat == Once ? f.calls == f.nth : f.calls >= f.nth;
    if (fails && error == 0) error = f.error;
  }
  return error;
}

// Numbers all calls from 1 in a single sequence, whatever their kind or file, and fails by that
// number. With failCall_ 3, calls 1 and 2 pass, 3 fails, and later ones fail too unless
// failRepeat_ is Once; 0 turns this off. hitCall_ keeps the first number that failed.
int FaultyDos::Count(std::string_view what, std::string_view name) {
  // The observer runs before the outcome is decided, so it also sees calls that are about to fail.
  if (observer_) observer_(what, name);
  counted_.push_back(std::string(what) + " " + std::string(name));
  const int n = static_cast<int>(counted_.size());
  if (failCall_ == 0 || n < failCall_ || (n > failCall_ && failRepeat_ == Once)) return 0;
  if (hitCall_ == 0) hitCall_ = n;
  // A set error goes before the defaults by kind of call below.
  if (failCallError_ != 0) return failCallError_;
  if (what == "Read") return doserr::ReadFault;
  if (what == "Write") return doserr::WriteFault;
  return doserr::AccessDenied;
}

// Takes the numbers Count gives, from 1; a number outside the list yields an empty string.
std::string FaultyDos::CallText(int i) const {
  return i >= 1 && i <= static_cast<int>(counted_.size()) ? counted_[static_cast<std::size_t>(i - 1)] : std::string();
}

// A handle that was not opened through this layer has an empty name, which only faults without a
// file match.
std::string FaultyDos::NameOf(uint16_t handle) const {
  auto it = handleNames_.find(handle);
  return it == handleNames_.end() ? std::string() : it->second;
}

int FaultyDos::Open(std::string_view name, uint8_t mode, uint16_t& handle) {
  // Count comes before Check and both before the real call, here and in the other wrappers, so an
  // injected failure leaves the inner layer untouched.
  if (int e = Count("Open", name)) return e;
  if (int e = Check(Op::Open, {name})) return e;
  int e = inner_.Open(name, mode, handle);
  // Later calls carry only the handle, so its name is kept here for matching faults, and only once
  // the open has succeeded.
  if (e == 0) handleNames_[handle] = std::string(name);
  return e;
}

int FaultyDos::Create(std::string_view name, uint8_t attr, uint16_t& handle) {
  if (int e = Count("Create", name)) return e;
  if (int e = Check(Op::Create, {name})) return e;
  int e = inner_.Create(name, attr, handle);
  if (e == 0) handleNames_[handle] = std::string(name);
  return e;
}

int FaultyDos::Close(uint16_t handle) {
  if (int e = Count("Close", NameOf(handle))) return e;
  if (int e = Check(Op::Close, {NameOf(handle)})) return e;
  int e = inner_.Close(handle);
  // After a failed close the name stays, so a second attempt still matches faults on that file.
  if (e == 0) handleNames_.erase(handle);
  return e;
}

int FaultyDos::Read(uint16_t handle, void* buffer, std::size_t count, std::size_t& done) {
  // Cleared first, so that an injected failure reports no bytes instead of the caller's old value.
  done = 0;
  if (int e = Count("Read", NameOf(handle))) return e;
  if (int e = Check(Op::Read, {NameOf(handle)})) return e;
  return inner_.Read(handle, buffer, count, done);
}

int FaultyDos::Write(uint16_t handle, const void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  if (int e = Count("Write", NameOf(handle))) return e;
  if (int e = Check(Op::Write, {NameOf(handle)})) return e;
  return inner_.Write(handle, buffer, count, done);
}

int FaultyDos::Commit(uint16_t handle) {
  if (int e = Count("Commit", NameOf(handle))) return e;
  if (int e = Check(Op::Commit, {NameOf(handle)})) return e;
  return inner_.Commit(handle);
}

int FaultyDos::LockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  if (int e = Count("LockRegion", NameOf(handle))) return e;
  if (int e = Check(Op::Lock, {NameOf(handle)})) return e;
  return inner_.LockRegion(handle, offset, length);
}

int FaultyDos::UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  if (int e = Count("UnlockRegion", NameOf(handle))) return e;
  if (int e = Check(Op::Unlock, {NameOf(handle)})) return e;
  return inner_.UnlockRegion(handle, offset, length);
}

int FaultyDos::Delete(std::string_view name) {
  if (int e = Count("Delete", name)) return e;
  if (int e = Check(Op::Delete, {name})) return e;
  return inner_.Delete(name);
}

int FaultyDos::Rename(std::string_view oldName, std::string_view newName) {
  // The log gets one text for both names, while Check gets them apart, so a fault on either the
  // old or the new name hits.
  if (int e = Count("Rename", std::string(oldName) + " -> " + std::string(newName))) return e;
  if (int e = Check(Op::Rename, {oldName, newName})) return e;
  return inner_.Rename(oldName, newName);
}

int FaultyDos::CreateNew(std::string_view name, uint8_t attr, uint16_t& handle) {
  if (int e = Count("CreateNew", name)) return e;
  if (int e = Check(Op::CreateNew, {name})) return e;
  int e = inner_.CreateNew(name, attr, handle);
  if (e == 0) handleNames_[handle] = std::string(name);
  return e;
}

int FaultyDos::ReplaceWith(uint16_t handle, std::string_view target) {
  if (int e = Count("ReplaceWith", NameOf(handle) + " -> " + std::string(target))) return e;
  if (int e = Check(Op::Replace, {NameOf(handle), target})) return e;
  int e = inner_.ReplaceWith(handle, target);
  // Success ends the handle's use under its old name, so the name is dropped as in Close; after a
  // failure it stays.
  if (e == 0) handleNames_.erase(handle);
  return e;
}

int FaultyDos::ProbeNewFile(std::string_view name) {
  if (int e = Count("ProbeNewFile", name)) return e;
  if (int e = Check(Op::Probe, {name})) return e;
  return inner_.ProbeNewFile(name);
}

int FaultyDos::Exec(std::string_view program, std::string_view commandTail,
                    uint16_t& returnCode) {
  // Only the program is logged and matched, not the command tail. An injected failure leaves
  // returnCode as the caller set it.
  if (int e = Count("Exec", program)) return e;
  if (int e = Check(Op::Exec, {program})) return e;
  return inner_.Exec(program, commandTail, returnCode);
}

}  // namespace tq
