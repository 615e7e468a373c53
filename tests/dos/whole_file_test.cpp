#include "dos/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/program.h"
#include "support/faulty_dos.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

using Op = FaultyDos::Op;

class WholeFileTest : public ::testing::Test {
 protected:
  TempTree tree;
  FaultyDos dos{tree.Dos()};

  std::vector<std::string> Files() { return tree.List("D"); }
  // A second DOS layer over the same tree, as another process has it.
  static void OtherProcessDos(TempTree& tree, HostDos& other) {
    other.MapLocalDrive('C', tree.Root());
    other.SetCurrentDriveLetter('C');
  }
};

TEST_F(WholeFileTest, ReplacesTheContentAndKeepsTheAttributes) {
  tree.Write("D/LIST.TXT", "old content that is longer", 0640);
  ASSERT_EQ(tree.Dos().SetAttributes("D\\LIST.TXT", dosattr::Shareable | dosattr::Hidden), 0);
  EXPECT_EQ(ReplaceFile(dos, "D\\LIST.TXT", "new"), 0);
  EXPECT_EQ(tree.Read("D/LIST.TXT"), "new");
  uint8_t attr = 0;
  ASSERT_EQ(dos.GetAttributes("D\\LIST.TXT", attr), 0);
  EXPECT_EQ(attr, dosattr::Shareable | dosattr::Hidden);
  EXPECT_EQ(tree.Mode("D/LIST.TXT"), 0640u);
  EXPECT_EQ(Files(), std::vector<std::string>{"LIST.TXT"});
  // A new file is simply made.
  EXPECT_EQ(ReplaceFile(dos, "D\\NEW.TAB", std::string(3, '\0')), 0);
  EXPECT_EQ(tree.Read("D/NEW.TAB"), std::string(3, '\0'));
  EXPECT_EQ(Files(), (std::vector<std::string>{"LIST.TXT", "NEW.TAB"}));
}

TEST_F(WholeFileTest, ATargetThatCannotBeWrittenFailsAsItWouldHaveAndIsNamed) {
  tree.Write("D/RO.TXT", "kept", 0444);
  std::string blocker;
  EXPECT_EQ(ReplaceFile(dos, "D\\RO.TXT", "new", &blocker), doserr::AccessDenied);
  EXPECT_EQ(blocker, "D\\RO.TXT");
  EXPECT_EQ(CheckReplaceable(dos, "D\\RO.TXT", &blocker), doserr::AccessDenied);
  EXPECT_EQ(ReplaceFile(dos, "NODIR\\X.TXT", "new"), doserr::PathNotFound);
  EXPECT_EQ(CheckReplaceable(dos, "NODIR\\X.TXT"), doserr::PathNotFound);
  EXPECT_EQ(tree.Read("D/RO.TXT"), "kept");
  EXPECT_EQ(Files(), std::vector<std::string>{"RO.TXT"});
  // A file open in this process is not swapped away under its handle.
  tree.Write("D/LIST.TXT", "old");
  uint16_t h = 0;
  ASSERT_EQ(tree.Dos().Open("D\\LIST.TXT", dosmode::Read | dosmode::DenyNone, h), 0);
  EXPECT_EQ(ReplaceFile(dos, "D\\LIST.TXT", "new"), doserr::SharingViolation);
  EXPECT_EQ(tree.Dos().Close(h), 0);
  EXPECT_EQ(tree.Read("D/LIST.TXT"), "old");
  EXPECT_EQ(Files(), (std::vector<std::string>{"LIST.TXT", "RO.TXT"}));
}

// A fault at each call in turn, until the replacement gets through: the
// target is wholly old or wholly new after each, and the next replacement
// works.
TEST_F(WholeFileTest, AFaultAtAnyCallLeavesTheOldFileOrTheNewOne) {
  for (bool existed : {true, false}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE((existed ? "replacing, call " : "new file, call ") + std::to_string(n));
      if (existed) tree.Write("D/LIST.TXT", "old");
      if (!existed && tree.Exists("D/LIST.TXT")) {
        ASSERT_EQ(unlink(tree.Path("D/LIST.TXT").c_str()), 0);
      }
      dos.Clear();
      dos.FailCall(n, doserr::WriteFault);
      const int e = ReplaceFile(dos, "D\\LIST.TXT", "new");
      const bool hit = dos.CallFaultHit();
      dos.Clear();
      // A close that failed left its handle open below, as no real close
      // does: what is left goes, as at the end of the process.
      for (uint16_t h = HostDos::FirstFileHandle; h < HostDos::HandleCount; ++h) (void)tree.Dos().Close(h);
      const std::string now = tree.Exists("D/LIST.TXT") ? tree.Read("D/LIST.TXT") : "(none)";
      EXPECT_EQ(now, e == 0 ? "new" : existed ? "old" : "(none)");
      EXPECT_EQ(ReplaceFile(dos, "D\\LIST.TXT", "next"), 0);
      EXPECT_EQ(tree.Read("D/LIST.TXT"), "next");
      EXPECT_EQ(Files(), std::vector<std::string>{"LIST.TXT"});
      if (!hit) break;
      ASSERT_LT(n, 50);
    }
  }
}

