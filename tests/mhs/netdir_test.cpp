/*
 * Exercises access to NETDIR.TAB as 128-byte records that are read, rewritten in place, appended
 * and sought through one open file. The open flag, handles, access mode and record number are
 * globals, so a test has to close the file before opening it again. Mixed operations are compared
 * with a plain in-memory model, and the lock tests ask from another process whether MHS.LCK is
 * free. Where the program is expected to end, the body runs inside RunToEnd and the exit chain
 * then has to close the file.
 */
#include "mhs/netdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mhs_fixture.h"
#include "support/faulty_dos.h"
#include "support/netdir_tab.h"

namespace tq {
namespace {

using netdir_tab::Bytes;
using netdir_tab::HostRec;
using netdir_tab::Rec;
using netdir_tab::UserRec;
using testing_mhs::LockHolder;
using testing_mhs::MhsTest;
using testing_mhs::OtherProcessCanLock;

class NetdirTest : public MhsTest {};
class LocalNetdirTest : public MhsTest {
 protected:
  // False selects the local setup, in which an open for update takes no lock.
  LocalNetdirTest() : MhsTest(false) {}
};

TEST_F(NetdirTest, ReadsWholeRecordsAndMarksTheEnd) {
  // Two records and a partial third: the partial one reads as the end
  // marker, and so does every read after it.
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1"), UserRec("ANN")}) + std::string(60, 'x'));
  ASSERT_TRUE(OpenNetdirForReading());
  NetdirRecord r{};
  ReadNetdirRecord(r);
  EXPECT_EQ(r[0], 1);
  ReadNetdirRecord(r);
  EXPECT_EQ(r[0], 2);
  EXPECT_EQ(r[1], 'A');
  ReadNetdirRecord(r);
  EXPECT_EQ(r[0], 0xFF);
  ReadNetdirRecord(r);
  EXPECT_EQ(r[0], 0xFF);
  // Reads that give the end marker count too: two whole records, the partial one and one more read
  // make 4.
  EXPECT_EQ(NetdirRecordNo, 4);
  CloseNetdir();
  EXPECT_FALSE(NetdirIsOpen);
  EXPECT_EQ(NetdirHandle, 0);
}

TEST_F(NetdirTest, EmptyFileGivesTheEndMarkerAtOnce) {
  WriteNetdir("");
  ASSERT_TRUE(OpenNetdirForReading());
  NetdirRecord r{};
  ReadNetdirRecord(r);
  EXPECT_EQ(r[0], 0xFF);
  // The number moves on even at the end, which is what lets a backspace return to the end for an
  // append.
  EXPECT_EQ(NetdirRecordNo, 1);
  CloseNetdir();
}

TEST_F(NetdirTest, BackspaceRewritesInPlaceAndAfterTheEndAppends) {
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1"), UserRec("ANN")}));
  ASSERT_TRUE(OpenNetdirForUpdate());
  BackspaceNetdir();  // directly after the open: stays at 0
  EXPECT_EQ(NetdirRecordNo, 0);
  NetdirRecord r{};
  ReadNetdirRecord(r);
  ReadNetdirRecord(r);
  r[10] = 'Z';
  // Two reads left the number at 2; stepping back to 1 puts the write at byte 128, over ANN's
  // record instead of after it.
  BackspaceNetdir();
  WriteNetdirRecord(r);
  ReadNetdirRecord(r);
  ASSERT_EQ(r[0], 0xFF);
  // The end-marker read raised the number from 2 to 3. Stepping back gives 2, byte 256, which is
  // the end of the file, so the next write appends.
  BackspaceNetdir();
  EXPECT_EQ(NetdirRecordNo, 2);
  Rec extra = UserRec("BEN");
  WriteNetdirRecord(extra);
  CloseNetdir();
  Rec ann = UserRec("ANN");
  ann[10] = 'Z';
  EXPECT_EQ(ReadNetdir(), Bytes({HostRec("ADMIN", "HOST1"), ann, UserRec("BEN")}));
}

// What record operations give on a file read and written 128 bytes at a
// time, straight on the bytes: the reference for the blocks read ahead.
struct PlainRecordFile {
  std::string bytes;
  // Kept apart from recordNo because a partial read moves it by less than 128. With one record and
  // a 60-byte tail, two reads leave position 188 and recordNo 2; Backspace then works from the
  // number and returns to 128.
  int64_t position = 0;
  int32_t recordNo = 0;
  void Read(NetdirRecord& r) {
    // At or past the end this is 0. Bytes of r beyond the n copied keep their old contents, and
    // since whole records are compared, the module has to leave them alone as well.
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(bytes.size()) - position, 0, 128);
    std::copy_n(bytes.begin() + position, n, r.begin());
    position += n;
    if (n != 128) r[0] = 0xFF;
    ++recordNo;
  }
  void Write(const NetdirRecord& r) {
    // A write past the end fills the gap with zeros: with one record and a seek to 3, bytes 128 to
    // 383 become zero and the file grows to 512.
    if (position > static_cast<int64_t>(bytes.size())) bytes.resize(static_cast<std::size_t>(position), '\0');
    // Replaces only what is there and inserts the rest: over a 60-byte tail, 60 bytes give way to
    // 128.
    bytes.replace(static_cast<std::size_t>(position), std::min<std::size_t>(128, bytes.size() - position),
                  reinterpret_cast<const char*>(r.data()), 128);
    position += 128;
    ++recordNo;
  }
  void Backspace() {
    recordNo = recordNo >= 1 ? recordNo - 1 : 0;
    position = int64_t{recordNo} * 128;
  }
  void Seek(int32_t n) {
    recordNo = n;
    position = int64_t{n} * 128;
  }
};

TEST_F(NetdirTest, RecordsReadAheadInBlocksAreTheRecordsReadOneByOne) {
  // Files around the size of a block and beyond, with and without a
  // partial last record, under a fixed mixture of reads, rewrites in place,
  // writes after the end and seeks: every record read, the record number
  // and the file at the end are those of record-by-record access.
  for (int records : {0, 1, 255, 256, 257, 700}) {
    for (int tail : {0, 60}) {
      SCOPED_TRACE(std::to_string(records) + " records and " + std::to_string(tail) + " bytes");
      PlainRecordFile plain;
      for (int i = 0; i < records; ++i) {
        Rec r = UserRec("U" + std::to_string(i));
        plain.bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
      }
      plain.bytes += std::string(static_cast<std::size_t>(tail), 'x');
      WriteNetdir(plain.bytes);
      ASSERT_TRUE(OpenNetdirForUpdate());
      // A fixed seed repeats the same steps on every run, so a failing step number can be
      // reproduced.
      uint32_t seed = 12345;
      auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The high bits are used because the low bits of such a generator repeat after short
        // cycles.
        return (seed >> 16) % n;
      };
      NetdirRecord got{}, want{};
      for (int step = 0; step < 3000; ++step) {
        const uint32_t op = next(20);
        // Of the 20 values, 0 to 12 read, 13 to 15 step back and rewrite, 16 writes where the file
        // stands, and 17 to 19 seek.
        if (op < 13) {
          ReadNetdirRecord(got);
          plain.Read(want);
          ASSERT_EQ(got, want) << "read at step " << step;
        } else if (op < 17) {
          // Marks the record with the low byte of the step, so a write that lands in the wrong
          // place shows in a later read or in the final file.
          want[20] = static_cast<uint8_t>(step);
          got = want;
          if (op < 16) {
            BackspaceNetdir();
            plain.Backspace();
          }
          WriteNetdirRecord(got);
          plain.Write(want);
        } else {
          // Targets run from 0 to records + 2, so some seeks go beyond the end and later writes
          // have to fill a gap.
          const int32_t to = static_cast<int32_t>(next(static_cast<uint32_t>(records + 3)));
          SeekNetdirRecord(to);
          plain.Seek(to);
        }
        ASSERT_EQ(NetdirRecordNo, plain.recordNo) << "at step " << step;
      }
      CloseNetdir();
      EXPECT_EQ(ReadNetdir(), plain.bytes);
    }
  }
}

