#include "lists/loading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "config/text_utils.h"
#include "driver/tables.h"
#include "list_fixture.h"
#include "lists/list_reader.h"
#include "memory_dos.h"

namespace tq {
namespace {

using testing_lists::MemoryDos;

class LoadingTest : public testing_lists::MemoryListTest {
 protected:
  void SetUp() override {
    MemoryListTest::SetUp();
    ResetTables();
  }

  void LoadUsersFrom(const std::string& bytes) {
    dos_.Put("TQUSERS.TXT", bytes);
    RecordCount = 0;
    ASSERT_TRUE(OpenList("TQUSERS.TXT"));
    LoadUsers();
  }

  static UserEntry& Add(const std::string& first, const std::string& last, uint8_t idByte = 0) {
    UserEntry& e = AppendEntry();
    e.FirstName = first;
    e.LastName = last;
    e.ObjectId = {0, 0, 0, idByte};
    return e;
  }

  static std::vector<std::pair<std::string, std::string>> Names() {
    std::vector<std::pair<std::string, std::string>> names;
    for (int i = 1; i <= EntryCount; ++i)
      names.emplace_back(Entries[i].FirstName.str(), Entries[i].LastName.str());
    return names;
  }

  static std::string Short(int i) {
    const auto& s = Entries[i].ShortName;
    return s ? s->str() : "<absent>";
  }
  static std::string Saved(int i) {
    const auto& s = Entries[i].SavedShortName;
    return s ? s->str() : "<absent>";
  }

};

TEST_F(LoadingTest, LoadUsersTakesNamesAndTheIdAfterTheLastBackslash) {
  LoadUsersFrom(
      "\"Ann\",\"Lee\",\"SYS:MAIL\\1a2b\"\r\n"
      "\"Bob\",\"Ray\",\"SYS:MAIL\\\"\r\n"          // nothing after the backslash
      "\"Cy\",\"Orr\",\"0001A20F\"\r\n"             // no backslash: the whole field
      "\"Di\",\"Fox\",\"F1\\SYS:MAIL\\00FF0001\"");  // last line without a line end
  ASSERT_EQ(EntryCount, 4);
  EXPECT_EQ(Names(), (std::vector<std::pair<std::string, std::string>>{
                         {"Ann", "Lee"}, {"Bob", "Ray"}, {"Cy", "Orr"}, {"Di", "Fox"}}));
  EXPECT_EQ(Entries[1].ObjectId, (ObjectId{0x00, 0x00, 0x1A, 0x2B}));
  EXPECT_TRUE(IsZeroId(Entries[2].ObjectId)) << "behaves like a group";
  EXPECT_EQ(Entries[3].ObjectId, (ObjectId{0x00, 0x01, 0xA2, 0x0F}));
  EXPECT_EQ(Entries[4].ObjectId, (ObjectId{0x00, 0xFF, 0x00, 0x01}));
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(Entries[i].MhsAccess, 1);
    EXPECT_FALSE(Entries[i].ShortName.has_value());
    EXPECT_FALSE(Entries[i].SavedShortName.has_value());
  }
  EXPECT_EQ(dos_.openHandles, 0) << "the list is closed";
}

TEST_F(LoadingTest, DefaultShortNames) {
  struct Case {
    std::string first, last, expected;
  };
  const std::vector<Case> cases = {
      {"Mary", "O'Brien-Smith", "MOBRIEN"},
      {"Ann", "", "ANN"},
      {"", "Marketing Dept", "MARKETIN"},
      {"Jo", "de la Cruz", "JDELAC"},
      {"Maximilian", "", "MAXIMILI"},
      {"'", "(.)", ""},
      {"\x84mil", "Z", "Z"},  // the first character is not allowed and drops out
      {"#1", "$-x", "#$-X"},
  };
  for (const Case& c : cases) {
    ResetTables();
    Add(c.first, c.last);
    DefaultShortName(1);
    EXPECT_EQ(WorkName.str(), c.expected) << c.first << " / " << c.last;
  }
}

TEST_F(LoadingTest, CollapseBlanks) {
  EXPECT_EQ(CollapseBlanks("  SALES    TEAM  "), "SALES TEAM");
  EXPECT_EQ(CollapseBlanks("     "), "");
  EXPECT_EQ(CollapseBlanks(""), "");
  EXPECT_EQ(CollapseBlanks("A\t \tB"), "A\t \tB");
}

TEST_F(LoadingTest, GroupTokensSpanLinesAndParenthesesProtectDelimiters) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, char>> tokens;
  };
  const std::vector<Case> cases = {
      {"a closed definition", "SALES TEAM = ANN, BOB;\r\n",
       {{"SALES TEAM ", '='}, {"ANN", ','}, {"BOB", ';'}}},
      {"a member runs on into the next line",
       "SALES TEAM = ANN, BOB\r\nMARKETING = CAROL;\r\n",
       {{"SALES TEAM ", '='}, {"ANN", ','}, {"BOBMARKETING ", '='}, {"CAROL", ';'}}},
      {"a name split over two lines", "SALES\r\n   TEAM= X|\r\n", {{"SALESTEAM", '='}, {"X", '|'}}},
      {"a tab inside a token", "SALES\tTEAM=X\\Y;", {{"SALESTEAM", '='}, {"X", '\\'}, {"Y", ';'}}},
      {"parentheses", "(R=D)=EVE;A(B,C)D=(X);", {{"R=D", '='}, {"EVE", ';'}, {"A(B,C)D", '='}, {"X", ';'}}},
      {"blank lines and a token left open at the end", "\r\n\r\nX=Y;\r\nDANGLING",
       {{"X", '='}, {"Y", ';'}}},
  };
  for (const Case& c : cases) {
    dos_.Put("GROUPS.DEF", c.text);
    GroupDefReader reader;
    OpenGroupDef("GROUPS.DEF", reader);
    ASSERT_TRUE(reader.Opened);
    std::vector<std::pair<std::string, char>> tokens;
    for (NextGroupToken(reader); !reader.AtEnd; NextGroupToken(reader))
      tokens.emplace_back(reader.Token.str(), reader.Delimiter);
    NextGroupToken(reader);  // stays at the end
    EXPECT_TRUE(reader.AtEnd);
    CloseGroupDef(reader);
    EXPECT_EQ(tokens, c.tokens) << c.what;
  }
  EXPECT_EQ(dos_.openHandles, 0);
}

