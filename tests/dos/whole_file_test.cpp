#include "dos/whole_file.h"

#include <gtest/gtest.h>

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
};

TEST_F(WholeFileTest, ReplacesTheContentAndKeepsTheAttributes) {
  tree.Write("D/LIST.TXT", "old content that is longer");
  ASSERT_EQ(tree.Dos().SetAttributes("D\\LIST.TXT", dosattr::Shareable | dosattr::Hidden), 0);
  EXPECT_EQ(ReplaceFile(dos, "D\\LIST.TXT", "new"), 0);
  EXPECT_EQ(tree.Read("D/LIST.TXT"), "new");
  uint8_t attr = 0;
  ASSERT_EQ(dos.GetAttributes("D\\LIST.TXT", attr), 0);
  EXPECT_EQ(attr, dosattr::Shareable | dosattr::Hidden);
  EXPECT_EQ(Files(), std::vector<std::string>{"LIST.TXT"});
  // A new file is simply made.
  EXPECT_EQ(ReplaceFile(dos, "D\\NEW.TAB", std::string(3, '\0')), 0);
  EXPECT_EQ(tree.Read("D/NEW.TAB"), std::string(3, '\0'));
  EXPECT_EQ(Files(), (std::vector<std::string>{"LIST.TXT", "NEW.TAB"}));
}

TEST_F(WholeFileTest, ATargetThatCannotBeWrittenFailsAsItWouldHave) {
  tree.Write("D/RO.TXT", "kept", 0444);
  EXPECT_EQ(ReplaceFile(dos, "D\\RO.TXT", "new"), doserr::AccessDenied);
  EXPECT_EQ(ReplaceFile(dos, "NODIR\\X.TXT", "new"), doserr::PathNotFound);
  EXPECT_EQ(tree.Read("D/RO.TXT"), "kept");
  EXPECT_EQ(Files(), std::vector<std::string>{"RO.TXT"});
}

TEST_F(WholeFileTest, AFailureOnTheWayLeavesTheOldFileAsItWas) {
  const struct {
    Op op;
    const char* file;
    int nth;
    int error;
  } cases[] = {
      {Op::Create, "LIST.$$$", 1, doserr::AccessDenied},
      {Op::Write, "LIST.$$$", 1, doserr::WriteFault},
      {Op::Commit, "LIST.$$$", 1, doserr::WriteFault},
      {Op::Close, "LIST.$$$", 1, doserr::InvalidHandle},
      {Op::Rename, "LIST.$$~", 1, doserr::AccessDenied},  // the old file stepping aside
      {Op::Rename, "LIST.$$$", 1, doserr::AccessDenied},  // the new one taking its name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + " " + c.file);
    tree.Write("D/LIST.TXT", "old");
    dos.Clear();
    dos.Fail(c.op, c.file, c.nth, c.error);
    EXPECT_EQ(ReplaceFile(dos, "D\\LIST.TXT", "new"), c.error);
    EXPECT_EQ(tree.Read("D/LIST.TXT"), "old");
    EXPECT_EQ(Files(), std::vector<std::string>{"LIST.TXT"});
  }
}

TEST_F(WholeFileTest, TheProgramEndingHalfWayLeavesTheOldFile) {
  tree.Write("D/LIST.TXT", "old");
  try {
    FileReplacement r(dos);
    ASSERT_EQ(r.Begin("D\\LIST.TXT"), 0);
    ASSERT_EQ(r.Write("half"), 0);
    IoCheck(doserr::WriteFault);  // ends the program
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ(tree.Read("D/LIST.TXT"), "old");
  EXPECT_EQ(Files(), std::vector<std::string>{"LIST.TXT"});
  // What a run killed between the two renames leaves is cleared up.
  tree.Write("D/LIST.$$~", "older");
  tree.Write("D/LIST.$$$", "half");
  EXPECT_EQ(ReplaceFile(dos, "D\\LIST.TXT", "new"), 0);
  EXPECT_EQ(tree.Read("D/LIST.TXT"), "new");
  EXPECT_EQ(Files(), std::vector<std::string>{"LIST.TXT"});
}

}  // namespace
}  // namespace tq
