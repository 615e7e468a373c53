/*
 * Checks how the state of a simulated file server travels between TOML text, a ServerState in
 * memory and a StateFile that several writers share. Text comes in through the general reader
 * (LoadServerState, ParseServerState) or the stricter line reader ParseFormattedState, and goes
 * out through FormatServerState and SaveServerState, whose text also serves to compare two states.
 * Faults of a file arrive as SimError with file, line and cause. Tests that need files build a
 * TempTree of their own, and a StateFile is loaded before it is read or changed. The last tests
 * cover addresses, rights and hexadecimal text.
 */
#include "sim/server_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/net_types.h"
#include "sim/sim_error.h"
#include "support/no_block.h"
#include "support/temp_tree.h"

namespace tq::sim {
namespace {

TEST(ServerState, FaultsNameFileLineAndCause) {
  struct Case {
    const char* text;
    int line;
    const char* fault;
  };
  const Case cases[] = {
      {"[users.JOE]\nid = \"0A000002\"\ncolour = 1\n", 3, "unknown key 'colour' in user JOE"},
      {"[users.JOE]\nid = \"12\"\n", 2, "id must be 8 hexadecimal digits"},
      {"[users.A]\nid = \"0A000002\"\n[users.B]\nid = \"0a000002\"\n", 4, "duplicate object ID 0A000002"},
      {"[users.JOE]\nid = \"0A000002\"\ngroups = [\"STAFF\"]\n", 3, "group STAFF, which does not exist"},
      {"[users.JOE]\nid = \"0A000002\"\n[trustees.\"SYS:DATA\"]\nJOE = \"RQ\"\n", 4, "rights must be letters"},
      {"[users.JOE]\nid = \"0A000002\"\n[trustees.\"SYS:DATA\"]\nANN = \"R\"\n", 4, "trustee ANN is no user or group"},
      {"[users.JOE]\n", 1, "user JOE has no id"},
      {"[attributes]\n\"SYS:..\\\\X\" = 128\n", 2, "bad path"},
      {"[users.JOE\nid = 1\n", 1, ""},  // a TOML syntax error
      // Control characters of the file reach the message only escaped.
      {"[users.\"\\u001b[2J\"]\nid = \"0A000002\"\n", 1, "bad user '\\x1B[2J'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempTree tree;
    tree.Write("S.toml", c.text);
    try {
      LoadServerState(tree.Path("S.toml"));
      // Reached only when the load returned without an error.
      ADD_FAILURE() << "no error";
    } catch (const SimError& e) {
      EXPECT_EQ(e.file, tree.Path("S.toml"));
      EXPECT_EQ(e.line, c.line);
      EXPECT_NE(e.fault.find(c.fault), std::string::npos) << e.fault;
    }
  }
}

// The text shown for a fault: the line only where there is one.
TEST(ServerState, AFaultReadsFileLineAndFaultOrFileAndFault) {
  struct Case {
    const char* file;
    // 0 stands for no line: the text then runs from the file straight to the fault, with no ":0"
    // between them.
    int line;
    const char* fault;
    const char* what;
  } cases[] = {
      {"S.toml", 3, "bad user", "S.toml:3: bad user"},
      {"S.toml", 0, "cannot write: No space", "S.toml: cannot write: No space"},
      {"S.toml", 0, "x\x1b", "S.toml: x\\x1B"},
  };
  for (const Case& c : cases) EXPECT_STREQ(SimError(c.file, c.line, c.fault).what(), c.what);
  TempTree tree;
  const std::string file = tree.Path("none/S.toml");
  try {
    SaveServerState(file, ServerState{}, "FS1");
    ADD_FAILURE() << "saved into a directory that does not exist";
  } catch (const SimError& e) {
    // rfind with position 0 can match at the start alone, so this asks whether the text begins
    // with the prefix. What follows is the system's wording and is left open.
    EXPECT_EQ(std::string(e.what()).rfind(file + ": cannot write: ", 0), 0u) << e.what();
  }
}

// Only a regular file is a state; anything else is refused before it is
// read, and opening it never blocks.
TEST(ServerState, AStateFileThatIsNoRegularFileIsRefused) {
  struct Case {
    const char* what;
    std::function<void(TempTree&)> make;
    const char* fault;
  };
  // /dev/zero and /dev/urandom give bytes without end, so a loader that read first and looked at
  // the kind later would not return. Opening a FIFO for reading normally waits for a writer, and
  // none comes here.
  const Case cases[] = {
      {"a directory", [](TempTree& t) { t.MakeDir("S.toml"); }, "is a directory, not a file"},
      {"a device", [](TempTree& t) { t.Symlink("/dev/zero", "S.toml"); }, "is a device, not a file"},
      {"a random device", [](TempTree& t) { t.Symlink("/dev/urandom", "S.toml"); },
       "is a device, not a file"},
      {"a dangling link", [](TempTree& t) { t.Symlink("NOWHERE.toml", "S.toml"); },
       "is a symbolic link to nothing"},
      {"a FIFO", [](TempTree& t) { ASSERT_EQ(::mkfifo(t.Path("S.toml").c_str(), 0644), 0); },
       "is a FIFO, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    c.make(tree);
    // Stays as it is when the load returns normally, so the comparison below then fails with a
    // readable text.
    std::string fault = "<no error>";
    EXPECT_TRUE(ReturnsWithoutBlocking(tree.Path("S.toml"), [&] {
      try {
        LoadServerState(tree.Path("S.toml"));
      } catch (const SimError& e) {
        EXPECT_EQ(e.file, tree.Path("S.toml"));
        fault = e.fault;
      }
    }));
    EXPECT_EQ(fault, c.fault);
  }
}

// A state directory that may be read but not searched hides whether the
// file is there: that is an error, not an empty bindery.
TEST(ServerState, AnUnsearchableStateDirectoryIsAnError) {
  TempTree tree;
  tree.Write("state/S.toml", "[users.JOE]\nid = \"0A000002\"\n");
  ::chmod(tree.Root().c_str(), 0755);
  tree.Chmod("state", 0744);
  const std::string file = tree.Path("state/S.toml");
  // Turns either outcome into one string, because the forked child below has to send its result
  // back as bytes through a pipe.
  auto load = [&]() -> std::string {
    try {
      ServerState st = LoadServerState(file);
      return "loaded " + std::to_string(st.objects.size()) + " objects";
    } catch (const SimError& e) {
      return e.fault;
    }
  };
  std::string result;
  if (::geteuid() != 0) {
    result = load();
  } else {
    // Root searches every directory; the check needs an ordinary user.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A child is used because root given up with setuid cannot be had back, and the later tests of
    // this process would lose it too.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      // The group goes first: once the user ID is changed, the process has no right left to change
      // its group. Status 77 tells the parent that the switch itself failed, which says nothing
      // about the load.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(77);
      std::string r = load();
      if (::write(fds[1], r.data(), r.size()) < 0) _exit(1);
      // _exit skips the exit handlers and the flushing of buffers copied from the parent, which
      // the parent will do itself.
      _exit(0);
    }
    ::close(fds[1]);
    // The parent's own write end is closed by now, so read returns 0 once the child has gone;
    // until then the loop joins the pieces.
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become an ordinary user";
  }
  tree.Chmod("state", 0755);
  EXPECT_EQ(result, "cannot be read: Permission denied");
}

TEST(ServerState, SavedStateReadsBackTheSame) {
  TempTree tree;
  tree.Write("S.toml", R"([users.SUPERVISOR]
id = "00000001"
[users.JOE]
id = "0A000002"
groups = ["EVERYONE"]
access_level = 49
password_hash = "43D90F76A621EE1AF8182C95C6C678AE"
[groups.EVERYONE]
id = "02000001"
[file_servers.FS9]
address_readable = false
[trustees."SYS:DATA\\SUB"]
JOE = "RWF"
EVERYONE = "R"
[attributes]
"SYS:DATA\\A.EXE" = 128
)");
  // State a comes from text written by hand, b from what SaveServerState made of a. The single
  // checks after the comparison are for values that a formatter might drop from both sides alike.
  ServerState a = LoadServerState(tree.Path("S.toml"));
  SaveServerState(tree.Path("T.toml"), a, "FS1");
  ServerState b = LoadServerState(tree.Path("T.toml"));
  EXPECT_EQ(FormatServerState(a, "FS1"), FormatServerState(b, "FS1"));
  // Asked for in lower case though the file has JOE, so the lookup ignores case. 1 is the type of
  // a user, 2 that of a group.
  const BinderyObject* joe = b.Find("joe", 1);
  ASSERT_NE(joe, nullptr);
  EXPECT_EQ(joe->accessLevel, 49);
  EXPECT_TRUE(joe->passwordHash.has_value());
  // The file says nothing of this for SUPERVISOR; the reader supplies it.
  EXPECT_TRUE(b.Find("SUPERVISOR", 1)->supervisorEquivalent);
  // Trustees are keyed by object ID, not by name: JOE in the file became 0A000002.
  EXPECT_EQ(b.trustees.at("SYS:DATA\\SUB").at(0x0A000002), right::Read | right::Write | right::FileScan);
  EXPECT_EQ(b.attributes.at("SYS:DATA\\A.EXE"), 0x80);
  EXPECT_FALSE(b.fileServers.at("FS9").addressReadable);
  // Only the hash is ever written, never a password.
  EXPECT_EQ(tree.Read("T.toml").find("password ="), std::string::npos);
}

// A state with every kind of entry, as a state file holds it.
const char* const kFullState = R"(# State of simulated file server FS1.

[users.SUPERVISOR]
id = "00000001"
password_hash = "43D90F76A621EE1AF8182C95C6C678AE"

[users.JOE]
id = "0A000002"
groups = ["EVERYONE", "staff"]
supervisor_equivalent = true
access_level = 49

[users."ann"]
id = "0A000003"
groups = []

[groups.EVERYONE]
id = "02000001"

[groups.STAFF]
id = "02000002"

[file_servers.FS9]
known = true
address_readable = false

[trustees."SYS:DATA\\SUB\\"]
JOE = "RWF"
EVERYONE = "R"

[trustees."SYS:PUBLIC"]
STAFF = "ALL"

[attributes]
"SYS:DATA\\A.EXE" = 128
"sys:b" = 0
)";

TEST(ServerState, TheStateAsWrittenIsReadLineByLineAsTheGeneralReaderReadsIt) {
  const ServerState full = ParseServerState(kFullState, "S.toml");
  // Three users, SUPERVISOR, JOE and ann, and two groups, EVERYONE and STAFF.
  ASSERT_EQ(full.objects.size(), 5u);
  const std::string written = FormatServerState(full, "FS1");
  for (const std::string& text : {std::string(kFullState), written}) {
    std::optional<ServerState> fast = ParseFormattedState(text);
    ASSERT_TRUE(fast.has_value()) << text;
    EXPECT_EQ(*fast, full);
  }
  // Texts it does not know are left to the general reader, which reads
  // them the same or refuses them.
  for (const char* other : {"a = 1\n", "[users.JOE]\r\nid = \"0A000002\"\r\n",
                            "[users.JOE]\n  id = \"0A000002\"\n", "[users.JOE]\nid = \"0A000002\" # me\n",
                            "[users.JOE]\nid = \"0A000002\"\n[users.joe]\nid = \"0A000003\"\n",
                            "[users.JOE]\n", "[users.JOE]\nid = \"0A000002\"\ngroups = [\"NONE\"]\n"})
    EXPECT_FALSE(ParseFormattedState(other).has_value()) << other;

  // Each text the line reader takes, the general reader takes as well and
  // reads the same: the written state with bytes taken out, put in, or
  // changed, and lines doubled and left out.
  uint32_t seed = 2024;
  // A linear congruential generator with a fixed start, so a failing text turns up again at the
  // same step of the next run. Its low bits repeat after few steps, which is why 8 of them are
  // shifted out before the remainder is taken.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  const std::string alphabet = "\"\\[]=.,# \n\tAz09_-:ftrue";
  int taken = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text = written;
    for (int edits = 1 + static_cast<int>(next(3)); edits > 0; --edits) {
      const std::size_t at = next(static_cast<uint32_t>(text.size()));
      switch (next(5)) {
        case 0: text.erase(at, 1); break;
        case 1: text.insert(at, 1, alphabet[next(static_cast<uint32_t>(alphabet.size()))]); break;
        case 2: text[at] = alphabet[next(static_cast<uint32_t>(alphabet.size()))]; break;
        case 3: {
          // The line around at runs from after the previous newline through its own: in "ab\ncd\n"
          // with at = 4, start is 3, end is 5 and the line is "cd\n". When at is itself a newline,
          // start is at + 1 and end is at, the length wraps round to 0, and the edit changes
          // nothing.
          const std::size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
          const std::size_t end = text.find('\n', at);
          const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
          next(2) ? text.insert(start, line) : text.erase(start, line.size());
          break;
        }
        default: text.insert(at, "\n"); break;
      }
    }
    std::optional<ServerState> fast = ParseFormattedState(text);
    // A refusal is no fault, since such a text is left to the general reader. The check goes one
    // way: what is taken must be read the same.
    if (!fast) continue;
    ++taken;
    try {
      EXPECT_EQ(ParseServerState(text, "S.toml"), *fast) << text;
    } catch (const SimError& e) {
      ADD_FAILURE() << "the line reader took a text the general one refuses (" << e.what() << "):\n" << text;
    }
  }
  // Guards against a line reader that refuses nearly everything, with which the loop would pass
  // and show little: more than a tenth of the 4000 texts must be taken.
  EXPECT_GT(taken, 400);
}

// Objects are written in one order, users then groups, each by name, so
// that a rewrite never moves one: a name written in lower case in the file
// included.
TEST(ServerState, RewritesKeepOneOrder) {
  TempTree tree;
  tree.Write("S.toml",
             "[users.alee]\nid = \"0A000005\"\n[users.ZED]\nid = \"0A000004\"\n"
             "[users.SUPERVISOR]\nid = \"00000001\"\n[groups.staff]\nid = \"02000002\"\n"
             "[groups.ADMINS]\nid = \"02000001\"\n");
  ServerState st = LoadServerState(tree.Path("S.toml"));
  const std::string first = FormatServerState(st, "FS1");
  std::vector<std::string> order;
  // Collects the headings. p is at the newline, so the name starts at p + 2. For "\n[users.ALEE]"
  // at 0 the closing bracket is at 12, and 12 - 0 - 2 gives the 10 characters of users.ALEE.
  for (std::size_t p = first.find("\n["); p != std::string::npos; p = first.find("\n[", p + 1))
    order.push_back(first.substr(p + 2, first.find(']', p) - p - 2));
  EXPECT_EQ(order, (std::vector<std::string>{"users.ALEE", "users.SUPERVISOR", "users.ZED",
                                             "groups.ADMINS", "groups.STAFF"}));
  SaveServerState(tree.Path("S.toml"), st, "FS1");
  EXPECT_EQ(FormatServerState(LoadServerState(tree.Path("S.toml")), "FS1"), first);
  // A change through the state file leaves the others where they were.
  StateFile f(tree.Path("S.toml"), "FS1");
  f.Load();
  // BOB is appended after the groups, so his place in the file shows that the order is made on
  // writing and not taken from the vector.
  ASSERT_TRUE(f.Mutate([](ServerState& s) {
    s.objects.push_back(BinderyObject{0x0A000006, 1, "BOB", {}, {}, false, {}});
    return true;
  }));
  const std::string after = tree.Read("S.toml");
  EXPECT_LT(after.find("[users.ALEE]"), after.find("[users.BOB]"));
  // Together with the line before, this shows that BOB is there at all: a missing name gives npos,
  // which is less than no position.
  EXPECT_LT(after.find("[users.BOB]"), after.find("[users.SUPERVISOR]"));
  EXPECT_EQ(FormatServerState(LoadServerState(tree.Path("S.toml")), "FS1"), after);
}

TEST(ServerState, ChangesOfAnotherWriterAreNotLost) {
  TempTree tree;
  tree.Write("S.toml", "[users.JOE]\nid = \"0A000002\"\n");
  StateFile mine(tree.Path("S.toml"), "FS1");
  mine.Load();
  // Another process (nwsim) adds a group after we read the file.
  StateFile theirs(tree.Path("S.toml"), "FS1");
  theirs.Load();
  ASSERT_TRUE(theirs.Mutate([](ServerState& st) {
    st.objects.push_back(BinderyObject{0x02000001, 2, "STAFF", {}, {}, false, {}});
    return true;
  }));
  // mine was loaded before STAFF was added. Mutate has to take in the file's present content
  // before the callback runs; writing the old copy back with the new trustee would drop the group.
  ASSERT_TRUE(mine.Mutate([](ServerState& st) {
    st.trustees["SYS:DATA"][0x0A000002] = right::Read;
    return true;
  }));
  ServerState now = LoadServerState(tree.Path("S.toml"));
  EXPECT_NE(now.Find("STAFF", 2), nullptr);
  EXPECT_EQ(now.trustees["SYS:DATA"][0x0A000002], right::Read);
  EXPECT_NE(mine.Get().Find("STAFF", 2), nullptr);
}

TEST(ServerState, BrokenFileKeepsLastGoodStateAndRefusesChanges) {
  TempTree tree;
  tree.Write("S.toml", "[users.JOE]\nid = \"0A000002\"\n");
  StateFile f(tree.Path("S.toml"), "FS1");
  f.Load();
  tree.Write("S.toml", "[users.JOE\n");  // someone's half-done edit
  EXPECT_NE(f.Get().Find("JOE", 1), nullptr);
  // The callback agrees to the change, so the false is Mutate's own refusal.
  EXPECT_FALSE(f.Mutate([](ServerState&) { return true; }));
  // The half-done edit stays byte for byte; a write from the last good state would have wiped it
  // out.
  EXPECT_EQ(tree.Read("S.toml"), "[users.JOE\n");
}

TEST(NetTypes, AddressesAndRights) {
  // The fields have fixed widths of 8, 12 and 4 digits, parted by colons. 451 for 0451 is refused,
  // not padded.
  auto a = ParseNetAddress("0000ABCD:00001B2C3D4E:0451");
  ASSERT_TRUE(a);
  EXPECT_EQ(FormatNetAddress(*a), "0000ABCD:00001B2C3D4E:0451");
  for (const char* bad : {"", "1:2:3", "0000ABCD:00001B2C3D4E:451", "0000ABCG:00001B2C3D4E:0451",
                          "0000ABCD-00001B2C3D4E-0451"})
    EXPECT_FALSE(ParseNetAddress(bad)) << bad;
  // Case and order of the letters do not matter. Seven letters set the seven bits of 0xFB; O and
  // S, the other two of the nine that ALL stands for, are not among them.
  EXPECT_EQ(ParseRights("rwcemfa"), 0xFB);
  EXPECT_EQ(FormatRights(*ParseRights("ALL")), "RWOCEAFMS");
  // One unknown letter refuses the whole text, the valid R with it.
  EXPECT_FALSE(ParseRights("RX"));
}

TEST(NetTypes, HexBytesReadEitherCaseAndExactLength) {
  const uint8_t bytes[] = {0x0A, 0xBC, 0xF1};
  EXPECT_EQ(HexBytes(bytes, 3), "0ABCF1");
  struct Case {
    const char* text;
    bool ok;
  };
  // Three bytes need exactly six digits, so five and seven are refused. The texts with a space and
  // a plus sign do have six characters, and fail because each one has to be a digit.
  for (const Case& c : {Case{"0ABCF1", true}, Case{"0abcf1", true}, Case{"0aBcF1", true},
                        Case{"0ABCF", false}, Case{"0ABCF10", false}, Case{"", false},
                        Case{"0ABCG1", false}, Case{"0ABC F", false}, Case{"+ABCF1", false}}) {
    uint8_t out[3] = {};
    EXPECT_EQ(ParseHexBytes(c.text, out, 3), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(HexBytes(out, 3), "0ABCF1") << c.text;
    }
  }
  // Checked on its own first, since two refusals would compare equal below. A hash is 32 digits;
  // the bad ones have 31, 33, and 32 with an X.
  ASSERT_TRUE(ParseStateHash("431acc6aff11a6d53f71189f6e1ca901"));
  EXPECT_EQ(ParseStateHash("431acc6aff11a6d53f71189f6e1ca901"),
            ParseStateHash("43D90F76A621EE1AF8182C95C6C678AE"));
  for (const char* bad : {"431ACC6AFF11A6D53F71189F6E1CA90", "43D90F76A621EE1AF8182C95C6C678AE1",
                          "431ACC6AFF11A6D53F71189F6E1CA90X"})
    EXPECT_FALSE(ParseStateHash(bad)) << bad;
}

}  // namespace
}  // namespace tq::sim
