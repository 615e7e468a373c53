// Loading large and many-times-colliding tables: the indexed name search
// and the sort give exactly what the described linear search and bubble
// sort give, loading grows about linearly, and a stop request acts at the
// next record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/path_params.h"
#include "config/text_utils.h"
#include "core/program.h"
#include "driver/configuration.h"
#include "driver/tables.h"
#include "mhs/netdir_records.h"
#include "mhs/save_run.h"
#include "netware/shell_state.h"
#include "list_fixture.h"
#include "lists/list_reader.h"
#include "lists/loading.h"

namespace tq {
namespace {


class LoadScaleTest : public testing_lists::MemoryListTest {
 protected:
  void SetUp() override {
    MemoryListTest::SetUp();
    ResetTables();
  }
  void TearDown() override {
    ClearStopRequest();
    MemoryListTest::TearDown();
  }
  void LoadAll() {
    RecordCount = 0;
    ASSERT_TRUE(OpenList("TQUSERS.TXT"));
    LoadUsers();
    LoadGroups();
    MergeMhsUsers();
  }
};

// Names that collide under the name key in many ways.
std::string RandomName(std::mt19937& rng) {
  static const char* const parts[] = {"Ann", "ann", "A-nn", "ANN", "Lee", "l'ee", "Bob", "B.o.b",
                                      "Cy",  "",    " ",    "Ray", "(Ray)", "O'Hara", "o hara"};
  std::string s = parts[rng() % std::size(parts)];
  if (rng() % 3 == 0) s += parts[rng() % std::size(parts)];
  return s;
}

struct Generated {
  std::string users, groups, mhsUsers;
};

Generated Generate(unsigned seed, int users, int groups, int records) {
  std::mt19937 rng(seed);
  Generated g;
  for (int i = 0; i < users; ++i)
    g.users += "\"" + RandomName(rng) + "\",\"" + RandomName(rng) + "\",\"SYS:MAIL\\" +
               std::to_string(1000 + i) + "\"\r\n";
  for (int i = 0; i < groups; ++i) {
    std::string name = RandomName(rng) + (rng() % 2 ? " " : "") + RandomName(rng);
    if (name.find_first_not_of(' ') == std::string::npos) name = "G";
    g.groups += name + " = MEMBER;\r\n";
  }
  for (int i = 0; i < records; ++i)
    g.mhsUsers += "\"" + RandomName(rng) + "\",\"" + RandomName(rng) + "\",\"S" + std::to_string(i) +
                  " @ HOST\"\r\n";
  return g;
}

// The described search: the first entry in table order whose key matches,
// every entry's key computed anew.
int LinearFind(const std::vector<std::pair<std::string, std::string>>& names, const std::string& key) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (NameKey(names[i].first + names[i].second) == key) return static_cast<int>(i) + 1;
  return 0;
}

// The rule by which MHSUSERS.TXT records find their entries, as plain
// searches in table order: an unclaimed entry of the key with the same
// names, else the first unclaimed one of the key; when all are claimed, the
// last with the same names, else the last of the key.
int LinearClaim(const std::vector<std::pair<std::string, std::string>>& names,
                std::vector<bool>& claimed, const std::string& first, const std::string& last) {
  const std::string key = NameKey(first + last);
  int sameUnclaimed = 0, firstUnclaimed = 0, lastSame = 0, lastAny = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (NameKey(names[i].first + names[i].second) != key) continue;
    const int n = static_cast<int>(i) + 1;
    const bool same = names[i].first == first && names[i].second == last;
    lastAny = n;
    if (same) lastSame = n;
    if (!claimed[i]) {
      if (!firstUnclaimed) firstUnclaimed = n;
      if (same && !sameUnclaimed) sameUnclaimed = n;
    }
  }
  const int pick = sameUnclaimed ? sameUnclaimed : firstUnclaimed ? firstUnclaimed : lastSame ? lastSame : lastAny;
  if (pick) claimed[static_cast<std::size_t>(pick - 1)] = true;
  return pick;
}

