// nwsim demo and nwsim files: every layout is made whole and the program,
// run in-process on it, passes its start-up checks by that layout's road and
// shows its list; a save on the standard site is shown by nwsim files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "console/memory_console.h"
#include "core/platform.h"
#include "dos/host_dos.h"
#include "driver/entry.h"
#include "sim/demo_site.h"
#include "sim/network_setup.h"
#include "sim/nwsim_commands.h"
#include "sim/server_state.h"
#include "sim/sim_server.h"
#include "sim/workstation_file.h"
#include "sim/workstation_run.h"
#include "support/no_block.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

struct Result {
  int code;
  std::string out, err;
};

Result Nwsim(std::vector<std::string> args) {
  std::istringstream in;
  std::ostringstream out, err;
  const int code = sim::RunNwsim(args, in, out, err);
  return {code, out.str(), err.str()};
}

// A site made by nwsim demo in a temporary tree, and the program's runs on it.
class DemoSiteTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("NWSIM_MHSUSER", TQ_MHSUSER, 1); }
  void TearDown() override {
    unsetenv("NWSIM_MHSUSER");
    SetPlatform(Platform{});
  }

  std::string Site() const { return tree_->Path("site"); }
  void Make(const std::string& layout) {
    const Result r = Nwsim({"demo", Site(), "--layout", layout});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  // Runs the program to its end on the site (the keys as the console's),
  // on the workstation as its main() sets it up: the user utility runs on it.
  int Run(MemoryConsole& console, std::vector<std::string> args = {}) {
    run_ = sim::AdoptWorkstation(Site() + "/workstation.toml", "");
    Platform p;
    p.console = &console;
    p.dos = &run_->Dos();
    p.shell = run_->Shell();
    p.args = std::move(args);
    return RunProgram(p);
  }
  sim::ServerState State(const char* server) { return sim::LoadServerState(Site() + "/state/" + server + ".toml"); }

  std::unique_ptr<TempTree> tree_ = std::make_unique<TempTree>();
  std::unique_ptr<sim::WorkstationRun> run_;
};

constexpr char AddressBookMessage[] = "ERROR: MHS Name Duplicated on another Server, Please Modify";

TEST_F(DemoSiteTest, EveryLayoutStartsByItsOwnRoadAndShowsItsList) {
  struct Case {
    const char* layout;
    const char* keys;  // typed before F10
    const char* mhs;   // where nwsim files finds MHS
  };
  for (const Case& c : {Case{"standard", "", "FS1\\SYS:MHS (named by MHSPATH.TXT)"},
                        Case{"remote-mhs", "", "FS2\\SYS:MHS (named by MHSPATH.TXT)"},
                        Case{"old-mhs", "", "FS1\\VOL1:MHS (named by MV)"},
                        Case{"fresh", "MKT", "FS1\\SYS:MHS (at the root of SYS)"}}) {
    SCOPED_TRACE(c.layout);
    tree_ = std::make_unique<TempTree>();
    Make(c.layout);
    const Result files = Nwsim({"files", Site()});
    ASSERT_EQ(files.code, 0) << files.err;
    EXPECT_NE(files.out.find("MHS directory " + std::string(c.mhs)), std::string::npos) << files.out;

    MemoryConsole console;
    std::string firstScreen;
    console.Then([&](MemoryConsole& con) { firstScreen = con.Dump(); }).Keys(c.keys).Extended(scan::F10);
    std::string refused;
    console.Then([&](MemoryConsole& con) { refused = con.Dump(); });
    Run(console);
    EXPECT_NE(firstScreen.find("47 Users/Groups"), std::string::npos) << firstScreen;
    // The address book gives DMILLER to David Miller of FS2.
    EXPECT_NE(refused.find(AddressBookMessage), std::string::npos) << refused;
    EXPECT_NE(refused.find("David          Miller                DMILLER"), std::string::npos) << refused;
  }
}

