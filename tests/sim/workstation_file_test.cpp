/*
 * Writes TOML workstation descriptions into a temporary tree, loads them with LoadWorkstation and
 * checks either the resulting Workstation or the file, line and words of the WorkstationError
 * thrown. Two tests also apply the result to a HostDos, so that drives, current directories and
 * environment are seen through DOS calls. An extension class stands in for the network sections
 * and shows which keys the loader leaves to it. The last test changes the process's directory and
 * environment, and puts both back before it checks what was loaded.
 */
#include "sim/workstation_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "dos/host_dos.h"
#include "support/no_block.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

class WorkstationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mixed case of Data shows whether a DOS name such as TQ\DATA finds the host directory as
    // it is spelled.
    tree.MakeDir("local/c/TQ/Data");
    tree.MakeDir("local/f/PUBLIC");
  }
  // Each call writes the same ws/station.toml, so an earlier returned path now names the newest
  // text. The file lies in ws, which is why the descriptions reach the drives through "../local".
  std::string Describe(std::string_view text) {
    tree.Write("ws/station.toml", text);
    return tree.Path("ws/station.toml");
  }
  TempTree tree;
};

// Case is mixed on purpose in the program, the drive f, comspec and current_dir, since the tests
// expect the loader to bring these to upper case.
constexpr const char* kGood = R"(# a workstation
[workstation]
current_drive = "F"
program = "f:\\public\\dizeruza.exe"

[environment]
MV = "FS1\\SYS:MHS"
comspec = "C:\\COMMAND.COM"

[drives.C]
path = "../local/c"
current_dir = "\\tq\\data"

[drives.f]
path = "../local/f"
)";

TEST_F(WorkstationTest, ReadsADescription) {
  Workstation ws = LoadWorkstation(Describe(kGood));
  EXPECT_EQ(ws.currentDrive, 'F');
  EXPECT_EQ(ws.program, "F:\\PUBLIC\\DIZERUZA.EXE");
  ASSERT_EQ(ws.drives.size(), 2u);
  EXPECT_EQ(ws.drives.at('C').hostDir, tree.Path("local/c"));  // relative to the file
  // The leading backslash is dropped and the case raised: "\tq\data" becomes TQ\DATA. A drive
  // without current_dir, like F, stands at its root, the empty string.
  EXPECT_EQ(ws.drives.at('C').currentDir, "TQ\\DATA");
  EXPECT_EQ(ws.drives.at('F').currentDir, "");
  // Only the names are raised to upper case; the values stay as written. The comparison also fixes
  // the order of the pairs.
  EXPECT_EQ(ws.environment, (std::vector<std::pair<std::string, std::string>>{
                                {"MV", "FS1\\SYS:MHS"}, {"COMSPEC", "C:\\COMMAND.COM"}}));

  HostDos dos;
  ApplyWorkstation(ws, dos);
  // CurrentDrive counts from 0 for A, so F is 5. GetCurrentDirectory below counts from 1 for A, so
  // C is 3, and 0 means the current drive.
  EXPECT_EQ(dos.CurrentDrive(), 'F' - 'A');
  std::string dir;
  ASSERT_EQ(dos.GetCurrentDirectory(3, dir), 0);
  EXPECT_EQ(dir, "TQ\\DATA");
  // C:X.TXT has no backslash after the colon, so it starts from C's current directory. The next
  // name has no drive at all and goes to F, the current one. X.TXT need not exist for its host
  // path to be formed.
  EXPECT_EQ(dos.HostPathOf("C:X.TXT"), tree.Path("local/c/TQ/Data/X.TXT"));
  EXPECT_EQ(dos.HostPathOf("PUBLIC\\X.TXT"), tree.Path("local/f/PUBLIC/X.TXT"));
  EXPECT_EQ(dos.ProgramPath(), "F:\\PUBLIC\\DIZERUZA.EXE");
  EXPECT_EQ(dos.GetEnv("MV"), "FS1\\SYS:MHS");
  EXPECT_EQ(dos.GetEnv("HOME"), std::nullopt);  // only what the description gives
}