TEST_F(LoadScaleTest, IndexedSearchesGiveWhatTheLinearSearchGives) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    ResetTables();
    const Generated g = Generate(seed, 150, 150, 300);
    dos_.Put("TQUSERS.TXT", g.users);
    dos_.Put("GROUPS.DEF", g.groups);
    dos_.Put("MHSUSERS.TXT", g.mhsUsers);
    LoadAll();

    // The reference: the user names, then each group name that no earlier
    // entry has by key; then each record on the entry the rule gives it.
    std::vector<std::pair<std::string, std::string>> names;
    const int users = 150;
    for (int i = 1; i <= users; ++i) names.emplace_back(Entries[i].FirstName.str(), Entries[i].LastName.str());
    GroupDefReader reader;
    OpenGroupDef("GROUPS.DEF", reader);
    std::vector<std::string> added;
    for (NextGroupToken(reader); !reader.AtEnd; NextGroupToken(reader)) {
      if (reader.Delimiter != '=' || LinearFind(names, NameKey(reader.Token)) != 0) continue;
      added.push_back(CollapseBlanks(reader.Token));
      names.emplace_back("", added.back());  // the same key as the entry made of it
    }
    CloseGroupDef(reader);
    ASSERT_EQ(EntryCount, users + static_cast<int>(added.size()));
    for (std::size_t k = 0; k < added.size(); ++k) {
      const UserEntry& e = Entries[users + 1 + static_cast<int>(k)];
      EXPECT_EQ(e.FirstName.empty() ? e.LastName.str() : e.FirstName.str() + " " + e.LastName.str(),
                added[k]);
    }
    names.clear();
    for (int i = 1; i <= EntryCount; ++i) names.emplace_back(Entries[i].FirstName.str(), Entries[i].LastName.str());
    std::vector<bool> claimed(names.size(), false);
    std::vector<std::string> saved(static_cast<std::size_t>(EntryCount) + 1, "<absent>");
    RecordCount = 0;
    ASSERT_TRUE(OpenList("MHSUSERS.TXT", NoRecordLimit));
    while (ReadRecord(3) != CtrlZ) {
      int i = LinearClaim(names, claimed, ListField[1].str(), ListField[2].str());
      if (i != 0) saved[static_cast<std::size_t>(i)] = ListField[3].str().substr(0, ListField[3].str().find(' '));
    }
    CloseList();
    for (int i = 1; i <= EntryCount; ++i) {
      const auto& s = Entries[i].SavedShortName;
      EXPECT_EQ(s ? s->str() : "<absent>", saved[static_cast<std::size_t>(i)]) << "entry " << i;
    }
  }
}

// Saves and the loads after them on generated sites in which many users
// share their names, byte for byte or by the name key, and the table's
// order differs from the order of their IDs: however often the supervisor
// saves, whatever he changed in between, every user gets back, by object
// ID, the short name and access he had at the save, counted as saved; a
// group by its name.
TEST_F(LoadScaleTest, ASaveAndTheNextLoadGiveEveryoneBackTheirOwnShortNameAndAccess) {
  MhsHostName = "HOST1";
  CurrentServer = "FS1";
  MhsMailPath = "FS1\\SYS:MHS\\MAIL";
  CustomPath.clear();
  const char* const firsts[] = {"Ann", "Ann", "Ann", "ann", "A-nn", "Bob", "Bob", ""};
  const char* const lasts[] = {"Lee", "Lee", "Lee", "LEE", "l'ee", "Ray", "Ray"};
  for (unsigned seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    dos_.files.clear();
    const int users = 20 + static_cast<int>(rng() % 80);
    std::set<uint32_t> used;
    std::string tqusers;
    for (int i = 0; i < users; ++i) {
      uint32_t id = 0;
      while (id == 0 || !used.insert(id).second) id = static_cast<uint32_t>(rng());
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08X", id);
      tqusers += "\"" + std::string(firsts[rng() % std::size(firsts)]) + "\",\"" + lasts[rng() % std::size(lasts)] +
                 "\",\"FS1\\SYS:MAIL\\" + hex + "\"\r\n";
    }
    dos_.Put("\\TQUSERS.TXT", tqusers);  // where the empty product path resolves it
    dos_.Put("GROUPS.DEF", "SALES TEAM = ANN;\r\nANN LEE = BOB;\r\nMARKETING = BOB;\r\n");
    LoadEntryTable();

    // Who is who: a user by object ID, a group by its names.
    auto who = [](const UserEntry& e) {
      return IsUser(e) ? std::string(e.ObjectId.begin(), e.ObjectId.end())
                       : "group " + e.FirstName.str() + "\n" + e.LastName.str();
    };
    int fresh = 0;
    for (int save = 1; save <= 4; ++save) {
      SCOPED_TRACE(save);
      // The supervisor's changes: at the first save every name, then some;
      // names stay unique, as the duplicate check makes them.
      for (int i = 1; i <= EntryCount; ++i) {
        UserEntry& e = Entries[i];
        if (save == 1 || rng() % 3 == 0) e.ShortName = PString<8>("N" + std::to_string(fresh++));
        if (IsUser(e) && rng() % 3 == 0) e.MhsAccess = e.MhsAccess ? 0 : 1;
      }
      SortEntries();
      std::map<std::string, std::pair<std::string, int>> atSave;
      for (int i = 1; i <= EntryCount; ++i)
        atSave[who(Entries[i])] = {std::string(ShortNameText(Entries[i])), Entries[i].MhsAccess};
      ASSERT_EQ(atSave.size(), static_cast<std::size_t>(EntryCount));
      dos_.Put("MHSUSERS.TXT", MhsUsersText(TableEntries(), MhsHostName.view()));
      dos_.Put("TQNETDIR.TAB", TqNetdirBytes(TableEntries(), CurrentServer.view(), MhsMailPath.view()));

      ResetTables();
      LoadEntryTable();
      ASSERT_EQ(static_cast<std::size_t>(EntryCount), atSave.size());
      for (int i = 1; i <= EntryCount; ++i) {
        const UserEntry& e = Entries[i];
        const auto& [name, access] = atSave.at(who(e));
        EXPECT_EQ(ShortNameText(e), name) << e.FirstName.str() << " " << e.LastName.str();
        ASSERT_TRUE(e.SavedShortName);
        EXPECT_EQ(e.SavedShortName->str(), name);
        EXPECT_EQ(e.MhsAccess, access) << name;
      }
      if (HasFailure()) return;
    }
  }
}

