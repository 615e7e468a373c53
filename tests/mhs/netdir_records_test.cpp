#include "mhs/netdir_records.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mhs_fixture.h"
#include "support/faulty_dos.h"
#include "support/netdir_tab.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

using netdir_tab::Bytes;
using netdir_tab::HostRec;
using netdir_tab::Put;
using netdir_tab::Rec;
using netdir_tab::RecordAt;
using netdir_tab::UserRec;
using testing_mhs::MhsTest;

class NetdirRecordsTest : public MhsTest {
 protected:
  // Runs the updates as the save does, one per entry in table order.
  void Update(const std::vector<std::pair<std::string, std::string>>& entries) {
    ASSERT_TRUE(OpenNetdirForUpdate());
    for (const auto& [shortName, fullName] : entries) UpdateUserRecord(shortName, fullName);
    CloseNetdir();
  }
};

TEST_F(NetdirRecordsTest, HostInfoFromTheSetupRecordAndTheAdministrator) {
  Rec host = HostRec("admin", "host1");
  WriteNetdir(Bytes({host, UserRec("ANN", "", {}, "X"), UserRec("ADMIN", "", {}, "v1"),
                     UserRec("ADMIN", "", {}, "v2")}));
  LoadMhsHostInfo();
  EXPECT_EQ(MhsHostName.str(), "HOST1");
  EXPECT_EQ(MhsAdminValue.str(), "V2");  // the later record wins
  EXPECT_FALSE(NetdirIsOpen);

  // Eight bytes without a NUL are taken exactly as stored.
  ResetNetdirRecords();
  Put(host, 118, "Host1234");
  WriteNetdir(Bytes({host, UserRec("ADMIN", "", {}, "abcdefgh")}));
  LoadMhsHostInfo();
  EXPECT_EQ(MhsHostName.str(), "Host1234");
  EXPECT_EQ(MhsAdminValue.str(), "abcdefgh");
}

TEST_F(NetdirRecordsTest, NoNetdirAtStartUpLeavesTheValuesEmpty) {
  LoadMhsHostInfo();
  EXPECT_EQ(MhsHostName.str(), "");
  EXPECT_EQ(MhsAdminValue.str(), "");
  EXPECT_FALSE(NetdirIsOpen);
}

// NETDIR.TAB that a replacement of MHS's left as NETDIR.$$~ is put back
// at start-up, but only under MHS's lock: while MHS holds it, the program
// does not touch MHS's files.
TEST_F(NetdirRecordsTest, ANetdirLeftAsItsOldNameIsPutBackOnlyUnderMhsLock) {
  const std::string kept = MhsHost("MAIL/PUBLIC/NETDIR.$$~");
  net_.Tree().Write(kept, Bytes({HostRec("ADMIN", "HOST1"), UserRec("ADMIN", "", {}, "v")}));
  {
    testing_mhs::LockHolder mhs(LockHostPath());
    ASSERT_TRUE(mhs.Held());
    LoadMhsHostInfo();
    EXPECT_EQ(MhsHostName.str(), "");
    EXPECT_TRUE(net_.Tree().Exists(kept));
    EXPECT_FALSE(net_.Tree().Exists(MhsHost("MAIL/PUBLIC/NETDIR.TAB")));
  }
  LoadMhsHostInfo();
  EXPECT_EQ(MhsHostName.str(), "HOST1");
  EXPECT_EQ(MhsAdminValue.str(), "V");
  EXPECT_FALSE(net_.Tree().Exists(kept));
  EXPECT_FALSE(NetdirIsOpen);
  EXPECT_TRUE(testing_mhs::OtherProcessCanLock(LockHostPath()));
}

TEST_F(NetdirRecordsTest, BrokenDirectoriesEndTheProgram) {
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"", "No host setup record in NETDIR.TAB"},
      {std::string(100, '\2'), "No host setup record in NETDIR.TAB"},
      {Bytes({HostRec("ADMIN", "HOST1"), UserRec("ANN")}),
       "Could not find MHS administrative user in NETDIR.TAB"},
      // A kind other than 2 does not count as the administrator's record.
      {Bytes({HostRec("ADMIN", "HOST1"), [] { Rec r = UserRec("ADMIN"); r[0] = 3; return r; }()}),
       "Could not find MHS administrative user in NETDIR.TAB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ResetProgramEnd();
    StartNetdirModule();
    WriteNetdir(c.bytes);
    auto end = RunToEnd([] { LoadMhsHostInfo(); });
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.exit.exitCode, 1);
    EXPECT_NE(Screen().find(std::string("***** ") + c.message), std::string::npos);
    RunExitChain();
    EXPECT_FALSE(NetdirIsOpen);
  }
}

using Slots = std::vector<std::string>;
// ANN's user record with the five application slots (nine bytes each from
// byte 46) holding SLOTS.
Rec SlotsRec(const Slots& slots) {
  Rec r = UserRec("ANN");
  for (std::size_t k = 0; k < 5; ++k) Put(r, 46 + 9 * k, slots[k]);
  return r;
}