// A process killed at each call in turn (every call from there on fails, so
// that nothing after it reaches the disk, and the process ends): after
// recovery the target is wholly old or wholly new, and the next
// replacement works.
TEST_F(WholeFileTest, AKillAtAnyStepLeavesTheOldFileOrTheNewOne) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n));
    tree.Write("D/LIST.TXT", "old");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HostDos own;
      OtherProcessDos(tree, own);
      FaultyDos dying(own);
      dying.FailCall(n, doserr::WriteFault, FaultyDos::FromThenOn);
      (void)ReplaceFile(dying, "D\\LIST.TXT", "new");
      _exit(dying.CallFaultHit() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(RecoverReplacedFile(dos, "D\\LIST.TXT"), 0);
    const std::string now = tree.Read("D/LIST.TXT");
    EXPECT_TRUE(now == "old" || now == "new") << now;
    EXPECT_EQ(ReplaceFile(dos, "D\\LIST.TXT", "next"), 0);
    EXPECT_EQ(tree.Read("D/LIST.TXT"), "next");
    EXPECT_EQ(Files(), std::vector<std::string>{"LIST.TXT"});
    if (WEXITSTATUS(status) == 0) break;
    ASSERT_LT(n, 50);
  }
}

// What an older version killed part-way left, at each of its steps.
TEST_F(WholeFileTest, WhatAKillLeftIsPutRightBeforeTheNextReadAndReplacement) {
  struct Case {
    const char* state;
    std::vector<std::pair<const char*, const char*>> files;  // name, content
    const char* recovered;  // LIST.TXT after recovery
  } cases[] = {
      {"only the new file begun", {{"LIST.TXT", "old"}, {"LIST.$$$", "ha"}}, "old"},
      {"old file stepped aside, new one whole", {{"LIST.$$~", "old"}, {"LIST.$$$", "new"}}, "old"},
      {"old file stepped aside, nothing else", {{"LIST.$$~", "old"}}, "old"},
      {"new file in place, old one not yet deleted", {{"LIST.TXT", "new"}, {"LIST.$$~", "old"}}, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    for (const auto& name : Files()) ASSERT_EQ(tree.Dos().Delete("D\\" + name), 0);
    for (const auto& [name, content] : c.files) tree.Write(std::string("D/") + name, content);
    EXPECT_EQ(RecoverReplacedFile(dos, "D\\LIST.TXT"), 0);
    EXPECT_EQ(tree.Read("D/LIST.TXT"), c.recovered);
    EXPECT_FALSE(tree.Exists("D/LIST.$$~"));
    EXPECT_EQ(ReplaceFile(dos, "D\\LIST.TXT", "newest"), 0);
    EXPECT_EQ(tree.Read("D/LIST.TXT"), "newest");
    EXPECT_EQ(Files(), std::vector<std::string>{"LIST.TXT"});
  }
  // The program ending half-way leaves the old file and nothing else.
  try {
    FileReplacement r(dos);
    ASSERT_EQ(r.Begin("D\\LIST.TXT"), 0);
    ASSERT_EQ(r.Write("half"), 0);
    IoCheck(doserr::WriteFault);  // ends the program
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ(tree.Read("D/LIST.TXT"), "newest");
  EXPECT_EQ(Files(), std::vector<std::string>{"LIST.TXT"});
}

// A temporary name planted beforehand never leads the save anywhere: the
// replacement is refused, naming it, and nothing changes.
TEST_F(WholeFileTest, APlantedTemporaryNameRefusesTheReplacement) {
  struct Case {
    const char* what;
    void (*plant)(TempTree&);
  } cases[] = {
      {"symbolic link", [](TempTree& t) { t.Symlink("OTHER.TXT", "D/LIST.$$$"); }},
      {"symbolic link to a read-only file",
       [](TempTree& t) {
         t.Chmod("D/OTHER.TXT", 0444);
         t.Symlink("OTHER.TXT", "D/LIST.$$$");
       }},
      {"hard link", [](TempTree& t) { ASSERT_EQ(link(t.Path("D/OTHER.TXT").c_str(), t.Path("D/LIST.$$$").c_str()), 0); }},
      {"directory", [](TempTree& t) { t.MakeDir("D/LIST.$$$"); }},
      {"FIFO", [](TempTree& t) { ASSERT_EQ(mkfifo(t.Path("D/LIST.$$$").c_str(), 0644), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    FaultyDos d(t.Dos());
    t.Write("D/LIST.TXT", "old");
    t.Write("D/OTHER.TXT", "other");
    c.plant(t);
    const std::vector<std::string> before = t.List("D");
    std::string blocker;
    EXPECT_EQ(CheckReplaceable(d, "D\\LIST.TXT", &blocker), doserr::AccessDenied);
    EXPECT_EQ(blocker, "D\\LIST.$$$");
    blocker.clear();
    EXPECT_EQ(ReplaceFile(d, "D\\LIST.TXT", "new", &blocker), doserr::AccessDenied);
    EXPECT_EQ(blocker, "D\\LIST.$$$");
    EXPECT_EQ(t.Read("D/LIST.TXT"), "old");
    EXPECT_EQ(t.Read("D/OTHER.TXT"), "other");
    EXPECT_EQ(t.List("D"), before);
    // Nor is a planted old-file name put in the target's place.
    ASSERT_EQ(t.Dos().Delete("D\\LIST.TXT"), 0);
    if (std::string(c.what) == "symbolic link") {
      ASSERT_EQ(unlink(t.Path("D/LIST.$$$").c_str()), 0);
      t.Symlink("OTHER.TXT", "D/LIST.$$~");
      EXPECT_NE(RecoverReplacedFile(d, "D\\LIST.TXT"), 0);
      EXPECT_FALSE(t.Exists("D/LIST.TXT"));
      EXPECT_EQ(t.Read("D/OTHER.TXT"), "other");
    }
  }
}

TEST_F(WholeFileTest, ASecondWriterNeverRemovesTheFirstOnesNewFile) {
  tree.Write("D/LIST.TXT", "old");
  FileReplacement first(dos);
  ASSERT_EQ(first.Begin("D\\LIST.TXT"), 0);
  ASSERT_EQ(first.Write("first"), 0);
  // In this process, and from another one.
  std::string blocker;
  EXPECT_EQ(ReplaceFile(dos, "D\\LIST.TXT", "second", &blocker), doserr::SharingViolation);
  EXPECT_EQ(blocker, "D\\LIST.$$$");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HostDos other;
    OtherProcessDos(tree, other);
    std::string b;
    const int checked = CheckReplaceable(other, "D\\LIST.TXT", &b);
    const int e = ReplaceFile(other, "D\\LIST.TXT", "second", &b);
    _exit(checked == doserr::SharingViolation && e == doserr::SharingViolation && b == "D\\LIST.$$$" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(first.Finish(), 0);
  EXPECT_EQ(tree.Read("D/LIST.TXT"), "first");
  EXPECT_EQ(Files(), std::vector<std::string>{"LIST.TXT"});

  // A writer whose new file was taken away fails, and removes nothing.
  FileReplacement late(dos);
  ASSERT_EQ(late.Begin("D\\LIST.TXT"), 0);
  ASSERT_EQ(late.Write("late"), 0);
  ASSERT_EQ(unlink(tree.Path("D/LIST.$$$").c_str()), 0);
  tree.Write("D/LIST.$$$", "another writer's");
  EXPECT_EQ(late.Finish(), doserr::FileNotFound);
  EXPECT_EQ(tree.Read("D/LIST.TXT"), "first");
  EXPECT_EQ(tree.Read("D/LIST.$$$"), "another writer's");
}

// A reader that opens the file again and again while another process
// replaces it: never missing, never part of a version.
TEST_F(WholeFileTest, AReaderNeverFindsTheFileMissingOrPartWhileItIsReplaced) {
  const std::size_t size = 16 * 1024;
  tree.Write("D/LIST.TXT", std::string(size, 'a'));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    HostDos reader;
    OtherProcessDos(tree, reader);
    int bad = 0;
    std::string buf(size + 1, '\0');
    for (int i = 0; i < 4000 && bad == 0; ++i) {
      if (i == 1) (void)!write(ready[1], "r", 1);
      uint16_t h = 0;
      if (reader.Open("D\\LIST.TXT", dosmode::Read | dosmode::DenyNone, h) != 0) {
        bad = 1;
        break;
      }
      std::size_t got = 0;
      if (reader.Read(h, buf.data(), buf.size(), got) != 0 || got != size ||
          buf.find_first_not_of(buf[0], 0) < size)
        bad = 2;
      (void)reader.Close(h);  // read only
    }
    _exit(bad);
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(ReplaceFile(tree.Dos(), "D\\LIST.TXT", std::string(size, static_cast<char>('b' + i % 20))), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: missing, 2: part of a version";
}

}  // namespace
}  // namespace tq
