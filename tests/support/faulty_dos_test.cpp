/*
 * Checks the fault-injecting DOS layer against a temporary tree, first for the schedule of a fault
 * on each operation, then for name matching and for what a failed call leaves untouched. OneCall
 * makes an operation repeatable: it sends one call of it through the wrapper and sets up or undoes
 * the effect through the HostDos beneath, so the wrapper's count for that operation grows by one
 * per step. The first test alternates such steps between the faulted file and another and compares
 * the results with the schedule. The second calls the wrapper directly and reads the tree to see
 * what got through.
 */
#include "support/faulty_dos.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace tq {
namespace {

using Op = FaultyDos::Op;
constexpr int kChosen = 83;  // an error no real call gives here

// One call of an operation on a file, repeatable: what the call changed is
// put back through the wrapped layer, which the fault does not count.
class OneCall {
 public:
  OneCall(TempTree& tree, FaultyDos& faulty) : tree_(tree), faulty_(faulty) {}

  // Returns the wrapper's own result for the call. The -1 of a close whose preparatory open failed
  // equals neither 0 nor kChosen, so it shows up as a mismatch.
  int Do(Op op, const std::string& file) {
    HostDos& inner = tree_.Dos();
    uint16_t h = 0, rc = 0;
    std::size_t n = 0;
    char b = 'x';
    switch (op) {
      case Op::Open: {
        int e = faulty_.Open(file, dosmode::Read, h);
        if (e == 0) {
          EXPECT_EQ(inner.Close(h), 0);
        }
        return e;
      }
      case Op::Create: {
        int e = faulty_.Create(file, 0, h);
        if (e == 0) {
          EXPECT_EQ(inner.Close(h), 0);
        }
        return e;
      }
      // The handle is kept between calls, so reads go on from the last position: the fourth
      // one-byte read of the three-byte B.TXT is at its end and still has to return 0, with
      // nothing read.
      case Op::Read: return faulty_.Read(Handle(file), &b, 1, n);
      case Op::Write: return faulty_.Write(Handle(file), &b, 1, n);
      case Op::Commit: return faulty_.Commit(Handle(file));
      case Op::Close: {
        // Opened through the wrapper, so that it knows the handle's file.
        if (faulty_.Open(file, dosmode::Read, h) != 0) return -1;
        int e = faulty_.Close(h);
        if (e != 0) {
          EXPECT_EQ(inner.Close(h), 0);
        }
        return e;
      }
      case Op::Rename: {
        int e = faulty_.Rename(file, "MOVED.TMP");
        if (e == 0) {
          EXPECT_EQ(inner.Rename("MOVED.TMP", file), 0);
        }
        return e;
      }
      case Op::Delete: {
        int e = faulty_.Delete(file);
        if (e == 0) tree_.Write(file, "abc");
        return e;
      }
      case Op::Lock: {
        int e = faulty_.LockRegion(Handle(file), 0, 1);
        if (e == 0) {
          EXPECT_EQ(inner.UnlockRegion(Handle(file), 0, 1), 0);
        }
        return e;
      }
      case Op::Unlock: {
        // Locked beneath the wrapper, so that there is a region to release and no Lock call is
        // counted.
        EXPECT_EQ(inner.LockRegion(Handle(file), 0, 1), 0);
        int e = faulty_.UnlockRegion(Handle(file), 0, 1);
        if (e != 0) {
          EXPECT_EQ(inner.UnlockRegion(Handle(file), 0, 1), 0);
        }
        return e;
      }
      case Op::Exec: return faulty_.Exec(file, "", rc);
      case Op::CreateNew: {
        (void)inner.Delete(file);  // made new every time; missing the first time
        int e = faulty_.CreateNew(file, 0, h);
        if (e == 0) {
          EXPECT_EQ(inner.Close(h), 0);
        }
        return e;
      }
      case Op::Replace: {
        // The new file made past the wrapper, so that only the target names the call.
        EXPECT_EQ(inner.CreateNew("NEW.TMP", 0, h), 0);
        int e = faulty_.ReplaceWith(h, file);
        // After a success the handle is left alone and NEW.TMP has become the target. After a
        // failure both are still there, and NEW.TMP must go before the next round can create it as
        // a new file.
        if (e != 0) {
          EXPECT_EQ(inner.Close(h), 0);
          EXPECT_EQ(inner.Delete("NEW.TMP"), 0);
        }
        return e;
      }
      case Op::Probe: return faulty_.ProbeNewFile(file);
    }
    return -1;
  }

 private:
  // A read/write handle of the file, opened through the wrapper once.
  uint16_t Handle(const std::string& file) {
    // Opening through the wrapper tells it which file the handle stands for; without that, faults
    // on reads, writes, commits and locks could not match by name.
    auto it = handles_.find(file);
    if (it != handles_.end()) return it->second;
    uint16_t h = 0;
    EXPECT_EQ(faulty_.Open(file, dosmode::ReadWrite, h), 0) << file;
    handles_[file] = h;
    return h;
  }

