/*
 * Checks the text helpers against fixed inputs: trimming, upper-casing, the length limits, taking
 * paths apart and joining them, and name keys. These tests only compare results and share no
 * state. The program name test is different, because InitProgramName works on globals: it puts a
 * stub Dos into the platform for each case, lets the name be computed, and puts the earlier
 * platform back at the end.
 */
#include "config/text_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform.h"
#include "dos/dos.h"

namespace tq {
namespace {

TEST(TextUtils, TrimRemovesOnlyTheRunsOfTheGivenCharacter) {
  EXPECT_EQ(TrimLeft("xxabcxx", 'x'), "abcxx");
  EXPECT_EQ(TrimRight("xxabcxx", 'x'), "xxabc");
  EXPECT_EQ(Trim("xxabcxx", 'x'), "abc");
  EXPECT_EQ(Trim("     ", ' '), "");
  EXPECT_EQ(Trim(" a b ", ' '), "a b");
  // The tab is not the given character, so it stays and also shields what follows it; only the
  // trailing blank goes.
  EXPECT_EQ(Trim("\tA ", ' '), "\tA");
}

TEST(TextUtils, UpperCasingChangesOnlyAsciiLetters) {
  // a-umlaut and e-acute in code page 437, plus every other non-letter.
  const std::string text = "a\x84z\x82{`@[Mixed 9}";
  // The characters ` { @ [ sit directly beside the letter ranges in ASCII, so a range test that is
  // off by one would change one of them.
  EXPECT_EQ(UpperCase(text), "A\x84Z\x82{`@[MIXED 9}");
  std::string inPlace = text;
  UpCaseInPlace(inPlace);
  EXPECT_EQ(inPlace, UpperCase(text));
  PString<8> shortText = "ab\xe4q";
  UpCaseInPlace(shortText);
  EXPECT_EQ(shortText.str(), "AB\xe4Q");
}

TEST(TextUtils, ResultsAreCutTo255Characters) {
  const std::string longText(300, 'a');
  EXPECT_EQ(UpperCase(longText), std::string(255, 'A'));
  // 254 characters and the joining backslash already make 255, so nothing of NAME is left.
  EXPECT_EQ(JoinPath(std::string(254, 'D'), "NAME").size(), 255u);
  EXPECT_EQ(NameKey(longText).size(), 255u);
}

TEST(TextUtils, StringFromNulTerminatedStopsAtNulOr254Bytes) {
  const char withNul[] = {'A', 'B', 0, 'C'};
  EXPECT_EQ(StringFromNulTerminated(withNul, sizeof withNul), "AB");
  const std::vector<char> noNul(300, 'z');
  // The limit here is 254, one less than the 255 of the other functions.
  EXPECT_EQ(StringFromNulTerminated(noNul.data(), noNul.size()), std::string(254, 'z'));
  // A short buffer without a NUL is read to its end and no further.
  const char shortBuf[] = {'Q', 'R', 'S'};
  EXPECT_EQ(StringFromNulTerminated(shortBuf, sizeof shortBuf), "QRS");
}

TEST(TextUtils, PathOperations) {
  struct Case {
    std::string path, directory, fileName;
  };
  // A root directory keeps its backslash after a drive letter, but for \F.EXT the directory is
  // empty. A path with neither backslash nor colon gives a dot instead, so the two cases stay
  // distinct.
  const std::vector<Case> cases = {
      {"C:\\DIR\\F.EXT", "C:\\DIR", "F.EXT"},
      {"C:\\F.EXT", "C:\\", "F.EXT"},
      {"C:F.EXT", "C:", "F.EXT"},
      {"F.EXT", ".", "F.EXT"},
      {"\\F.EXT", "", "F.EXT"},
      {"SRV\\SYS:DIR\\F.EXT", "SRV\\SYS:DIR", "F.EXT"},
      {"SRV\\SYS:F.EXT", "SRV\\SYS:", "F.EXT"},
      {"C:\\DIR\\", "C:\\DIR", ""},
      {"", ".", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.fileName) << c.path;
  }
  // An empty directory means the root, which matches the split of \F.EXT above.
  EXPECT_EQ(JoinPath("", "A"), "\\A");
  EXPECT_EQ(JoinPath("F:\\", "  A  "), "F:\\A");
  // A bare drive also gets a backslash, so joining does not undo the split of a drive-relative
  // path such as C:F.EXT.
  EXPECT_EQ(JoinPath("F:", "A"), "F:\\A");
  EXPECT_EQ(JoinPath("SRV\\SYS:DIR", "F.EXT"), "SRV\\SYS:DIR\\F.EXT");
}

TEST(TextUtils, NameKeyKeepsOnlyKeyCharactersUpperCased) {
  EXPECT_EQ(NameKey("O'Brien-Smith, J."), "OBRIENSMITHJ");
  EXPECT_EQ(NameKey("John Smith/Everyone"), "JOHNSMITH/EVERYONE");
  EXPECT_EQ(NameKey("D. O'Hara (Sales)"), "DOHARASALES");
  // Quotes, the tab and 01h drop out, while @, backslash, 7Fh and FFh are kept; the colon is kept
  // too.
  EXPECT_EQ(NameKey("\"a\"\t\x01@b\\:c\x7f\xff"), "A@B\\:C\x7f\xff");
  EXPECT_EQ(NameKey("Sales Team"), NameKey("SALES-TEAM"));
}

// Only ProgramPath is ever asked for here.
class PathOnlyDos : public Dos {
 public:
  explicit PathOnlyDos(std::string path) : path_(std::move(path)) {}
  // Calls on files fail with the usual DOS codes: 2 file not found, 5 access denied, 6 invalid
  // handle, 18 no more files. They leave their output arguments untouched.
  int Open(std::string_view, uint8_t, uint16_t&) override { return 2; }
  int Create(std::string_view, uint8_t, uint16_t&) override { return 5; }
  int Close(uint16_t) override { return 6; }
  int Read(uint16_t, void*, std::size_t, std::size_t&) override { return 6; }
  int Write(uint16_t, const void*, std::size_t, std::size_t&) override { return 6; }
  int Seek(uint16_t, int64_t, int, uint32_t&) override { return 6; }
  int GetFileTime(uint16_t, uint32_t&) override { return 6; }
  int SetFileTime(uint16_t, uint32_t) override { return 6; }
  int IsHandleRemote(uint16_t, uint16_t&) override { return 6; }
  int LockRegion(uint16_t, uint32_t, uint32_t) override { return 6; }
  int UnlockRegion(uint16_t, uint32_t, uint32_t) override { return 6; }
  int Delete(std::string_view) override { return 2; }
  int Rename(std::string_view, std::string_view) override { return 2; }
  int CreateNew(std::string_view, uint8_t, uint16_t&) override { return 5; }
  int ReplaceWith(uint16_t, std::string_view) override { return 6; }
  int ProbeNewFile(std::string_view) override { return 5; }
  int Commit(uint16_t) override { return 6; }
  int GetAttributes(std::string_view, uint8_t&) override { return 2; }
  int SetAttributes(std::string_view, uint8_t) override { return 2; }
  int FindFirst(std::string_view, uint8_t, SearchRec&) override { return 18; }
  int FindNext(SearchRec&) override { return 18; }
  uint8_t CurrentDrive() override { return 2; }
  int SetCurrentDrive(uint8_t) override { return 0; }
  int GetCurrentDirectory(uint8_t, std::string& dir) override {
    dir.clear();
    return 0;
  }
  int ChangeDirectory(std::string_view) override { return 3; }
  int MakeDirectory(std::string_view) override { return 5; }
  std::optional<std::string> GetEnv(std::string_view) override { return std::nullopt; }
  std::string ProgramPath() override { return path_; }
  int Exec(std::string_view, std::string_view, uint16_t&) override { return 2; }

 private:
  std::string path_;
};

TEST(TextUtils, ProgramNameIsTheFileNameOfTheProgramPathCutTo12) {
  struct Case {
    std::string path, name;
  };
  const std::vector<Case> cases = {
      {"F:\\PUBLIC\\TQ\\DIZERUZA.EXE", "DIZERUZA.EXE"},
      {"SRV\\SYS:TQ\\A.EXE", "A.EXE"},
      {"C:\\LONGPROGRAMNAME.EXE", "LONGPROGRAMN"},
      {"", ""},
  };
  const Platform saved = Sys();
  for (const Case& c : cases) {
    PathOnlyDos dos(c.path);
    Platform p = saved;
    p.dos = &dos;
    SetPlatform(p);
    // A leftover value shows that the empty path really clears the name.
    ProgramFileName = "STALE";
    InitProgramName();
    EXPECT_EQ(ProgramFileName.str(), c.name) << c.path;
  }
  // The platform holds only a pointer to each case's dos, which is gone after its pass, so the
  // saved one must go back.
  SetPlatform(saved);
}

}  // namespace
}  // namespace tq