TEST_F(DemoSiteTest, LayoutsDifferWhereTheirRoadsDo) {
  Make("fresh");
  for (const char* f : {"MHSUSERS.TXT", "TQNETDIR.TAB", "MHSPATH.TXT"})
    EXPECT_FALSE(tree_->Exists("site/fs1/sys/TESSIMAL/" + std::string(f))) << f;
  EXPECT_FALSE(tree_->Exists("site/fs1/sys/MHS/MAIL/GATES/TQ/PUBLIC/TQPATH.TXT"));
  EXPECT_TRUE(tree_->Exists("site/fs1/sys/MHS/MAIL/GATES/TQ/PUBLIC"));
  // At least 40 users, each of them in FS1's bindery with the ID of TQUSERS.TXT.
  const sim::ServerState fs1 = State("FS1");
  std::istringstream users(tree_->Read("site/fs1/sys/TESSIMAL/TQUSERS.TXT"));
  int count = 0;
  for (std::string line; std::getline(users, line); ++count) {
    const std::string id = line.substr(line.rfind('\\') + 1, 8);
    EXPECT_NE(fs1.Find(static_cast<uint32_t>(std::stoul(id, nullptr, 16))), nullptr) << line;
  }
  EXPECT_GE(count, 40);

  tree_ = std::make_unique<TempTree>();
  Make("remote-mhs");
  // MHS on FS2 (NetWare 2.15), where only TESSIMAL has rights; FS1 has none.
  EXPECT_TRUE(tree_->Exists("site/fs2/sys/MHS/MAIL/PUBLIC/NETDIR.TAB"));
  EXPECT_FALSE(tree_->Exists("site/fs1/sys/MHS"));
  EXPECT_NE(tree_->Read("site/workstation.toml").find("version = \"2.15\""), std::string::npos);
  const sim::ServerState fs2 = State("FS2");
  const auto mhsRights = fs2.trustees.find("SYS:MHS");
  ASSERT_NE(mhsRights, fs2.trustees.end());
  ASSERT_EQ(mhsRights->second.size(), 1u);
  EXPECT_EQ(fs2.Find(mhsRights->second.begin()->first)->name, "TESSIMAL");
  EXPECT_NE(tree_->Read("site/fs2/sys/MHS/MAIL/GATES/TQ/PUBLIC/TQPATH.TXT"), "");

  tree_ = std::make_unique<TempTree>();
  Make("old-mhs");
  EXPECT_FALSE(tree_->Exists("site/fs1/sys/TESSIMAL/MHSPATH.TXT"));
  EXPECT_FALSE(tree_->Exists("site/fs1/sys/MHS"));
  EXPECT_NE(tree_->Read("site/fs1/vol1/MHS/EXE/MHSVER.COM").find("MHS-Version: 1.10"), std::string::npos);
  EXPECT_NE(tree_->Read("site/workstation.toml").find("MV = 'FS1\\VOL1:MHS'"), std::string::npos);
  // The start-up makes TESSIMAL a trustee of an MHS on a volume other than SYS.
  MemoryConsole console;
  Run(console);
  const sim::ServerState after = State("FS1");
  const auto vol1 = after.trustees.find("VOL1:MHS");
  ASSERT_NE(vol1, after.trustees.end());
  EXPECT_EQ(after.Find(vol1->second.begin()->first)->name, "TESSIMAL");
}