TEST_F(LoadingTest, LoadGroupsAppendsNewGroupsWithTheirShortNames) {
  ListedServerName = "Sales srv-2";
  Add("Sales", "Team", 1);  // a user that a group of the same name key must not repeat
  dos_.Put("GROUPS.DEF",
           "SALES-TEAM = ANN;\r\n"
           "NORTH   REGION = ANN;\r\n"
           "MARKETING = CAROL;\r\n"
           "EVERYONE ON THIS SERVER = ANN;\r\n"
           "EVERYONE = BOB;\r\n"
           "north region = again;\r\n"
           "R&D Lab#1 = X;\r\n");
  dos_.Put("GROUPS.TXT", "IGNORED = X;\r\n");
  LoadGroups();
  EXPECT_EQ(Names(), (std::vector<std::pair<std::string, std::string>>{
                         {"Sales", "Team"},
                         {"NORTH", "REGION"},
                         {"", "MARKETING"},
                         {"EVERYONE", "ON THIS SERVER"},
                         {"", "EVERYONE"},
                         {"R&D", "Lab#1"}}));
  EXPECT_EQ(Short(2), "NORTH");
  EXPECT_EQ(Short(3), "");
  EXPECT_EQ(Short(4), "SALESSRV") << "the server's listed name, upper-cased, without its blanks";
  EXPECT_EQ(Short(5), "");
  EXPECT_EQ(Short(6), "RD");
  for (int i = 2; i <= EntryCount; ++i) {
    EXPECT_TRUE(IsZeroId(Entries[i].ObjectId));
    EXPECT_EQ(Entries[i].MhsAccess, 0);
    EXPECT_EQ(Saved(i), "<absent>");
  }
  EXPECT_EQ(dos_.openHandles, 0);
}

