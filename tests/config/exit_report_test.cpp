// Run-time errors of a whole program run, reported by the exit handler with
// the catalogue's message for their code.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/site_run.h"

namespace tq {
namespace {

// Gives a zero-filled file of 70 records of 64 bytes, with message i starting at byte i * 64, so
// message 57 starts at 3648. A text of more than 64 bytes would run into the next record.
std::string Catalogue(const std::map<int, std::string>& messages) {
  std::string file(70 * 64, '\0');
  for (const auto& [i, text] : messages) file.replace(static_cast<std::size_t>(i) * 64, text.size(), text);
  return file;
}

const std::map<int, std::string> kMessages = {
    {57, "File not found at %1 in %2."}, {58, "Check the product directory."},
    {59, "Path not found at %1 in %2."}, {60, "Check the directory."},
    {66, "DOS error %1 at %2 in %3."},   {67, "I/O error %1 at %2 in %3."},
    {68, "Run-time error %1 at %2 in %3."},
};

class ExitReport : public ::testing::Test {
 protected:
  ExitReport() {
    run.Product("TQUSERS.TXT", "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000010\"\r\n");
    run.Product("TR.TQS", Catalogue(kMessages));
  }
  std::vector<std::string> Bottom(int n) const {
    std::vector<std::string> lines;
    // Rows count from 1 to 25, so n = 4 gives rows 22 to 25, topmost first.
    for (int r = 25 - n + 1; r <= 25; ++r) {
      std::string s = run.Row(r);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      lines.push_back(s);
    }
    return lines;
  }
  SiteRun run;
};

TEST_F(ExitReport, AGroupFileThatFailsMidReadShowsTheCatalogueMessage) {
  std::string groups;
  // The lines add up to 1190 bytes, so that the list takes more than one read and the fault on the
  // second read falls inside it.
  for (int i = 0; i < 60; ++i) groups += "GROUP" + std::to_string(i) + " = ANN LEE;\r\n";
  run.Product("GROUPS.DEF", groups);
  run.Fail(FaultyDos::Op::Read, "GROUPS.DEF", 2, doserr::ReadFault);
  EXPECT_EQ(run.Run(), 1);
  // Code 30 has no text of its own and gets the general DOS message 66, which takes one row. That
  // leaves row 22 empty above it.
  EXPECT_EQ(Bottom(4), (std::vector<std::string>{"", "DOS error 30 at 0000:0000 in DIZERUZA.EXE.", "", ""}));
  EXPECT_EQ(run.Attr(1, 23), 0x07);
  EXPECT_EQ(run.Screen().find("Runtime error"), std::string::npos);
}

TEST_F(ExitReport, AFileNotFoundHasTwoLines) {
  // The user list opens (it is checked), the group list is read by the
  // run-time library's own checking.
  run.Product("GROUPS.DEF", "SALES = ANN LEE;\r\n");
  // This code selects the pair 57 and 58, so the report starts one row higher than a report of one
  // line.
  run.Fail(FaultyDos::Op::Read, "GROUPS.DEF", 1, doserr::FileNotFound);
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(Bottom(4), (std::vector<std::string>{"File not found at 0000:0000 in DIZERUZA.EXE.",
                                                 "Check the product directory.", "", ""}));
}

TEST_F(ExitReport, WithoutACatalogueTheFallbackTextIsShown) {
  // The constructor has already written the catalogue, so it has to go before Run. The fallback
  // texts hold no placeholders, which is why neither address nor program name appears.
  std::remove(run.Tree().Path("fs1/sys/TESSIMAL/TR.TQS").c_str());
  run.Product("GROUPS.DEF", "SALES = ANN LEE;\r\n");
  run.Fail(FaultyDos::Op::Read, "GROUPS.DEF", 1, doserr::PathNotFound);
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(Bottom(4), (std::vector<std::string>{">> Tessimal string #59", ">> Tessimal string #60", "", ""}));
}

TEST_F(ExitReport, ACatalogueThatFailsWhileReportingLeavesTheBareReport) {
  run.Product("GROUPS.DEF", "SALES = ANN LEE;\r\n");
  run.Fail(FaultyDos::Op::Read, "GROUPS.DEF", 1, doserr::ReadFault);
  run.Fail(FaultyDos::Op::Read, "TR.TQS", 3, doserr::AccessDenied);
  EXPECT_EQ(run.Run(), 1);
  // The number shown is 5, from the failed catalogue read, and not that of the read fault which
  // ended the program. The cursor shape is still restored.
  EXPECT_EQ(Bottom(2), (std::vector<std::string>{"Runtime error 5 at 0000:0000.", ""}));
  EXPECT_EQ(run.Console().Screen().CursorStart(), 6);
}

TEST_F(ExitReport, AHundredAndFirstServerListEntryIsRangeError201) {
  std::string list;
  // Counting from 0 to 100 inclusive makes 101 entries, S0 to S100, one more than the list can
  // hold.
  for (int i = 0; i <= 100; ++i) list += "S" + std::to_string(i) + " = FS1\\SYS:T" + std::to_string(i) + "\r\n";
  run.Product("MHSSRVRS.TXT", list);
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(Bottom(3), (std::vector<std::string>{"Run-time error 201 at 0000:0000 in DIZERUZA.EXE.", "", ""}));
}

}  // namespace
}  // namespace tq