TEST_F(NetdirTest, ARecordPositionDosCannotAddressEndsTheProgramAndIsNeverCut) {
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1"), UserRec("ALEE")}));
  const std::string before = ReadNetdir();
  // Record 2^25 starts at 4 GiB: cut to 32 bits it would be record 0.
  for (int32_t record : {int32_t(1) << 25, INT32_MAX}) {
    SCOPED_TRACE(record);
    // The round before ended the program and ran its exit chain, so both are set up afresh before
    // the next open.
    ResetProgramEnd();
    StartNetdirModule();
    ASSERT_TRUE(OpenNetdirForUpdate());
    auto end = RunToEnd([record] {
      // INT32_MAX * 128 cut to 32 bits would be 4 GiB less 128 bytes, so this row does not wrap to
      // the start as the other does.
      SeekNetdirRecord(record);
      WriteNetdirRecord(UserRec("WRONG"));
    });
    ASSERT_TRUE(end.ended);
    EXPECT_NE(Screen().find("***** Could not seek file position!"), std::string::npos);
    RunExitChain();
    EXPECT_EQ(ReadNetdir(), before);
  }
}

TEST_F(NetdirTest, UpdateHoldsTheLockOnANetworkFileUntilClosed) {
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1")}));
  // Shows the lock is free beforehand, so the refusal below can only come from the open.
  ASSERT_TRUE(OtherProcessCanLock(LockHostPath()));
  ASSERT_TRUE(OpenNetdirForUpdate());
  EXPECT_NE(LockHandle, 0);
  EXPECT_FALSE(OtherProcessCanLock(LockHostPath()));
  CloseNetdir();
  EXPECT_EQ(LockHandle, 0);
  EXPECT_TRUE(OtherProcessCanLock(LockHostPath()));
  // Reading takes no lock.
  ASSERT_TRUE(OpenNetdirForReading());
  EXPECT_TRUE(OtherProcessCanLock(LockHostPath()));
  CloseNetdir();
}