TEST_F(WorkstationTest, FaultsNameTheLine) {
  const std::string drives = "[drives.C]\npath = \"../local/c\"\n";
  struct Case {
    std::string text;
    int line;
    std::string fault;
  } cases[] = {
      {drives + "[printer]\nport = 1\n", 3, "unknown key \"printer\""},
      {"[workstation]\ncurrent_drive = \"C\"\ncolour = 1\n" + drives, 3, "unknown key \"colour\""},
      {drives + "speed = 3\n", 3, "unknown key \"speed\" for drive C:"},
      {"[workstation]\ncurrent_drive = 3\n" + drives, 2, "current_drive must be a string"},
      {"[workstation]\ncurrent_drive = \"CD\"\n" + drives, 2, "is not a drive letter"},
      {"[workstation]\ncurrent_drive = \"D\"\n" + drives, 2, "current drive D: is not defined"},
      {"[workstation]\nprogram = \"E:\\\\TQ.EXE\"\n" + drives, 2, "on drive E:, which is not defined"},
      {"[workstation]\nprogram = \"TQ.EXE\"\n" + drives, 2, "not a full DOS path"},
      {"[drives.CC]\npath = \"../local/c\"\n", 1, "drive letter \"CC\" is not A to Z"},
      {"[drives.1]\npath = \"../local/c\"\n", 1, "drive letter \"1\" is not A to Z"},
      {drives + "[drives.c]\npath = \"../local/c\"\n", 3, "drive C: given twice"},
      {drives + "[drives.C]\npath = \"../local/f\"\n", 3, ""},  // TOML's own duplicate table
      {"[drives.C]\npath = \"../nowhere\"\n", 2, "does not exist"},
      {"[drives.C]\npath = \"../local/c\"\ncurrent_dir = \"\\\\TQ\\\\NONE\"\n", 3,
       "current directory \\TQ\\NONE of drive C: does not exist"},
      {"[drives.C]\npath = \"../local/c\"\ncurrent_dir = \"..\"\n", 3, "may not contain"},
      {"[drives.C]\ncurrent_dir = \"\\\\\"\n", 1, "has no host directory"},
      {"drives = 5\n", 1, "\"drives\" must be a table"},
      {drives + "[environment]\nMV = 15\n", 4, "environment variable MV must be a string"},
      {drives + "[environment]\nMV = \"A\"\nmv = \"B\"\n", 5, "environment variable MV given twice"},
      {"[workstation]\ncurrent_drive = \"C\"\n", 0, "no drives defined"},
      {drives + "oops = = 1\n", 3, ""},  // a TOML syntax error
  };
  for (const auto& c : cases) {
    std::string file = Describe(c.text);
    try {
      LoadWorkstation(file);
      // ADD_FAILURE does not leave the test, so the remaining cases still run after one is wrongly
      // accepted.
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const WorkstationError& e) {
      EXPECT_EQ(e.File(), file);
      EXPECT_EQ(e.Line(), c.line) << c.text << "\n" << e.what();
      EXPECT_NE(e.Fault().find(c.fault), std::string::npos) << e.what();
      std::string prefix = file + (c.line ? ":" + std::to_string(c.line) : "") + ": ";
      EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    }
  }
  // A current directory through a symbolic link out of the drive is named
  // for what it is.
  tree.MakeDir("elsewhere/SUB");
  // A link's target is resolved from the directory that holds the link: three steps up from
  // local/c/TQ is the root of the tree, where elsewhere lies, outside drive C.
  tree.Symlink("../../../elsewhere", "local/c/TQ/OUT");
  tree.Symlink("NOWHERE", "local/c/TQ/DANGLING");
  try {
    LoadWorkstation(Describe("[drives.C]\npath = \"../local/c\"\ncurrent_dir = \"TQ\\\\DANGLING\"\n"));
    ADD_FAILURE() << "accepted a link to nothing";
  } catch (const WorkstationError& e) {
    // A link to nothing counts as a missing directory, not as one that leads out of the drive,
    // although its target is named inside it.
    EXPECT_EQ(e.Fault(), "current directory \\TQ\\DANGLING of drive C: does not exist");
  }
  // Backslashes are escaped twice, once for C++ and once for TOML, so these read TQ\OUT and
  // TQ\out\SUB. In the second the link is neither the last part nor in its own case, yet the
  // message must still name the link, TQ\OUT.
  for (const char* dir : {"TQ\\\\OUT", "TQ\\\\out\\\\SUB"}) {
    std::string file = Describe(std::string("[drives.C]\npath = \"../local/c\"\ncurrent_dir = \"") + dir + "\"\n");
    try {
      LoadWorkstation(file);
      ADD_FAILURE() << "accepted " << dir;
    } catch (const WorkstationError& e) {
      EXPECT_EQ(e.Line(), 3);
      EXPECT_NE(e.Fault().find("of drive C: leads out of the drive (TQ\\OUT is a symbolic link to a "
                               "place outside it)"),
                std::string::npos)
          << e.what();
    }
  }
  try {
    LoadWorkstation(tree.Path("ws/missing.toml"));
    ADD_FAILURE() << "a missing file was accepted";
  } catch (const WorkstationError& e) {
    EXPECT_EQ(e.File(), tree.Path("ws/missing.toml"));
  }
}