TEST(PromoteTqApplication, SlotRules) {
  const struct {
    Slots before, after;
  } cases[] = {
      {{"MHS", "", "", "", ""}, {"TQ", "MHS", "", "", ""}},
      {{"MHS", "X", "TQ", "", ""}, {"TQ", "MHS", "X", "", ""}},
      {{"", "", "", "", ""}, {"TQ", "", "", "", ""}},
      {{"", "X", "", "", ""}, {"TQ", "", "X", "", ""}},
      {{"FAX", "", "tq", "", ""}, {"FAX", "TQ", "", "", ""}},
      {{"FAX", "A", "B", "C", "D"}, {"FAX", "A", "B", "C", "D"}},
      {{"MHS", "a", "b", "c", "d"}, {"MHS", "A", "B", "C", "D"}},
      {{"tq", "mhs", "", "", ""}, {"tq", "mhs", "", "", ""}},
      {{"MHS", "TQ", "x", "TQ", ""}, {"TQ", "MHS", "", "X", ""}},
  };
  for (const auto& c : cases) {
    Rec r = SlotsRec(c.before);
    r[127] = 0x5A;  // bytes outside the slots are carried
    Rec want = SlotsRec(c.after);
    want[127] = 0x5A;
    PromoteTqApplication(r);
    EXPECT_EQ(r, want) << c.before[0] << "," << c.before[1] << "," << c.before[2];
  }
}

TEST(PromoteTqApplication, ASlotWithoutItsNulIsItsNineBytes) {
  // Nine characters fill a slot: read as those nine, never running on into
  // the next slot, and stored back whole in the nine bytes of the slot they
  // go to, without a NUL and without passing the slot area.
  const struct {
    Slots before, after;
  } cases[] = {
      {{"MHS", "ABCDEFGHI", "", "", ""}, {"TQ", "MHS", "ABCDEFGHI", "", ""}},
      {{"MHS", "ABCDEFGHI", "X", "", ""}, {"TQ", "MHS", "ABCDEFGHI", "X", ""}},
      {{"MHS", "ABCDEFGHI", "TQ", "Y", ""}, {"TQ", "MHS", "ABCDEFGHI", "Y", ""}},
      {{"FAX", "abcdefghi", "X", "", ""}, {"FAX", "ABCDEFGHI", "X", "TQ", ""}},
      {{"MHS", "A", "B", "C", "defghijkl"}, {"MHS", "A", "B", "C", "DEFGHIJKL"}},
  };
  for (const auto& c : cases) {
    Rec r = SlotsRec(c.before);
    Put(r, 91, "keep");  // the byte after the slot area
    Rec want = SlotsRec(c.after);
    Put(want, 91, "keep");
    PromoteTqApplication(r);
    EXPECT_EQ(r, want) << c.before[1] << "," << c.before[2] << "," << c.before[4];
  }
}

TEST(FieldMatchesName, NameMustEndWhereTheStoredNameEnds) {
  Rec bob = UserRec("bob"), bobby = UserRec("bobby"), empty = UserRec("");
  auto field = [](const Rec& r) { return std::span<const uint8_t>(r).subspan(1); };
  EXPECT_TRUE(FieldMatchesName(field(bob), "BOB"));
  EXPECT_FALSE(FieldMatchesName(field(bobby), "BOB"));
  EXPECT_FALSE(FieldMatchesName(field(bob), "BOBBY"));
  EXPECT_TRUE(FieldMatchesName(field(empty), ""));
  EXPECT_FALSE(FieldMatchesName(field(bob), ""));
}

TEST_F(NetdirRecordsTest, EditsEachUsersRecordInPlace) {
  Rec other = UserRec("ANN");
  other[0] = 5;  // another kind with a matching name is read past
  Rec ann = UserRec("ann", "", {"MHS"});
  Rec ben = UserRec("BEN", "Benjamin B.", {"FAX", "", "TQ"});
  Rec carl = UserRec("CARL");
  Put(carl, 35, "V");
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1"), other, ann, ben, carl}));
  Update({{"ANN", "Ann Lee"}, {"BEN", "Ben Box"},
          {"CARL", "Carl Constantine Cornelius Carlsson"}});
  Rec wantCarl = UserRec("CARL", "Carl Constantine Corneliu", {"TQ"});  // cut at 25 bytes
  Put(wantCarl, 35, "V");
  EXPECT_EQ(ReadNetdir(), Bytes({HostRec("ADMIN", "HOST1"), other,
                                 UserRec("ann", "Ann Lee", {"TQ", "MHS"}),
                                 UserRec("BEN", "Benjamin B.", {"FAX", "TQ"}), wantCarl}));
  // The full name goes in without a NUL; what follows it stays.
  Rec kept = UserRec("DAN");
  Put(kept, 10, std::string(1, '\0') + "OLDNAMEOLD");
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1"), kept}));
  Update({{"DAN", "Di"}});
  Rec wantDan = UserRec("DAN", "DiLDNAMEOLD", {"TQ"});
  EXPECT_EQ(RecordAt(ReadNetdir(), 1), wantDan);
}