TEST_F(LoadingTest, LoadGroupsFallsBackToGroupsTxtAndToNothing) {
  LoadGroups();
  EXPECT_EQ(EntryCount, 0);
  dos_.Put("GROUPS.TXT", "everyone here = X;");
  LoadGroups();
  ASSERT_EQ(EntryCount, 1);
  EXPECT_EQ(Entries[1].FirstName.str(), "everyone");
  EXPECT_EQ(Short(1), "EVERYONE") << "the default listed name";
}

TEST_F(LoadingTest, GroupsBeyondTheTableCapacityAreAllKept) {
  for (int i = 0; i < MaxEntries; ++i) Add("U", std::to_string(i), 1);
  dos_.Put("GROUPS.DEF", "ALPHA=X;BETA=Y;GAMMA=Z;");
  LoadGroups();
  ASSERT_EQ(EntryCount, MaxEntries + 3);
  EXPECT_EQ(Entries[MaxEntries + 3].LastName.str(), "GAMMA");
  EXPECT_EQ(Entries[1].LastName.str(), "0") << "the users are untouched";
}

TEST_F(LoadingTest, MergeMhsUsersTakesSavedNamesAndDefaultsTheRest) {
  Add("Ann", "Lee", 1);
  Add("Bob", "Ray", 2);
  Add("Mary", "O'Brien-Smith", 3);
  Add("Cy", "Orr", 4);
  UserEntry& group = Add("SALES", "TEAM");
  group.ShortName = PString<8>("SALES");
  dos_.Put("MHSUSERS.TXT",
           "\"ANN\",\"L-EE\",\"ANNL @ HOST\"\r\n"     // matched by name key
           "\"Bob\",\"Ray\",\"NOBLANK\"\r\n"
           "\"Zed\",\"Nobody\",\"ZED @ HOST\"\r\n"    // no such entry
           "\"Cy\",\"Orr\",\"LONGSHORTNAME @ HOST\"\r\n"
           "\"Ann\",\"Lee\",\"annl @ HOST\"\r\n");    // a later line wins
  MergeMhsUsers();
  EXPECT_EQ(Short(1), "annl");
  EXPECT_EQ(Saved(1), "annl");
  EXPECT_EQ(Short(2), "");
  EXPECT_EQ(Saved(2), "") << "present but empty";
  EXPECT_EQ(Short(3), "MOBRIEN");
  EXPECT_EQ(Saved(3), "<absent>");
  EXPECT_EQ(Short(4), "LONGSHOR");
  EXPECT_EQ(Short(5), "SALES") << "a group keeps the short name it got";
  EXPECT_EQ(Saved(5), "<absent>");
  EXPECT_EQ(EntryCount, 5);
  EXPECT_EQ(dos_.openHandles, 0);
}

// Two entries with one name key ("Ann Lee" and "ann lee") each get their
// own short name back on the next run, whichever order the save wrote
// their lines in.
TEST_F(LoadingTest, EachEntryGetsItsOwnSavedNameOnTheNextRun) {
  const std::string users =
      "\"Ann\",\"Lee\",\"SYS:MAIL\\0A000001\"\r\n"
      "\"ann\",\"lee\",\"SYS:MAIL\\0A000002\"\r\n"
      "\"Bob\",\"Ray\",\"SYS:MAIL\\0A000003\"\r\n";
  auto load = [&] {
    ResetTables();
    LoadUsersFrom(users);
    LoadGroups();
    MergeMhsUsers();
    SortEntries();
  };
  auto shortOf = [](uint8_t id) {
    for (int i = 1; i <= EntryCount; ++i)
      if (Entries[i].ObjectId[3] == id)
        return Entries[i].ShortName->str() + "/" +
               (Entries[i].SavedShortName ? Entries[i].SavedShortName->str() : "<absent>");
    return std::string("<none>");
  };
  for (const auto& [first, second] : {std::pair{"LEEA", "LEEB"}, std::pair{"LEEB", "LEEA"}}) {
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(first) + " " + second + (reversed ? " reversed" : ""));
      // Run 1: no saved names yet; the supervisor gives the two their names.
      dos_.files.erase("MHSUSERS.TXT");
      load();
      EXPECT_EQ(shortOf(1), "ALEE/<absent>");
      EXPECT_EQ(shortOf(2), "ALEE/<absent>");
      for (int i = 1; i <= EntryCount; ++i) {
        if (Entries[i].ObjectId[3] == 1) Entries[i].ShortName = PString<8>(first);
        if (Entries[i].ObjectId[3] == 2) Entries[i].ShortName = PString<8>(second);
      }
      // The save sorts the table and writes one line per entry in its order.
      SortEntries();
      std::vector<std::string> lines;
      for (int i = 1; i <= EntryCount; ++i)
        lines.push_back("\"" + Entries[i].FirstName.str() + "\",\"" + Entries[i].LastName.str() + "\",\"" +
                        Entries[i].ShortName->str() + " @ HOST\"\r\n");
      if (reversed) std::reverse(lines.begin(), lines.end());
      std::string saved;
      for (const std::string& l : lines) saved += l;
      dos_.Put("MHSUSERS.TXT", saved);
      // Run 2.
      load();
      EXPECT_EQ(shortOf(1), std::string(first) + "/" + first);
      EXPECT_EQ(shortOf(2), std::string(second) + "/" + second);
      EXPECT_EQ(shortOf(3), "BRAY/BRAY");
    }
  }
}