// The duplicate check of the environment grows linearly: 50,000 variables
// took seconds when every pair was compared.
TEST_F(WorkstationTest, ManyEnvironmentVariablesLoadQuickly) {
  std::string text = "[drives.C]\npath = \"../local/c\"\n[environment]\n";
  for (int i = 0; i < 50000; ++i) text += "V" + std::to_string(i) + " = \"x\"\n";
  // v77 and V77 are two different keys to TOML, so the parser lets them pass and the loader's own
  // check, which ignores case, has to find the pair.
  const std::string file = Describe(text + "v77 = \"again\"\n");
  // The measured time covers both loads, the refused one and the good one, and also the writing of
  // the second file.
  const auto start = std::chrono::steady_clock::now();
  try {
    LoadWorkstation(file);
    ADD_FAILURE() << "a variable given twice was accepted";
  } catch (const WorkstationError& e) {
    EXPECT_EQ(e.Fault(), "environment variable V77 given twice");
  }
  Workstation ws = LoadWorkstation(Describe(text));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(ws.environment.size(), 50000u);
  EXPECT_LT(seconds, 5.0);  // about 0.1 s here, 1 s under the sanitizers
}

// Only a regular file is a description: anything else is refused with its
// own words before it is read, and opening it never blocks.
TEST_F(WorkstationTest, ADescriptionThatIsNoRegularFileIsRefused) {
  tree.MakeDir("ws/dir.toml");
  tree.Symlink("nowhere.toml", "ws/dangling.toml");
  ASSERT_EQ(::mkfifo(tree.Path("ws/fifo.toml").c_str(), 0644), 0);
  // The devices never come to an end, and a FIFO without a writer holds up a plain open for
  // reading. Each must therefore be refused by its kind, not by what is read from it.
  const std::pair<std::string, std::string> cases[] = {
      {tree.Path("ws/dir.toml"), "is a directory, not a file"},
      {"/dev/zero", "is a device, not a file"},
      {"/dev/urandom", "is a device, not a file"},
      {tree.Path("ws/dangling.toml"), "is a symbolic link to nothing"},
      {tree.Path("ws/missing.toml"), "does not exist"},
      {tree.Path("ws/fifo.toml"), "is a FIFO, not a file"},
  };
  for (const auto& [file, fault] : cases) {
    SCOPED_TRACE(file);
    // Stays as it is if the load returns without a throw, so the comparison below then shows that
    // the file was accepted.
    std::string what = "<accepted>";
    // A name from a structured binding cannot be captured directly in C++17, hence the copy f.
    EXPECT_TRUE(ReturnsWithoutBlocking(file, [&, f = file] {
      try {
        LoadWorkstation(f);
      } catch (const WorkstationError& e) {
        what = e.what();
      }
    }));
    EXPECT_EQ(what, file + ": " + fault);
  }
}

// An extension in the manner of the network sections: its own top-level
// table and its own keys in a drive's table.
class NetSections : public WorkstationExtension {
 public:
  // Claims the keys that the loader would otherwise refuse as unknown; the test loads the same
  // text without the extension to show that refusal.
  bool OwnsTopLevelKey(std::string_view key) const override { return key == "servers"; }
  bool OwnsDriveKey(std::string_view key) const override {
    return key == "server" || key == "volume";
  }
  void Parse(const toml::table& doc, Workstation& ws) override {
    const toml::table* servers = doc["servers"].as_table();
    for (auto&& [name, v] : *servers) serverNames.emplace_back(name.str());
    // A missing key gives a null node here, so a description whose drive F has no server skips the
    // check of the name.
    const toml::node* f = doc["drives"]["F"]["server"].node();
    if (f && serverNames.end() == std::find(serverNames.begin(), serverNames.end(),
                                            *f->value<std::string>()))
      WorkstationFault(ws, LineOf(*f), "unknown server");
    // Records how many drives the workstation holds when Parse runs. The test expects both, which
    // shows that the drives are in place before an extension is called.
    parsedDrives = ws.drives.size();
  }
  // Parse only appends, so an object used for several loads gathers the names of each. The test
  // compares the list right after the first load.
  std::vector<std::string> serverNames;
  std::size_t parsedDrives = 0;
};