TEST_F(DemoSiteTest, TheMaximalSiteLoadsAndSavesAtOnce) {
  Make("maximal");
  const Result files = Nwsim({"files", Site()});
  ASSERT_EQ(files.code, 0) << files.err;
  for (const char* line : {"MHSUSERS.TXT: 2400 lines\n", "TQNETDIR.TAB: 2400 records", "NETDIR.TAB: 20000 records\n"})
    EXPECT_NE(files.out.find(line), std::string::npos) << line;
  // Record 10000 and those after it are listed like the first ones, without their numbers.
  const std::size_t from = files.out.find("NETDIR.TAB: 20000 records\n"), to = files.out.find("Gateway directory");
  ASSERT_LT(from, to);
  std::istringstream netdir(files.out.substr(from, to - from));
  std::string line;
  std::getline(netdir, line);
  int records = 0;
  for (; std::getline(netdir, line); ++records)
    ASSERT_TRUE(line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') << "record " << records << ": " << line;
  EXPECT_EQ(records, 20000);
  const std::string index = tree_->Read("site/fs1/sys/TESSIMAL/BOOK/TQBOOK.IDX");
  ASSERT_GE(index.size(), 7u);
  EXPECT_EQ(static_cast<uint8_t>(index[5]) | static_cast<uint8_t>(index[6]) << 8, 20000);
  const sim::ServerState fs1 = State("FS1");
  EXPECT_EQ(std::count_if(fs1.objects.begin(), fs1.objects.end(), [](const sim::BinderyObject& o) { return o.type == 1; }),
            1200 + 2);  // with SUPERVISOR and TESSIMAL
  // Every short name was saved before and the address book agrees: the
  // first F10 saves, and registers nobody again (NETDIR.TAB gains no record).
  MemoryConsole console;
  std::string first;
  console.Then([&](MemoryConsole& con) { first = con.Dump(); }).Extended(scan::F10);
  EXPECT_EQ(Run(console), 0) << console.Dump();
  EXPECT_NE(first.find("2400 Users/Groups"), std::string::npos) << first;
  const Result after = Nwsim({"files", Site()});
  EXPECT_NE(after.out.find("NETDIR.TAB: 20000 records\n"), std::string::npos);
}

// The command line's road: FS2's installation, reached by the login as
// TESSIMAL, lists its users and saves them; the address book of its own
// directory finds David Miller of FS2 where he belongs.
TEST_F(DemoSiteTest, TheSecondInstallationSavesOnTheCommandLinesRoad) {
  Make("standard");
  MemoryConsole console;
  std::string first;
  console.Then([&](MemoryConsole& con) { first = con.Dump(); }).Extended(scan::F10);
  EXPECT_EQ(Run(console, {"FS2"}), 0) << console.Dump();
  EXPECT_NE(first.find("6 Users/Groups"), std::string::npos) << first;
  EXPECT_NE(first.find("Kim            Wong                  KWONG"), std::string::npos) << first;
  EXPECT_EQ(console.Dump().find("Tessimal string"), std::string::npos) << console.Dump();
  // MHSUSERS.TXT is written in the current directory, F:\TESSIMAL on FS1.
  const Result after = Nwsim({"files", Site()});
  ASSERT_EQ(after.code, 0) << after.err;
  for (const char* line : {"MHSUSERS.TXT: 6 lines\n", "  \"Kim\",\"Wong\",\"KWONG @ HOST1\"\n",
                           "  \"David\",\"Miller\",\"DMILLER @ HOST1\"\n"})
    EXPECT_NE(after.out.find(line), std::string::npos) << line << after.out;
}

TEST_F(DemoSiteTest, RefusesADirectoryInUseAndAnUnknownLayout) {
  tree_->Write("site/notes.txt", "mine\n");
  Result r = Nwsim({"demo", Site()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("is not empty"), std::string::npos) << r.err;
  EXPECT_EQ(tree_->List("site"), std::vector<std::string>{"notes.txt"});
  tree_->Write("file", "x");
  EXPECT_EQ(Nwsim({"demo", tree_->Path("file")}).code, 1);

  r = Nwsim({"demo", tree_->Path("other"), "--layout", "maximum"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("no layout \"maximum\"; there are standard remote-mhs old-mhs fresh maximal"), std::string::npos)
      << r.err;
  EXPECT_FALSE(tree_->Exists("other"));
  EXPECT_EQ(Nwsim({"demo"}).code, 2);
  EXPECT_EQ(Nwsim({"demo", tree_->Path("other"), "--layout"}).code, 2);
  // An empty directory is taken.
  tree_->MakeDir("empty");
  EXPECT_EQ(Nwsim({"demo", tree_->Path("empty")}).code, 0);

  // A site that cannot be made whole leaves nothing behind.
  setenv("NWSIM_MHSUSER", tree_->Path("no-such-mhsuser").c_str(), 1);
  r = Nwsim({"demo", tree_->Path("half")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no mhsuser program at"), std::string::npos) << r.err;
  EXPECT_FALSE(tree_->Exists("half"));
  tree_->MakeDir("kept");
  EXPECT_EQ(Nwsim({"demo", tree_->Path("kept")}).code, 1);
  EXPECT_TRUE(tree_->List("kept").empty());
}

// A NETDIR.TAB that is a directory or a FIFO is a fault that names it, not
// an empty directory, and a FIFO is never waited on.
TEST_F(DemoSiteTest, ANetdirThatIsNoFileIsAFault) {
  Make("standard");
  const std::string netdir = "site/fs1/sys/MHS/MAIL/PUBLIC/NETDIR.TAB";
  const std::string ws = Site() + "/workstation.toml";
  struct Case {
    const char* kind;
    const char* fault;
  };
  for (const Case& c : {Case{"directory", "is a directory, not a file"}, Case{"FIFO", "is a FIFO, not a file"}}) {
    SCOPED_TRACE(c.kind);
    std::filesystem::remove_all(tree_->Path(netdir));
    if (std::string(c.kind) == "FIFO")
      ASSERT_EQ(::mkfifo(tree_->Path(netdir).c_str(), 0644), 0);
    else
      tree_->MakeDir(netdir);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"files", Site()},
                                                 std::vector<std::string>{"netdir", ws, "FS1", "SYS:MHS"}}) {
      Result r;
      EXPECT_TRUE(ReturnsWithoutBlocking(tree_->Path(netdir), [&] { r = Nwsim(args); })) << args[0];
      EXPECT_EQ(r.code, 1) << args[0] << "\n" << r.out;
      EXPECT_EQ(r.err, "nwsim: " + tree_->Path(netdir) + " " + c.fault + "\n") << args[0];
    }
  }
}

// nwsim files takes MHSPATH.TXT's line and MV as the program does: blanks
// around them dropped, and one of blanks alone names nothing.
TEST_F(DemoSiteTest, FilesFindMhsWithBlanksAsTheProgramDoes) {
  struct Case {
    const char* layout;
    const char* mhsPath;  // MHSPATH.TXT's new text, or none
    const char* mv;       // MV's new value, or none
    const char* mhs;
  };
  for (const Case& c : {Case{"standard", "  FS1\\SYS:MHS  \r\n", nullptr, "FS1\\SYS:MHS (named by MHSPATH.TXT)"},
                        Case{"standard", " FS1\\SYS:MHS\\MAIL\\GATES\\TQ\\PUBLIC\r\n", nullptr,
                             "FS1\\SYS:MHS (named by MHSPATH.TXT)"},
                        Case{"old-mhs", "   \r\n", nullptr, "FS1\\VOL1:MHS (named by MV)"},
                        Case{"old-mhs", "MHS\\MAIL\\GATES\\TQ\\PUBLIC\r\n", nullptr, "FS1\\VOL1:MHS (named by MV)"},
                        Case{"old-mhs", nullptr, "FS1\\VOL1:MHS ", "FS1\\VOL1:MHS (named by MV)"},
                        Case{"fresh", nullptr, "   ", "FS1\\SYS:MHS (at the root of SYS)"}}) {
    SCOPED_TRACE(std::string(c.layout) + " " + (c.mhsPath ? c.mhsPath : "") + "|" + (c.mv ? c.mv : ""));
    tree_ = std::make_unique<TempTree>();
    Make(c.layout);
    if (c.mhsPath) tree_->Write("site/fs1/sys/TESSIMAL/MHSPATH.TXT", c.mhsPath);
    if (c.mv) {
      std::string ws = tree_->Read("site/workstation.toml");
      const std::size_t mv = ws.find("MV = '");
      if (mv != std::string::npos)
        ws.replace(mv, ws.find('\n', mv) - mv, "MV = '" + std::string(c.mv) + "'");
      else
        ws.insert(ws.find("[drives.C]"), "[environment]\nMV = '" + std::string(c.mv) + "'\n\n");
      tree_->Write("site/workstation.toml", ws);
    }
    const Result files = Nwsim({"files", Site()});
    ASSERT_EQ(files.code, 0) << files.err;
    EXPECT_NE(files.out.find("MHS directory " + std::string(c.mhs) + "\n"), std::string::npos) << files.out;
  }
}

TEST_F(DemoSiteTest, FilesShowWhatASaveChanged) {
  Make("standard");
  const Result before = Nwsim({"files", Site() + "/workstation.toml"});
  ASSERT_EQ(before.code, 0) << before.err;
  // The refused short names fixed, then saved.
  MemoryConsole console;
  console.Extended(scan::F10).Keys("1").Extended(scan::F10).Keys("2").Extended(scan::F10);
  EXPECT_EQ(Run(console), 0) << console.Dump();
  const Result after = Nwsim({"files", Site()});
  ASSERT_EQ(after.code, 0) << after.err;
  for (const char* line : {
           "MHSUSERS.TXT: 47 lines",
           "  \"David\",\"Miller\",\"DMILLER1 @ HOST1\"",
           "  \"Jane\",\"Smith\",\"JSMITH2 @ HOST1\"",
           "  DMILLER1  Yes  \"David Miller\"  mail FS1\\SYS:MAIL\\1B000033  MHS FS1\\SYS:MHS\\MAIL\\USERS\\DMILLER1\\TQ",
           "  user  DMILLER1  \"David Miller\"  apps TQ,MHS  value MHS  owner DMILLER",
           "  user  JSMITH2   \"Jane Smith\"  apps TQ,MHS  value MHS  owner JASMITH",
           "  user  CHER      \"Cher\"  apps TQ,MHS  value MHS  owner CHER",
       }) {
    EXPECT_EQ(before.out.find(line), std::string::npos) << line;
    EXPECT_NE(after.out.find(line), std::string::npos) << line << "\n" << after.out;
  }
  // What an earlier save left is what this one writes for the same entries.
  for (const char* line : {"  user  ALEE      \"Ann Lee\"  apps TQ,MHS  value MHS  owner ALEE\n",
                           "  \"Ann\",\"Lee\",\"ALEE @ HOST1\"\n",
                           "  ALEE      Yes  \"Ann Lee\"  mail FS1\\SYS:MAIL\\1B000010  MHS FS1\\SYS:MHS\\MAIL\\USERS\\ALEE\\TQ\n",
                           "  FWILSON   No   \"Frank Wilson\"",
                           "  TR.TQS          4416 bytes  1994-05-02 09:30\n",
                           "TQPATH.TXT: 1 line\n  FS1\\SYS:TESSIMAL\n"}) {
    EXPECT_NE(before.out.find(line), std::string::npos) << line << before.out;
    EXPECT_NE(after.out.find(line), std::string::npos) << line;
  }
}

// The names of the lines of a listing that start with prefix, as a sorted
// list: the second word of each.
std::set<std::string> NamesOf(const std::vector<std::string>& lines, std::string_view prefix) {
  std::set<std::string> names;
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) names.insert(l.substr(prefix.size(), l.find(' ', prefix.size()) - prefix.size()));
  return names;
}

// The lines of b that a does not have.
std::vector<std::string> LinesNotIn(const std::string& a, const std::string& b) {
  std::multiset<std::string> old;
  std::istringstream in(a);
  for (std::string l; std::getline(in, l);) old.insert(l);
  std::vector<std::string> fresh;
  std::istringstream out(b);
  for (std::string l; std::getline(out, l);) {
    auto it = old.find(l);
    if (it == old.end()) fresh.push_back(l);
    else old.erase(it);
  }
  return fresh;
}

// The report after the demo road's save names what nwsim files shows it
// changed; a run that ends without a save reports nothing.
TEST_F(DemoSiteTest, TheReportAfterTheSaveNamesWhatItChanged) {
  Make("standard");
  const Result before = Nwsim({"files", Site()});
  ASSERT_EQ(before.code, 0) << before.err;
  // Refused twice and left with no more keys: the keyboard closes, no save.
  MemoryConsole refused;
  refused.Extended(scan::F10).Keys("1").Extended(scan::F10);
  EXPECT_NE(Run(refused), 0);
  EXPECT_EQ(SaveReport(), "");
  EXPECT_EQ(Nwsim({"files", Site()}).out, before.out);

  MemoryConsole console;
  console.Extended(scan::F10).Keys("1").Extended(scan::F10).Keys("2").Extended(scan::F10);
  ASSERT_EQ(Run(console), 0) << console.Dump();
  const std::string report = SaveReport();
  EXPECT_EQ(report,
            "Saved: 4 short names registered with MHS (CHER, DMILLER1, JSMITH2, MANN-LEE).\n"
            "MHSUSERS.TXT 47 entries and TQNETDIR.TAB 47 records rewritten in\n"
            "  FS1\\SYS:TESSIMAL.\n"
            "NETDIR.TAB in FS1\\SYS:MHS\\MAIL\\PUBLIC: 47 user records rewritten, 4 of them\n"
            "  changed (CHER, DMILLER1, JSMITH2, MANN-LEE).\n"
            "Gateway files written to FS1\\SYS:MHS\\MAIL\\GATES\\TQ\\PUBLIC (VEVODO.EXE, TR.TQS,\n"
            "  TQPATH.TXT).\n");
  const Result after = Nwsim({"files", Site()});
  ASSERT_EQ(after.code, 0) << after.err;
  // The NETDIR.TAB records that came and went are those of the names it
  // registered and edited; the counts are the files'.
  const std::set<std::string> four{"CHER", "DMILLER1", "JSMITH2", "MANN-LEE"};
  EXPECT_EQ(NamesOf(LinesNotIn(before.out, after.out), "  user  "), four);
  EXPECT_EQ(NamesOf(LinesNotIn(after.out, before.out), "  user  "), std::set<std::string>{});
  for (const char* line : {"MHSUSERS.TXT: 47 lines\n", "TQNETDIR.TAB: 47 records", "NETDIR.TAB: 53 records\n"})
    EXPECT_NE(after.out.find(line), std::string::npos) << line;
  EXPECT_NE(before.out.find("NETDIR.TAB: 49 records\n"), std::string::npos);
}

}  // namespace
}  // namespace tq