// A record claims an entry of its key that no earlier record has, one of
// the same names byte for byte first; when all are claimed it goes to the
// last of them, so a later record for a single entry still wins.
TEST_F(LoadingTest, SavedNamesAreClaimedOncePerEntry) {
  Add("Ann", "Lee", 1);
  Add("ann", "lee", 2);
  Add("ANN", "LEE", 3);
  Add("Bob", "Ray", 4);
  dos_.Put("MHSUSERS.TXT",
           "\"ANN\",\"LEE\",\"THIRD @ H\"\r\n"   // its own names: entry 3
           "\"A-nn\",\"Lee\",\"ANY @ H\"\r\n"    // none the same: the first unclaimed, entry 1
           "\"Ann\",\"Lee\",\"NEXT @ H\"\r\n"    // entry 1 is claimed: entry 2 is left
           "\"ann\",\"lee\",\"AGAIN @ H\"\r\n"   // all claimed: the last of its own names, entry 2
           "\"Bob\",\"Ray\",\"B1 @ H\"\r\n"
           "\"B-ob\",\"Ray\",\"B2 @ H\"\r\n");   // all claimed, none the same: the last, entry 4
  MergeMhsUsers();
  EXPECT_EQ(Short(1), "ANY");
  EXPECT_EQ(Short(2), "AGAIN");
  EXPECT_EQ(Short(3), "THIRD");
  EXPECT_EQ(Short(4), "B2");
  EXPECT_EQ(Saved(4), "B2");
}

// Entries of one name, even byte for byte, are told apart by the object ID
// the last save wrote beside each short name: a record goes to the entry
// of its ID, whatever the orders; one whose ID is no entry's of its name
// takes the rule of names, but never an entry an ID placed. A name that
// only one entry has keeps the rule of names.
TEST_F(LoadingTest, EntriesOfOneNameGetTheirSavedNamesByObjectId) {
  Add("Ann", "Lee", 1);
  Add("Ann", "Lee", 2);
  Add("Ann", "Lee", 3);
  Add("Bob", "Ray", 4);
  dos_.Put("MHSUSERS.TXT",
           "\"Ann\",\"Lee\",\"THIRD @ H\"\r\n"   // ID 3
           "\"Ann\",\"Lee\",\"LOST @ H\"\r\n"    // ID 9, no entry's: the first unclaimed, entry 2
           "\"Ann\",\"Lee\",\"FIRST @ H\"\r\n"   // ID 1
           "\"ann\",\"lee\",\"EXTRA @ H\"\r\n"   // no ID, all claimed: would take entry 3, placed by ID
           "\"Bob\",\"Ray\",\"BOB @ H\"\r\n");   // a unique name: its ID plays no part
  const SavedNameIds ids = {{"THIRD", {0, 0, 0, 3}}, {"LOST", {0, 0, 0, 9}}, {"FIRST", {0, 0, 0, 1}},
                            {"BOB", {0, 0, 0, 7}}};
  MergeMhsUsers(ids);
  EXPECT_EQ(Short(1), "FIRST");
  EXPECT_EQ(Short(2), "LOST");
  EXPECT_EQ(Short(3), "THIRD");
  EXPECT_EQ(Saved(3), "THIRD");
  EXPECT_EQ(Short(4), "BOB");
  // Without the IDs, the rule of names in file order.
  ResetTables();
  Add("Ann", "Lee", 1);
  Add("Ann", "Lee", 2);
  Add("Ann", "Lee", 3);
  MergeMhsUsers();
  EXPECT_EQ(Short(1), "THIRD");
  EXPECT_EQ(Short(2), "LOST");
  EXPECT_EQ(Short(3), "EXTRA");
}