TEST_F(WorkstationTest, ExtensionsOwnTheirSectionsAndDriveKeys) {
  const std::string text =
      "[workstation]\ncurrent_drive = \"F\"\n"
      "[servers.FS1]\nversion = 3\n"
      "[drives.C]\npath = \"../local/c\"\n"
      "[drives.F]\nserver = \"FS1\"\nvolume = \"SYS\"\ncurrent_dir = \"PUBLIC\"\n";
  NetSections net;
  Workstation ws = LoadWorkstation(Describe(text), {&net});
  EXPECT_EQ(net.serverNames, std::vector<std::string>{"FS1"});
  EXPECT_EQ(net.parsedDrives, 2u);
  // No path was given, so the host directory stays empty, and the current directory is kept
  // without one to look it up in.
  EXPECT_EQ(ws.drives.at('F').hostDir, "");  // the extension's drive
  EXPECT_EQ(ws.drives.at('F').currentDir, "PUBLIC");

  // Without the extension the same file is refused.
  EXPECT_THROW(LoadWorkstation(Describe(text)), WorkstationError);
  // The extension's own faults carry its lines.
  try {
    std::string bad = text;
    bad.replace(bad.find("server = \"FS1\""), 14, "server = \"FS9\"");
    LoadWorkstation(Describe(bad), {&net});
    ADD_FAILURE();
  } catch (const WorkstationError& e) {
    EXPECT_EQ(e.Line(), 8);
  }
  try {
    // A drive is either a host directory or a network mapping; path and server together are a
    // fault even when the extension owns the server key.
    LoadWorkstation(Describe("[drives.F]\npath = \"../local/f\"\nserver = \"FS1\"\n"), {&net});
    ADD_FAILURE();
  } catch (const WorkstationError& e) {
    EXPECT_NE(e.Fault().find("both a host directory and a network mapping"), std::string::npos);
  }
}

TEST_F(WorkstationTest, PlainDosWithoutADescription) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(tree.Path("local/c/TQ/Data").c_str()), 0);
  const char* old = std::getenv("NWSIM_WORKSTATION");
  // Copied because changing the environment may invalidate the pointer from getenv. After this,
  // old only tells whether the variable was set.
  std::string saved = old ? old : "";
  unsetenv("NWSIM_WORKSTATION");
  setenv("TQ_TEST_VAR", "value", 1);
  Workstation ws = WorkstationFromEnvironment();
  // The variable is removed before the checks, yet TQ_TEST_VAR is still found through HostDos
  // below: the workstation took its values when it was made.
  unsetenv("TQ_TEST_VAR");
  if (old) setenv("NWSIM_WORKSTATION", saved.c_str(), 1);
  ASSERT_EQ(chdir(cwd), 0);

  EXPECT_EQ(ws.currentDrive, 'C');
  // Without a description the whole host file system is drive C, and the process's directory
  // becomes the current one.
  EXPECT_EQ(ws.drives.at('C').hostDir, "/");
  HostDos dos;
  ApplyWorkstation(ws, dos);
  std::string dir;
  ASSERT_EQ(dos.GetCurrentDirectory(0, dir), 0);
  // The tree's path in DOS form, upper case.
  std::string expected;
  // The first slash is left out because DOS gives a current directory without a leading backslash:
  // /tmp/a becomes TMP\A.
  for (char c : tree.Path("local/c/TQ/Data").substr(1)) expected += c == '/' ? '\\' : char(toupper(c));
  EXPECT_EQ(dir, expected);
  EXPECT_EQ(dos.HostPathOf("X.TXT"), tree.Path("local/c/TQ/Data/X.TXT"));
  EXPECT_EQ(dos.ProgramPath().rfind("C:\\", 0), 0u);
  EXPECT_NE(dos.ProgramPath().find("TEST_SIM"), std::string::npos);
  EXPECT_EQ(dos.GetEnv("TQ_TEST_VAR"), "value");

  // With the variable set, the file it names decides: F is the current drive of kGood, where plain
  // DOS gave C.
  setenv("NWSIM_WORKSTATION", Describe(kGood).c_str(), 1);
  Workstation described = WorkstationFromEnvironment();
  if (old) setenv("NWSIM_WORKSTATION", saved.c_str(), 1); else unsetenv("NWSIM_WORKSTATION");
  EXPECT_EQ(described.currentDrive, 'F');
}

}  // namespace
}  // namespace tq