TEST_F(LoadScaleTest, TheSortGivesTheOrderOfTheBubbleSort) {
  std::mt19937 rng(7);
  const char* const names[] = {"", "a", "A", "ab", "AB", "B", "b-1", "B-1", "#", "$", "\x84", "Z9", "z9"};
  for (int round = 0; round < 20; ++round) {
    ResetTables();
    const int n = 1 + static_cast<int>(rng() % 120);
    for (int i = 1; i <= n; ++i) {
      UserEntry& e = AppendEntry();
      e.LastName = std::to_string(i);
      e.ShortName = PString<8>(names[rng() % std::size(names)]);
    }
    std::vector<UserEntry> bubble(Entries.begin() + 1, Entries.begin() + 1 + n);
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (std::size_t i = 0; i + 1 < bubble.size(); ++i)
        if (UpperCase(*bubble[i].ShortName) > UpperCase(*bubble[i + 1].ShortName)) {
          std::swap(bubble[i], bubble[i + 1]);
          swapped = true;
        }
    }
    SortEntries();
    for (int i = 1; i <= n; ++i)
      ASSERT_EQ(Entries[i].LastName.str(), bubble[static_cast<std::size_t>(i - 1)].LastName.str())
          << "round " << round << " position " << i;
  }
}

TEST_F(LoadScaleTest, ALargeLoadTakesAboutLinearTime) {
  std::string users, groups, mhsUsers;
  for (int i = 0; i < MaxEntries; ++i) {
    users += "\"First" + std::to_string(i) + "\",\"Last\",\"SYS:MAIL\\" + std::to_string(10000 + i) + "\"\r\n";
    mhsUsers += "\"First" + std::to_string(i) + "\",\"Last\",\"U" + std::to_string(i) + " @ HOST\"\r\n";
  }
  const int groupCount = 30000;
  for (int i = 0; i < groupCount; ++i) {
    groups += "GROUP " + std::to_string(i) + " = MEMBER;\r\n";
    mhsUsers += "\"GROUP\",\"" + std::to_string(i) + "\",\"G" + std::to_string(i) + " @ HOST\"\r\n";
  }
  dos_.Put("TQUSERS.TXT", users);
  dos_.Put("GROUPS.DEF", groups);
  dos_.Put("MHSUSERS.TXT", mhsUsers);
  const auto start = std::chrono::steady_clock::now();
  LoadAll();
  SortEntries();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(EntryCount, MaxEntries + groupCount);
  // The squared search took over a minute here; the indexed one takes well
  // under a second (about two under the sanitizers).
  EXPECT_LT(seconds, 10.0);
  for (int i = 1; i <= EntryCount; ++i) ASSERT_TRUE(Entries[i].SavedShortName.has_value()) << i;
}

// A stop signal during the load ends the program at the next record,
// through the exit chain, instead of after the whole load.
TEST_F(LoadScaleTest, AStopRequestActsAtTheNextRecord) {
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "\"A\",\"B" + std::to_string(i) + "\",\"SYS:MAIL\\1" + std::to_string(i) + "\"\r\n";
  struct Case {
    const char* file;
    std::function<void()> load;
  };
  const Case cases[] = {
      {"TQUSERS.TXT", [] {
         RecordCount = 0;
         if (OpenList("TQUSERS.TXT")) LoadUsers();
       }},
      {"GROUPS.DEF", [] { LoadGroups(); }},
      {"MHSUSERS.TXT", [] { MergeMhsUsers(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ResetTables();
    ClearStopRequest();
    dos_.files.clear();
    std::string text = big;
    if (std::string(c.file) == "GROUPS.DEF") {
      text.clear();
      for (int i = 0; i < 1000; ++i) text += "G" + std::to_string(i) + " = X;\r\n";
    }
    dos_.Put(c.file, text);
    int reads = 0;
    dos_.onRead = [&] {
      if (++reads == 1) RequestStop(SIGTERM);
    };
    Ending e = RunToEnd(console_, c.load);
    dos_.onRead = nullptr;
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.exit.kind, EndKind::Signal);
    EXPECT_EQ(e.exit.exitCode, 128 + SIGTERM);
    EXPECT_LE(EntryCount, 1) << "stopped within the first records";
    EXPECT_LE(RecordCount, 1);
  }
}

}  // namespace
}  // namespace tq
