#include "mhs/netdir.h"

#include <gtest/gtest.h>

#include "mhs_fixture.h"

namespace tq {
namespace {

using testing_mhs::Bytes;
using testing_mhs::HostRec;
using testing_mhs::LockHolder;
using testing_mhs::MhsTest;
using testing_mhs::OtherProcessCanLock;
using testing_mhs::Rec;
using testing_mhs::RunToEnd;
using testing_mhs::UserRec;

class NetdirTest : public MhsTest {};
class LocalNetdirTest : public MhsTest {
 protected:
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
  BackspaceNetdir();
  WriteNetdirRecord(r);
  ReadNetdirRecord(r);
  ASSERT_EQ(r[0], 0xFF);
  BackspaceNetdir();
  EXPECT_EQ(NetdirRecordNo, 2);
  Rec extra = UserRec("BEN");
  WriteNetdirRecord(extra);
  CloseNetdir();
  Rec ann = UserRec("ANN");
  ann[10] = 'Z';
  EXPECT_EQ(ReadNetdir(), Bytes({HostRec("ADMIN", "HOST1"), ann, UserRec("BEN")}));
}

TEST_F(NetdirTest, UpdateHoldsTheLockOnANetworkFileUntilClosed) {
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1")}));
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
  LockHolder other(LockHostPath());
  ASSERT_TRUE(other.Held());
  ASSERT_TRUE(OpenNetdirForUpdate());
  EXPECT_EQ(NetdirAccess, 2);
  CloseNetdir();
}

TEST_F(NetdirTest, MisuseEndsTheProgramAndTheHookClosesTheFile) {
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

}  // namespace
}  // namespace tq
