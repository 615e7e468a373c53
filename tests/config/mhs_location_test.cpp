/*
 * Checks how the MHS directory and version are found: completing a path with MHS, reading the
 * version stamp in MHSVER.COM, reading the first line of a file, and asking the user for the path.
 * The version tests write the utility's file into the temporary tree, call DetectMhsVersion and
 * compare the two globals it sets. The prompt test feeds keys to the in-memory console and reads
 * back both the result and the screen rows.
 */
#include "config/mhs_location.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"
#include "dos/files.h"

namespace tq {
namespace {

class MhsLocation : public ConfigStage {
 protected:
  // DetectMhsVersion looks for EXE\MHSVER.COM below MhsRootPath, so directory and path have to
  // agree. The file itself is left to the tests, since its absence is a case of its own.
  MhsLocation() {
    tree.MakeDir("MHS/EXE");
    MhsRootPath = "C:\\MHS";
  }
  ~MhsLocation() override { ResetMhsLocation(); }
  void VersionFile(const std::string& bytes) { tree.Write("MHS/EXE/MHSVER.COM", bytes); }
};

TEST_F(MhsLocation, EnsureMhsSuffix) {
  struct Case {
    std::string in, out;
  };
  // The suffix is compared by case, so a path ending in "mhs" gets a second directory. Directly
  // after the colon no backslash is put in, and one standing there is dropped.
  const std::vector<Case> cases = {
      {"FS1\\SYS:", "FS1\\SYS:MHS"},   {"FS1\\SYS:\\", "FS1\\SYS:MHS"},
      {"FS1\\SYS:APPS", "FS1\\SYS:APPS\\MHS"}, {"FS1\\SYS:APPS\\", "FS1\\SYS:APPS\\MHS"},
      {"FS2\\SYS:MHS", "FS2\\SYS:MHS"}, {"FS2\\SYS:mhs", "FS2\\SYS:mhs\\MHS"},
      {"", "\\MHS"},
  };
  for (const Case& c : cases) {
    std::string p = c.in;
    EnsureMhsSuffix(p);
    EXPECT_EQ(p, c.out) << c.in;
  }
}

TEST_F(MhsLocation, VersionFromTheStamp) {
  const std::string pad(300, 'x');
  struct Case {
    std::string what, file, text;
    uint16_t version;
  };
  // The text is up to four characters from the first nonblank one after the stamp, hence the "\r"
  // in "1.1\r". The number is made of the digits around the full stop: 1.51 gives 15. Without a
  // usable stamp the result is 1.1 and 11. The stamp has 12 characters, so 250 characters before
  // it make it cross byte 256.
  const std::vector<Case> cases = {
      {"1.51", "code MHS-Version: 1.51 more", "1.51", 15},
      {"no space, 1.1", "MHS-Version:1.1\r\n", "1.1\r", 11},
      {"several spaces", "MHS-Version:    2.00", "2.00", 20},
      {"no full stop after the first character", "MHS-Version: 10.0", "1.1", 11},
      {"no stamp", "MHS version 1.51", "1.1", 11},
      {"stamp across two chunks", std::string(250, 'x') + "MHS-Version: 1.52" + pad, "1.52", 15},
      {"stamp starting at the overlap", std::string(243, 'x') + "MHS-Version: 1.53", "1.53", 15},
      {"stamp in the third chunk", std::string(600, 'x') + "MHS-Version: 1.54", "1.54", 15},
      // The search ends with the file: nothing after the stamp, or a
      // version cut short, is no version.
      {"stamp at the end", pad + "MHS-Version:", "1.1", 11},
      {"only blanks after it", pad + "MHS-Version:   ", "1.1", 11},
      {"no digit after the full stop", pad + "MHS-Version: 1.", "1.1", 11},
      {"version at the very end", pad + "MHS-Version: 1.5", "1.5", 15},
      {"a file of 300 bytes without it", pad, "1.1", 11},
      {"a file shorter than the stamp", "MHS", "1.1", 11},
      {"an empty file", "", "1.1", 11},
  };
  for (const Case& c : cases) {
    VersionFile(c.file);
    DetectMhsVersion();
    EXPECT_EQ(MhsVersionText.str(), c.text) << c.what;
    EXPECT_EQ(MhsVersion, c.version) << c.what;
  }
}

TEST_F(MhsLocation, AMissingVersionUtilityIsVersionZero) {
  DetectMhsVersion();
  // No file has been written yet. This differs from a file without a stamp, which counts as 1.1.
  EXPECT_EQ(MhsVersionText.str(), "0.0");
  EXPECT_EQ(MhsVersion, 0);
  // A read-only file is opened for reading only, and the mode for other
  // files is left as it was.
  tree.Write("MHS/EXE/MHSVER.COM", "MHS-Version: 1.51", 0444);
  FileMode = 2;
  DetectMhsVersion();
  EXPECT_EQ(MhsVersion, 15);
  EXPECT_EQ(FileMode, 2);
}

TEST_F(MhsLocation, ReadFirstLineNeverFails) {
  File("ONE.TXT", "FS2\\SYS:MHS\r\nsecond\r\n");
  EXPECT_EQ(ReadFirstLine("C:\\TQ\\ONE.TXT"), "FS2\\SYS:MHS");
  File("LONG.TXT", std::string(300, 'a'));
  EXPECT_EQ(ReadFirstLine("C:\\TQ\\LONG.TXT"), std::string(255, 'a'));
  EXPECT_EQ(ReadFirstLine("C:\\TQ\\NONE.TXT"), "");
  EXPECT_EQ(ReadFirstLine("C:\\NODIR\\NONE.TXT"), "");
}

TEST_F(MhsLocation, ThePromptAsksUntilAPathIsTyped) {
  // An empty answer and one of blanks ask again; Backspace edits.
  console.Keys("\r   \rfs3\b2/sys:\r");
  EXPECT_EQ(PromptForMhsPath(), "FS2\\SYS:MHS");
  const std::string prompt = "Please type in where MHS is located (for example, FS1\\SYS:MHS):";
  EXPECT_EQ(TrimmedRow(2), prompt);
  EXPECT_EQ(TrimmedRow(3), "");
  EXPECT_EQ(TrimmedRow(5), prompt);
  EXPECT_EQ(TrimmedRow(8), prompt);
  // The screen keeps the answer as typed, after the Backspace; upper case, backslashes and the MHS
  // suffix are only in the returned path.
  EXPECT_EQ(TrimmedRow(9), "fs2/sys:");
  // A closed keyboard ends the program like any other end.
  console.Keys("fs");
  auto end = RunToEnd([] { PromptForMhsPath(); });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.kind, EndKind::Signal);
}

}  // namespace
}  // namespace tq
