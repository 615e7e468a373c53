// The files the save writes, byte for byte, and TQNETDIR.TAB read back at
// start-up.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "driver/tables.h"
#include "mhs/save_run.h"
#include "mhs_fixture.h"
#include "support/faulty_dos.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

using TqRec = std::array<uint8_t, 256>;

// A length byte and the characters at offset.
void PutCounted(TqRec& r, std::size_t offset, std::string_view text) {
  r[offset] = static_cast<uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) r[offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

// The record as the layout gives it: short name at 11, mail directory at
// 45, MHS directory at 110, the access flag at 175, the full name at 176.
TqRec Expected(std::string_view shortName, std::string_view mailDir, std::string_view mhsDir,
               uint8_t access, std::string_view fullName) {
  TqRec r{};
  PutCounted(r, 11, shortName);
  PutCounted(r, 45, mailDir);
  PutCounted(r, 110, mhsDir);
  r[175] = access;
  PutCounted(r, 176, fullName);
  return r;
}

UserEntry& Add(std::string_view first, std::string_view last, std::string_view shortName,
               ObjectId id = {}, uint8_t access = 1) {
  UserEntry& e = AppendEntry();
  e.FirstName = first;
  e.LastName = last;
  e.ShortName = PString<8>(shortName);
  e.ObjectId = id;
  e.MhsAccess = access;
  return e;
}

std::string AsBytes(const TqRec& r) { return std::string(r.begin(), r.end()); }

class SaveFormatsTest : public testing_mhs::MhsTest {
 protected:
  SaveFormatsTest() {
    ResetTables();
  }
};

TEST_F(SaveFormatsTest, TqNetdirRecordsFollowTheFieldLayout) {
  Add("Ann", "Lee", "ALEE", {0x00, 0x00, 0x1A, 0x2B}, 1);
  Add("", "SALES", "SALES", {}, 0);  // a group: no mail directory
  Add("Bo", "", "BO", {0x0A, 0x00, 0x00, 0x01}, 0);
  Add(std::string(30, 'F'), std::string(30, 'L'), "LONG", {0x00, 0x00, 0x00, 0x07});
  EXPECT_EQ(TqNetdirBytes(TableEntries(), "FS1", "FS2\\SYS:MHS\\MAIL"),
            AsBytes(Expected("ALEE", "FS1\\SYS:MAIL\\1A2B", "FS2\\SYS:MHS\\MAIL\\USERS\\ALEE\\TQ", 1,
                             "Ann Lee")) +
                AsBytes(Expected("SALES", "", "FS2\\SYS:MHS\\MAIL\\USERS\\SALES\\TQ", 0, "SALES")) +
                AsBytes(Expected("BO", "FS1\\SYS:MAIL\\A000001", "FS2\\SYS:MHS\\MAIL\\USERS\\BO\\TQ", 0,
                                 "Bo")) +
                AsBytes(Expected("LONG", "FS1\\SYS:MAIL\\7", "FS2\\SYS:MHS\\MAIL\\USERS\\LONG\\TQ", 1,
                                 (std::string(30, 'F') + " " + std::string(30, 'L')).substr(0, 48))));
}

TEST_F(SaveFormatsTest, LongDirectoriesAreCutToTheirFields) {
  const std::string mhsMail = "FS2\\SYS:" + std::string(60, 'M');
  const std::string server(50, 'S');
  Add("Ann", "Lee", "ALEE", {0x12, 0x34, 0x56, 0x78});
  const std::string mhsDir = (mhsMail + "\\USERS\\ALEE\\TQ").substr(0, 64);
  const std::string mailDir = (server + "\\SYS:MAIL\\12345678").substr(0, 64);
  EXPECT_EQ(TqNetdirBytes(TableEntries(), server, mhsMail), AsBytes(Expected("ALEE", mailDir, mhsDir, 1, "Ann Lee")));
}

TEST_F(SaveFormatsTest, FullNames) {
  EXPECT_EQ(EntryFullName(Add("Ann", "", "A")), "Ann");
  EXPECT_EQ(EntryFullName(Add("", "Lee", "L")), "Lee");
  EXPECT_EQ(EntryFullName(Add("", "", "X")), "");
  EXPECT_EQ(EntryFullName(Add("Ann", "Lee", "AL")), "Ann Lee");
}

TEST_F(SaveFormatsTest, MhsUsersLines) {
  Add("Ann", "Lee", "ALEE");
  Add("", "MARKETING", "");
  Add("SALES", "\"BIG\" TEAM", "SALES");  // a group name from GROUPS.DEF
  EXPECT_EQ(MhsUsersText(TableEntries(), "HOST1"),
            "\"Ann\",\"Lee\",\"ALEE @ HOST1\"\r\n"
            "\"\",\"MARKETING\",\" @ HOST1\"\r\n"
            "\"SALES\",\"BIG TEAM\",\"SALES @ HOST1\"\r\n");
  // No host name (NETDIR.TAB was not readable at start-up); one that holds
  // what a quoted field cannot is written without it.
  EXPECT_EQ(MhsUsersLine(Entries[1], ""), "\"Ann\",\"Lee\",\"ALEE @ \"\r\n");
  EXPECT_EQ(MhsUsersLine(Entries[1], "H\"O\rS\tT"), "\"Ann\",\"Lee\",\"ALEE @ HOS\tT\"\r\n");
}

TEST_F(SaveFormatsTest, AccessFlagsComeBackFromTqNetdir) {
  Add("Ann", "Lee", "ALEE", {0, 0, 0, 1}, 1);
  Add("Al", "Lee", "alee", {0, 0, 0, 2}, 1);
  Add("Bo", "Box", "BOX", {0, 0, 0, 3}, 1);
  Add("Bob", "Box", "BOX", {0, 0, 0, 4}, 1);
  Add("Cy", "Coe", "CCOE", {0, 0, 0, 5}, 0);
  std::string file = AsBytes(Expected("ALEE", "", "", 0, "")) + AsBytes(Expected("BOX", "", "", 0, "")) +
                     AsBytes(Expected("NOBODY", "", "", 0, ""));
  net_.Tree().Write("fs1/sys/PUBLIC/TQNETDIR.TAB", file + "partial");
  LoadTqNetdir();
  // ALEE matches only ALEE; of two entries BOX the first takes the flag;
  // entries without a record keep what they had.
  EXPECT_EQ(Entries[1].MhsAccess, 0);
  EXPECT_EQ(Entries[2].MhsAccess, 1);
  EXPECT_EQ(Entries[3].MhsAccess, 0);
  EXPECT_EQ(Entries[4].MhsAccess, 1);
  EXPECT_EQ(Entries[5].MhsAccess, 0);

  // Missing, or read-only (it cannot be opened for reading and writing):
  // everyone may send MHS mail.
  for (mode_t mode : {mode_t(0444), mode_t(0)}) {
    if (mode == 0)
      ASSERT_EQ(Sys().dos->Delete("TQNETDIR.TAB"), 0);
    else
      net_.Tree().Chmod("fs1/sys/PUBLIC/TQNETDIR.TAB", mode);
    for (int i = 1; i <= EntryCount; ++i) Entries[i].MhsAccess = 0;
    LoadTqNetdir();
    for (int i = 1; i <= EntryCount; ++i) EXPECT_EQ(Entries[i].MhsAccess, 1) << i;
    if (mode != 0) net_.Tree().Chmod("fs1/sys/PUBLIC/TQNETDIR.TAB", 0644);
  }
}

TEST_F(SaveFormatsTest, TheObjectIdAMailDirNames) {
  const struct {
    std::string dir;
    std::optional<ObjectId> id;
  } cases[] = {
      {"FS1\\SYS:MAIL\\1A2B", ObjectId{0, 0, 0x1A, 0x2B}},
      {"\\SYS:MAIL\\A000001", ObjectId{0x0A, 0, 0, 1}},  // no current server
      {"FS1\\SYS:MAIL\\12345678", ObjectId{0x12, 0x34, 0x56, 0x78}},
      {"", std::nullopt},                        // a group
      {"FS1\\SYS:MAIL\\", std::nullopt},
      {"FS1\\SYS:MAIL\\0", std::nullopt},       // no object
      {"FS1\\SYS:MAIL\\123456789", std::nullopt},
      {"FS1\\SYS:MAIL\\1a2b", std::nullopt},    // not as a save writes it
      {"FS1\\SYS:MAIL\\1A2B\\X", std::nullopt},
      {"FS1\\SYS:OTHER\\1A2B", std::nullopt},
      // A full field may have lost digits to the cut.
      {std::string(50, 'S') + "\\SYS:MAIL\\1234", std::nullopt},
      {std::string(49, 'S') + "\\SYS:MAIL\\1234", ObjectId{0, 0, 0x12, 0x34}},
  };
  for (const auto& c : cases) EXPECT_EQ(MailDirObjectId(c.dir), c.id) << c.dir;
}

// Of entries with one short name (users of one name given their default,
// before MHSUSERS.TXT knew them apart), the record's flag goes to the one
// of its object ID; a record of an ID that no entry of the name has goes
// to the first of them.
TEST_F(SaveFormatsTest, TheAccessFlagGoesToTheEntryOfTheRecordsObjectId) {
  Add("Ann", "Lee", "ALEE", {0, 0, 0, 1}, 1);
  Add("Ann", "Lee", "ALEE", {0, 0, 0, 2}, 1);
  Add("Bo", "Box", "BOX", {0, 0, 0, 3}, 1);
  Add("Bo", "Box", "BOX", {0, 0, 0, 4}, 1);
  net_.Tree().Write("fs1/sys/PUBLIC/TQNETDIR.TAB",
                    AsBytes(Expected("ALEE", "FS1\\SYS:MAIL\\2", "", 0, "")) +
                        AsBytes(Expected("BOX", "FS1\\SYS:MAIL\\9", "", 0, "")));
  LoadTqNetdir();
  EXPECT_EQ(Entries[1].MhsAccess, 1);
  EXPECT_EQ(Entries[2].MhsAccess, 0);
  EXPECT_EQ(Entries[3].MhsAccess, 0);
  EXPECT_EQ(Entries[4].MhsAccess, 1);
}

TEST_F(SaveFormatsTest, TheObjectIdsOfTheSavedShortNames) {
  net_.Tree().Write("fs1/sys/PUBLIC/TQNETDIR.TAB",
                    AsBytes(Expected("ALEE", "FS1\\SYS:MAIL\\1A", "", 1, "")) +
                        AsBytes(Expected("SALES", "", "", 0, "")) +            // a group
                        AsBytes(Expected("TWICE", "FS1\\SYS:MAIL\\2", "", 1, "")) +
                        AsBytes(Expected("TWICE", "FS1\\SYS:MAIL\\3", "", 1, "")) +  // unclear
                        AsBytes(Expected("SAME", "FS1\\SYS:MAIL\\4", "", 1, "")) +
                        AsBytes(Expected("SAME", "FS1\\SYS:MAIL\\4", "", 0, "")));
  EXPECT_EQ(LoadTqNetdirIds(), (SavedNameIds{{"ALEE", {0, 0, 0, 0x1A}}, {"SAME", {0, 0, 0, 4}}}));
  ASSERT_EQ(Sys().dos->Delete("TQNETDIR.TAB"), 0);
  EXPECT_TRUE(LoadTqNetdirIds().empty());
}

TEST_F(SaveFormatsTest, TqNetdirLeftUnderItsOldFileNameIsPutBackAndRead) {
  Add("Ann", "Lee", "ALEE", {0, 0, 0, 1}, 1);
  net_.Tree().Write("fs1/sys/PUBLIC/TQNETDIR.$$~", AsBytes(Expected("ALEE", "", "", 0, "")));
  LoadTqNetdir();
  EXPECT_EQ(Entries[1].MhsAccess, 0);
  EXPECT_TRUE(net_.Tree().Exists("fs1/sys/PUBLIC/TQNETDIR.TAB"));
  EXPECT_FALSE(net_.Tree().Exists("fs1/sys/PUBLIC/TQNETDIR.$$~"));
}

TEST_F(SaveFormatsTest, ATqNetdirShortNameIsAtMostItsEightCharacters) {
  // A length byte above 8 gives the field's eight characters, never bytes of
  // the fields after it.
  Add("Dan", "Miller", "DMILLER1", {0, 0, 0, 1}, 1);
  Add("Dee", "Miller", "DMILLER", {0, 0, 0, 2}, 1);
  TqRec r = Expected("DMILLER1", "", "", 0, "");
  r[11] = 200;
  r[20] = 'X';  // the first byte after the field
  net_.Tree().Write("fs1/sys/PUBLIC/TQNETDIR.TAB", AsBytes(r));
  LoadTqNetdir();
  EXPECT_EQ(Entries[1].MhsAccess, 0);
  EXPECT_EQ(Entries[2].MhsAccess, 1);
}

TEST_F(SaveFormatsTest, AFailedReadOfTqNetdirIsARunTimeError) {
  Add("Ann", "Lee", "ALEE");
  net_.Tree().Write("fs1/sys/PUBLIC/TQNETDIR.TAB", AsBytes(Expected("ALEE", "", "", 0, "")));
  FaultyDos faulty(*Sys().dos);
  faulty.Fail(FaultyDos::Op::Read, "TQNETDIR.TAB", 1, doserr::ReadFault);
  ScopedDos use(faulty);
  auto end = RunToEnd([] { LoadTqNetdir(); });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.kind, EndKind::RunTimeError);
  EXPECT_EQ(end.exit.errorCode, doserr::ReadFault);
}

}  // namespace
}  // namespace tq
