// The text of the save report: its lines fit 80 columns, long lists are
// counted, names from outside come escaped, and an unsaved run has none.
#include "mhs/save_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tq {
namespace {

SaveFacts Saved() {
  SaveFacts f;
  f.saved = true;
  f.productDir = "FS1\\SYS:TQ";
  f.usersEntries = f.tqnetdirRecords = 1;
  f.netdirDir = "FS1\\SYS:MHS\\MAIL\\PUBLIC";
  f.gatewayDir = "FS1\\SYS:MHS\\MAIL\\GATES\\TQ\\PUBLIC";
  return f;
}

TEST(SaveReport, TheLeastSaveAndNoSave) {
  SaveFacts f = Saved();
  EXPECT_EQ(SaveReportText(f),
            "Saved: no short name needed registering with MHS.\n"
            "MHSUSERS.TXT 1 entry and TQNETDIR.TAB 1 record rewritten in FS1\\SYS:TQ.\n"
            "NETDIR.TAB in FS1\\SYS:MHS\\MAIL\\PUBLIC: no user record found to edit.\n"
            "Gateway directory FS1\\SYS:MHS\\MAIL\\GATES\\TQ\\PUBLIC: no file written.\n");
  f.netdirRewritten = 1;
  f.registered = {"ANN"};
  f.gatewayFiles = {"TR.TQS"};
  EXPECT_EQ(SaveReportText(f),
            "Saved: 1 short name registered with MHS (ANN).\n"
            "MHSUSERS.TXT 1 entry and TQNETDIR.TAB 1 record rewritten in FS1\\SYS:TQ.\n"
            "NETDIR.TAB in FS1\\SYS:MHS\\MAIL\\PUBLIC: 1 user record rewritten, none of them\n"
            "  changed.\n"
            "Gateway files written to FS1\\SYS:MHS\\MAIL\\GATES\\TQ\\PUBLIC (TR.TQS).\n");
  f.saved = false;  // registrations made, but the save did not complete
  EXPECT_EQ(SaveReportText(f), "");
}

TEST(SaveReport, LongListsAreCountedWrappedAndEscaped) {
  SaveFacts f = Saved();
  for (int i = 1; i <= 12; ++i) f.registered.push_back("NAME" + std::to_string(i));
  f.registered.push_back("EVIL\x1B]0;x\a");
  for (int i = 1; i <= 7; ++i) f.failed.push_back("F" + std::to_string(i) + " (Ann\x1B[2J), exit code 0/3");
  f.usersEntries = f.tqnetdirRecords = 2400;
  f.netdirRewritten = 2400;
  f.netdirChanged = {"A\x9B" "B"};
  f.notShareable = {"X\x07.TXT"};
  const std::string text = SaveReportText(f);
  EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
  EXPECT_EQ(text.find('\a'), std::string::npos) << text;
  std::istringstream lines(text);
  std::string joined;
  for (std::string l; std::getline(lines, l);) {
    EXPECT_LE(l.size(), 79u) << l;
    joined += (l.rfind("  ", 0) == 0 && !joined.empty() ? " " + l.substr(2) : "\n" + l);
  }
  joined += "\n";
  for (const char* line : {
           "\nSaved: 13 short names registered with MHS (NAME1, NAME2, NAME3, NAME4, NAME5, NAME6, NAME7, "
           "NAME8, NAME9, NAME10 and 3 more).",
           "\nFailed at an earlier F10 of this run: F1 (Ann\\x1B[2J), exit code 0/3.",
           "\nFailed at an earlier F10 of this run: F5 (Ann\\x1B[2J), exit code 0/3.",
           "\nand 2 more failed at an earlier F10.",
           "\nMHSUSERS.TXT 2400 entries and TQNETDIR.TAB 2400 records rewritten in FS1\\SYS:TQ.",
           "\nNETDIR.TAB in FS1\\SYS:MHS\\MAIL\\PUBLIC: 2400 user records rewritten, 1 of them changed "
           "(A\\x9BB).",  // a C1 control, not UTF-8 alone: escaped
           "\nNot made shareable: X\\x07.TXT.",
       })
    EXPECT_NE(joined.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << joined;
  EXPECT_EQ(joined.find("F6 "), std::string::npos);
}

}  // namespace
}  // namespace tq