  TempTree& tree_;
  FaultyDos& faulty_;
  std::map<std::string, uint16_t> handles_;
};

TEST(FaultyDos, EachOperationFailsAsAsked) {
  struct Case {
    Op op;
    const char* name;
    std::string fault, file, other;  // as the fault names it, as calls name it, another file
  };
  // Faults are in lower case and calls in upper case, so every row also tests matching without
  // case. Names match by their end, and RC2.EXE does not end in RC.EXE.
  const std::vector<Case> cases = {
      {Op::Open, "open", "a.txt", "A.TXT", "B.TXT"},
      {Op::Create, "create", "a.txt", "A.TXT", "B.TXT"},
      {Op::Read, "read", "a.txt", "A.TXT", "B.TXT"},
      {Op::Write, "write", "a.txt", "A.TXT", "B.TXT"},
      {Op::Close, "close", "a.txt", "A.TXT", "B.TXT"},
      {Op::Commit, "commit", "a.txt", "A.TXT", "B.TXT"},
      {Op::Rename, "rename", "a.txt", "A.TXT", "B.TXT"},
      {Op::Delete, "delete", "a.txt", "A.TXT", "B.TXT"},
      {Op::Lock, "lock", "a.txt", "A.TXT", "B.TXT"},
      {Op::Unlock, "unlock", "a.txt", "A.TXT", "B.TXT"},
      {Op::Exec, "exec", "rc.exe", "RC.EXE", "RC2.EXE"},
      {Op::CreateNew, "create new", "a.txt", "A.TXT", "B.TXT"},
      {Op::Replace, "replace", "a.txt", "A.TXT", "B.TXT"},
      {Op::Probe, "probe", "n.txt", "N.TXT", "M.TXT"},  // free names
  };
  for (const Case& c : cases) {
    for (FaultyDos::Repeat repeat : {FaultyDos::Once, FaultyDos::FromThenOn}) {
      SCOPED_TRACE(std::string(c.name) + (repeat == FaultyDos::Once ? " once" : " from then on"));
      TempTree tree;
      tree.Write("A.TXT", "abc");
      tree.Write("B.TXT", "abc");
      tree.Write("RC.EXE", "#!/bin/sh\nexit 0\n", 0755);
      tree.Write("RC2.EXE", "#!/bin/sh\nexit 0\n", 0755);
      FaultyDos faulty(tree.Dos());
      faulty.Fail(c.op, c.fault, 2, kChosen, repeat);
      OneCall call(tree, faulty);
      std::vector<int> got, other;
      // The files alternate to show that each has its own count: in the order A, B, A, B, a count
      // shared by both would make the fault for call 2 fall on B's first call.
      for (int i = 0; i < 4; ++i) {
        got.push_back(call.Do(c.op, c.file));
        other.push_back(call.Do(c.op, c.other));
      }
      const std::vector<int> want = repeat == FaultyDos::Once
                                        ? std::vector<int>{0, kChosen, 0, 0}
                                        : std::vector<int>{0, kChosen, kChosen, kChosen};
      EXPECT_EQ(got, want);
      EXPECT_EQ(other, (std::vector<int>{0, 0, 0, 0}));
      // Failed calls count too: 4 on the file, and 8 when the empty name takes in both files.
      EXPECT_EQ(faulty.Calls(c.op, c.file), 4);
      EXPECT_EQ(faulty.Calls(c.op), 8);
    }
  }
}

TEST(FaultyDos, AFailedCallDoesNotReachTheWrappedLayer) {
  TempTree tree;
  tree.Write("DATA/A.TXT", "abc");
  FaultyDos faulty(tree.Dos());
  // Matched by the end of the name, without regard to case.
  faulty.Fail(Op::Write, "data\\a.txt", 1, doserr::WriteFault, FaultyDos::FromThenOn);
  faulty.Fail(Op::Rename, "A.TXT", 1, doserr::AccessDenied);
  faulty.Fail(Op::Delete, "A.TXT", 1, doserr::AccessDenied);
  uint16_t h = 0;
  ASSERT_EQ(faulty.Open("C:/Data/A.txt", dosmode::ReadWrite, h), 0);
  // Starts at 9 so that the 0 expected after the failed write proves the wrapper sets it.
  std::size_t n = 9;
  EXPECT_EQ(faulty.Write(h, "xyz", 3, n), doserr::WriteFault);
  EXPECT_EQ(n, 0u);
  char buf[3];
  // The failed write did not move the file position, so this read starts at byte 0 and gets all
  // three bytes.
  EXPECT_EQ(faulty.Read(h, buf, 3, n), 0);  // other operations go through
  EXPECT_EQ(std::string(buf, n), "abc");
  EXPECT_EQ(faulty.Close(h), 0);
  EXPECT_EQ(faulty.Rename("OTHER.TXT", "DATA\\A.TXT"), doserr::AccessDenied);  // the new name counts too
  EXPECT_EQ(faulty.Delete("DATA\\A.TXT"), doserr::AccessDenied);
  EXPECT_EQ(tree.Read("DATA/A.TXT"), "abc");
  EXPECT_EQ(faulty.Delete("DATA\\A.TXT"), 0);  // once only
  EXPECT_FALSE(tree.Exists("DATA/A.TXT"));
}

}  // namespace
}  // namespace tq