TEST_F(NetdirRecordsTest, ForwardOnlySearchMissesARecordBeforeThePreviousMatch) {
  // The sorted table meets CARL after BEN, but CARL's record lies before.
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1"), UserRec("CARL"), UserRec("ANN"), UserRec("BEN")}));
  Update({{"ANN", "A"}, {"BEN", "B"}, {"CARL", "C"}});
  EXPECT_EQ(ReadNetdir(), Bytes({HostRec("ADMIN", "HOST1"), UserRec("CARL"),
                                 UserRec("ANN", "A", {"TQ"}), UserRec("BEN", "B", {"TQ"})}));
}

TEST_F(NetdirRecordsTest, AMissingRecordDoesNotStopTheEditsAfterIt) {
  // An empty short name sorts first and has no record; BOB's and DON's
  // utility runs failed; ANN appears twice in the table and in the file.
  WriteNetdir(Bytes({HostRec("ADMIN", "HOST1"), UserRec("ANN"), UserRec("ANN"), UserRec("CARL"),
                     UserRec("EVE")}));
  Update({{"", "Nobody"}, {"ANN", "A1"}, {"ANN", "A2"}, {"BOB", "B"}, {"CARL", "C"},
          {"DON", "D"}, {"EVE", "E"}, {"ZED", "Z"}});
  EXPECT_EQ(ReadNetdir(), Bytes({HostRec("ADMIN", "HOST1"), UserRec("ANN", "A1", {"TQ"}),
                                 UserRec("ANN", "A2", {"TQ"}), UserRec("CARL", "C", {"TQ"}),
                                 UserRec("EVE", "E", {"TQ"})}));
}

TEST_F(NetdirRecordsTest, EmptyDirectoryIsLockedOpenedAndClosedUnchanged) {
  WriteNetdir("");
  Update({{"ANN", "A"}});
  EXPECT_EQ(ReadNetdir(), "");
}

TEST_F(NetdirRecordsTest, ALargeDirectoryIsReadAboutOnceWhateverIsMissing) {
  // 20,000 records, and 1,200 entries of which every other one has no
  // record: the searches that fail do not read the file again and again.
  std::string bytes = Bytes({HostRec("ADMIN", "HOST1")});
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 20000; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "U%05d", i);
    bytes += Bytes({UserRec(name)});
    if (i % 16 == 0) entries.emplace_back(name, "F");
    if (i % 16 == 1) entries.emplace_back(std::string(name) + "X", "F");  // no record
  }
  WriteNetdir(bytes);
  FaultyDos counting(*Sys().dos);
  ScopedDos use(counting);
  Update(entries);
  EXPECT_LT(counting.Calls(FaultyDos::Op::Read, "NETDIR.TAB"), 2 * 20001);
  EXPECT_EQ(counting.Calls(FaultyDos::Op::Write, "NETDIR.TAB"), 1250);
  const std::string after = ReadNetdir();
  EXPECT_EQ(RecordAt(after, 1), UserRec("U00000", "F", {"TQ"}));
  EXPECT_EQ(RecordAt(after, 19985), UserRec("U19984", "F", {"TQ"}));
  EXPECT_EQ(RecordAt(after, 2), UserRec("U00001"));
}

TEST_F(NetdirRecordsTest, WhatAFailedSearchKeepsIsLimitedToTheNamesTheUpdateAsksFor) {
  // 20,000 records; the first search fails and passes them all.
  std::string bytes = Bytes({HostRec("ADMIN", "HOST1")});
  for (int i = 0; i < 20000; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "U%05d", i);
    bytes += Bytes({UserRec(name)});
  }
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"NONE", "N"}, {"u00100", "A"}, {"U05000", "C"}, {"U19999", "B"}};
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "limited" : "every name");
    WriteNetdir(bytes);
    ResetNetdirRecords();
    ASSERT_TRUE(OpenNetdirForUpdate());
    if (limited) ExpectNetdirUsers({"NONE", "U00100", "U19999"});  // not U05000
    FaultyDos counting(*Sys().dos);
    {
      ScopedDos use(counting);
      for (const auto& [shortName, fullName] : entries) UpdateUserRecord(shortName, fullName);
      if (limited)
        EXPECT_LE(NetdirSearchKeptNames(), 3u);
      else
        EXPECT_GT(NetdirSearchKeptNames(), 10000u);
    }
    CloseNetdir();
    // Every record found either way; the name not given by reading.
    const std::string after = ReadNetdir();
    EXPECT_EQ(RecordAt(after, 101), UserRec("U00100", "A", {"TQ"}));
    EXPECT_EQ(RecordAt(after, 20000), UserRec("U19999", "B", {"TQ"}));
    EXPECT_EQ(RecordAt(after, 5001), UserRec("U05000", "C", {"TQ"}));
    EXPECT_LT(counting.Calls(FaultyDos::Op::Read, "NETDIR.TAB"), 3 * 20001);
  }
}

}  // namespace
}  // namespace tq