TEST_F(NetdirTest, LockHeldByAnotherProcessRefusesTheUpdate) {
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1")}));
  LockHolder mhs(LockHostPath());
  ASSERT_TRUE(mhs.Held());
  EXPECT_FALSE(OpenNetdirForUpdate());
  EXPECT_FALSE(NetdirIsOpen);
  EXPECT_EQ(LockHandle, 0);
  // MHS.LCK and NETDIR.TAB are closed again: DOS lets them be deleted.
  EXPECT_EQ(Sys().dos->Delete("FS2\\SYS:MHS\\MAIL\\PUBLIC\\NETDIR.TAB"), 0);
  EXPECT_EQ(Sys().dos->Delete("FS2\\SYS:MHS\\MAIL\\PUBLIC\\MHS.LCK"), 0);
}

TEST_F(NetdirTest, MissingFilesRefuseTheUpdateAndLeaveNoLock) {
  // NETDIR.TAB missing: the lock taken first is given back.
  EXPECT_FALSE(OpenNetdirForUpdate());
  EXPECT_EQ(LockHandle, 0);
  EXPECT_TRUE(OtherProcessCanLock(LockHostPath()));
  // MHS.LCK missing: the update cannot be serialised with MHS.
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1")}));
  ASSERT_EQ(Sys().dos->Delete("FS2\\SYS:MHS\\MAIL\\PUBLIC\\MHS.LCK"), 0);
  EXPECT_FALSE(OpenNetdirForUpdate());
  EXPECT_FALSE(NetdirIsOpen);
}

TEST_F(LocalNetdirTest, LocalFileIsUpdatedWithoutALock) {
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1")}));
  // Another process holds MHS.LCK throughout, so the open succeeds only if it does not ask for the
  // lock.
  LockHolder other(LockHostPath());
  ASSERT_TRUE(other.Held());
  ASSERT_TRUE(OpenNetdirForUpdate());
  // 2 is the DOS open mode for reading and writing, with no sharing bits set.
  EXPECT_EQ(NetdirAccess, 2);
  CloseNetdir();
}

TEST_F(NetdirTest, MisuseEndsTheProgramAndTheHookClosesTheFile) {
  // The last three bodies open the file before the misuse, so they end with it open, and the very
  // last also with the lock held; the exit chain has to clear both.
  const struct {
    const char* message;
    std::function<void()> body;
  } cases[] = {
      {"Attempt to read unopened NETDIR.TAB", [] { NetdirRecord r{}; ReadNetdirRecord(r); }},
      {"Attempt to write to unopened NETDIR.TAB", [] { WriteNetdirRecord(NetdirRecord{}); }},
      {"Attempt to backspace unopened NETDIR.TAB file", [] { BackspaceNetdir(); }},
      {"Attempt to close unopened NETDIR.TAB", [] { CloseNetdir(); }},
      {"Attempt to write to NETDIR.TAB without write access",
       [] { ASSERT_TRUE(OpenNetdirForReading()); WriteNetdirRecord(NetdirRecord{}); }},
      {"Attempt to open NETDIR.TAB while already open",
       [] { ASSERT_TRUE(OpenNetdirForReading()); OpenNetdirForUpdate(); }},
      {"Attempt to open NETDIR.TAB while already open",
       [] { ASSERT_TRUE(OpenNetdirForUpdate()); OpenNetdirForReading(); }},
  };
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1")}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ResetProgramEnd();
    StartNetdirModule();
    auto end = RunToEnd(c.body);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.exit.exitCode, 1);
    EXPECT_NE(Screen().find(std::string("***** ") + c.message), std::string::npos);
    RunExitChain();
    EXPECT_FALSE(NetdirIsOpen);
    EXPECT_EQ(LockHandle, 0);
    EXPECT_TRUE(OtherProcessCanLock(LockHostPath()));
  }
}

// A full disk: a write puts only the first half of what it is given, and
// reports no error.
class HalfWrites : public FaultyDos {
 public:
  using FaultyDos::FaultyDos;
  int Write(uint16_t handle, const void* buffer, std::size_t count, std::size_t& done) override {
    // For a 128-byte record, done comes back as 64 with the underlying call's own result, so the
    // short write shows only when done is compared with the count.
    return FaultyDos::Write(handle, buffer, count / 2, done);
  }
};

TEST_F(NetdirTest, ARecordWrittenInPartEndsTheProgram) {
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1"), UserRec("ANN")}));
  // Must be built before ScopedDos swaps it in, since it wraps the DOS in use at this moment.
  HalfWrites half(*Sys().dos);
  ScopedDos use(half);
  auto end = RunToEnd([] {
    ASSERT_TRUE(OpenNetdirForUpdate());
    NetdirRecord r{};
    // Moves past the host record, so the write that is cut short falls on ANN's.
    ReadNetdirRecord(r);
    WriteNetdirRecord(UserRec("BOB"));
  });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.exitCode, 1);
  EXPECT_NE(Screen().find("***** Unable to write full NETDIR.TAB record!"), std::string::npos);
  RunExitChain();
  EXPECT_FALSE(NetdirIsOpen);
  EXPECT_TRUE(OtherProcessCanLock(LockHostPath()));
}

}  // namespace
}  // namespace tq