TEST_F(LoadingTest, MissingMhsUsersGivesDefaults) {
  Add("Ann", "Lee", 1);
  MergeMhsUsers();
  EXPECT_EQ(Short(1), "ALEE");
  EXPECT_EQ(Saved(1), "<absent>");
}

TEST_F(LoadingTest, AGroupFileReadErrorIsARunTimeError) {
  dos_.Put("GROUPS.DEF", "SALES = ANN;\r\n");
  faults_.Fail(FaultyDos::Op::Read, "GROUPS.DEF", 1, 30, FaultyDos::FromThenOn);
  Ending e = RunToEnd(console_, [] { LoadGroups(); });
  ASSERT_TRUE(e.ended);
  EXPECT_EQ(e.exit.kind, EndKind::RunTimeError);
  EXPECT_EQ(e.exit.errorCode, 30);
  EXPECT_EQ(EntryCount, 0);
}

TEST_F(LoadingTest, MhsUsersMayHoldMoreLinesThanTheTable) {
  // A save writes one line per entry, and users and groups together may
  // exceed the table's first capacity.
  Add("Ann", "Lee", 1);
  std::string bytes;
  for (int i = 0; i < MaxEntries + 5; ++i) bytes += "\"G\",\"" + std::to_string(i) + "\",\"G @ H\"\r\n";
  bytes += "\"Ann\",\"Lee\",\"ANNL @ H\"\r\n";
  dos_.Put("MHSUSERS.TXT", bytes);
  Ending e = RunToEnd(console_, [] { MergeMhsUsers(); });
  EXPECT_FALSE(e.ended) << e.screen;
  EXPECT_EQ(Short(1), "ANNL");
}

TEST_F(LoadingTest, SortIsStableByUpperCasedShortNameAndMovesWholeEntries) {
  const std::vector<std::pair<std::string, std::string>> input = {
      {"BOB", "b1"}, {"ann", "a1"}, {"CAROL", "c1"}, {"", "e1"},
      {"Bob", "b2"}, {"\x84X", "x1"}, {"ZZ", "z1"}, {"", "e2"}};
  for (std::size_t i = 0; i < input.size(); ++i) {
    UserEntry& e = Add("F", input[i].second, static_cast<uint8_t>(i + 1));
    e.ShortName = PString<8>(input[i].first);
    e.MhsAccess = static_cast<uint8_t>(i % 2);
  }
  SortEntries();
  std::vector<std::string> order;
  for (int i = 1; i <= EntryCount; ++i) {
    order.push_back(Entries[i].LastName.str());
    // The ID and the access flag travel with their entry.
    int original = Entries[i].ObjectId[3] - 1;
    EXPECT_EQ(input[static_cast<std::size_t>(original)].second, Entries[i].LastName.str());
    EXPECT_EQ(Entries[i].MhsAccess, original % 2);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"e1", "e2", "a1", "b1", "b2", "c1", "z1", "x1"}));
}

TEST_F(LoadingTest, SortKeepsTheOrderOfEqualShortNamesInALargeTable) {
  const char* keys[] = {"C", "a", "B", "A", "c", "b"};
  for (int i = 0; i < 60; ++i) {
    UserEntry& e = Add("F", std::to_string(i), 1);
    e.ShortName = PString<8>(keys[i % 6]);
  }
  SortEntries();
  int previous = -1;
  std::string previousKey;
  for (int i = 1; i <= EntryCount; ++i) {
    std::string key = UpperCase(*Entries[i].ShortName);
    int original = std::stoi(Entries[i].LastName.str());
    ASSERT_GE(key, previousKey);
    if (key == previousKey) {
      EXPECT_LT(previous, original) << "at " << i;
    }
    previous = original;
    previousKey = key;
  }
}

}  // namespace
}  // namespace tq
