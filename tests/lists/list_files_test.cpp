// The list files on a real file system: a read-only file counts as missing,
// and a whole load runs from the files the product and an earlier save wrote.
#include <gtest/gtest.h>

#include <string>

#include "driver/tables.h"
#include "lists/list_reader.h"
#include "lists/loading.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

class ListFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTables();
    FieldSeparator = ',';
    RecordCount = 0;
  }
  void TearDown() override { CloseList(); }

  void LoadAll() {
    RecordCount = 0;
    ASSERT_TRUE(OpenList("TQ\\TQUSERS.TXT"));
    LoadUsers();
    LoadGroups();
    MergeMhsUsers();
    SortEntries();
  }

  TempTree tree_;
  ScopedDos use_{tree_.Dos()};
};

TEST_F(ListFilesTest, MissingAndReadOnlyListsCannotBeOpened) {
  EXPECT_FALSE(OpenList("TQ\\TQUSERS.TXT"));
  tree_.Write("TQ/TQUSERS.TXT", "\"Ann\",\"Lee\",\"SYS:MAIL\\1\"\r\n", 0444);
  EXPECT_FALSE(OpenList("TQ\\TQUSERS.TXT"));
  tree_.Chmod("TQ/TQUSERS.TXT", 0644);
  EXPECT_TRUE(OpenList("tq\\tqusers.txt"));
}

TEST_F(ListFilesTest, LoadsUsersGroupsAndSavedShortNames) {
  tree_.Write("TQ/TQUSERS.TXT",
              "\"Bob\",\"Ray\",\"SYS:MAIL\\2B\"\r\n"
              "\"Ann\",\"Lee\",\"SYS:MAIL\\1A\"\r\n");
  tree_.Write("GROUPS.DEF", "SALES TEAM = ANN, BOB;\r\nEVERYONE HERE = ANN;\r\n");
  tree_.Write("MHSUSERS.TXT", "\"Ann\",\"Lee\",\"ZANN @ HOST\"\r\n");
  LoadAll();
  ASSERT_EQ(EntryCount, 4);
  const char* expected[][3] = {
      {"Bob", "Ray", "BRAY"}, {"EVERYONE", "HERE", "EVERYONE"},
      {"SALES", "TEAM", "SALES"}, {"Ann", "Lee", "ZANN"}};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(Entries[i].FirstName.str(), expected[i - 1][0]);
    EXPECT_EQ(Entries[i].LastName.str(), expected[i - 1][1]);
    EXPECT_EQ(Entries[i].ShortName->str(), expected[i - 1][2]);
  }
  EXPECT_EQ(Entries[4].SavedShortName->str(), "ZANN");
  EXPECT_EQ(Entries[4].ObjectId, (ObjectId{0, 0, 0, 0x1A}));
}

// An older version killed between the two renames of its replacement left
// the file under its old-file name only: it is put back before it is read.
TEST_F(ListFilesTest, MhsUsersLeftUnderItsOldFileNameIsPutBackAndRead) {
  tree_.Write("TQ/TQUSERS.TXT", "\"Ann\",\"Lee\",\"SYS:MAIL\\1A\"\r\n");
  tree_.Write("MHSUSERS.$$~", "\"Ann\",\"Lee\",\"ZANN @ HOST\"\r\n");
  tree_.Write("MHSUSERS.$$$", "\"Ann\",\"Le");
  LoadAll();
  ASSERT_EQ(EntryCount, 1);
  EXPECT_EQ(Entries[1].SavedShortName->str(), "ZANN");
  EXPECT_EQ(tree_.Read("MHSUSERS.TXT"), "\"Ann\",\"Lee\",\"ZANN @ HOST\"\r\n");
  EXPECT_FALSE(tree_.Exists("MHSUSERS.$$~"));
}

TEST_F(ListFilesTest, AReadOnlyMhsUsersCountsAsMissing) {
  tree_.Write("TQ/TQUSERS.TXT", "\"Ann\",\"Lee\",\"SYS:MAIL\\1A\"\r\n");
  tree_.Write("MHSUSERS.TXT", "\"Ann\",\"Lee\",\"ZANN @ HOST\"\r\n", 0444);
  LoadAll();
  ASSERT_EQ(EntryCount, 1);
  EXPECT_EQ(Entries[1].ShortName->str(), "ALEE");
  EXPECT_FALSE(Entries[1].SavedShortName.has_value());
}

}  // namespace
}  // namespace tq
