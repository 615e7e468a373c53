/*
 * Checks the path of a message from the TR.TQS catalogue to the screen: looking up a record,
 * filling its placeholders, and the exit handler's choice of messages for an error code. The
 * catalogue is kept after its first use, so a test that writes another one has to call
 * ResetMessages before the next lookup. The exit handler tests set the shared ProgramEnd state by
 * hand, call ExitHandler directly and then read the screen rows, the exit code and the cursor
 * shape.
 */
#include "config/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "config/text_utils.h"
#include "config_fixture.h"

namespace tq {
namespace {

// TR.TQS: 64-byte records, record 0 empty, record i holding message i.
std::string Catalogue(const std::map<int, std::string>& messages, int records) {
  // The size follows from the number of records, and messages beyond it are left out. Two records
  // give 128 bytes, with room for message 1 only.
  std::string file(static_cast<std::size_t>(records) * 64, '\0');
  for (const auto& [i, text] : messages)
    if (i < records) file.replace(static_cast<std::size_t>(i) * 64, text.size(), text);
  return file;
}

class Messages : public ConfigStage {
 protected:
  // The kept catalogue and the program name are global and not reset by ConfigStage, so they would
  // otherwise reach the next test.
  ~Messages() override {
    ResetMessages();
    ProgramFileName.clear();
  }
};

TEST_F(Messages, CatalogueHoldsRecordsOneToAHundred) {
  std::map<int, std::string> m = {{1, "first"}, {57, "File %1 in %2"}, {100, "last"},
                                  {101, "beyond"}, {3, std::string(64, 'x')}};
  File("TR.TQS", Catalogue(m, 200));
  EXPECT_EQ(CatalogueString(1), "first");
  EXPECT_EQ(CatalogueString(100), "last");
  EXPECT_EQ(CatalogueString(3), std::string(64, 'x'));  // no NUL: all 64 bytes
  EXPECT_EQ(CatalogueString(2), "");                    // an empty message
  // The file has 200 records and does hold a text at 101. The limit is therefore the number 100
  // and not the file size.
  EXPECT_EQ(CatalogueString(101), ">> Tessimal string #101");
  EXPECT_EQ(CatalogueString(0), ">> Tessimal string #0");
  // Read once per run: a changed file is not read again.
  File("TR.TQS", Catalogue({{1, "changed"}}, 2));
  EXPECT_EQ(CatalogueString(1), "first");
}

TEST_F(Messages, SmallOrMissingCataloguesHoldNoMessages) {
  // Record 1 fills bytes 64 to 127, so none of the sizes 0, 64 and 100 holds it whole.
  for (const std::string& file : {std::string(), std::string(64, 'A'), std::string(100, 'A')}) {
    ResetMessages();
    File("TR.TQS", file);
    EXPECT_EQ(CatalogueString(1), ">> Tessimal string #1") << file.size();
  }
  // Two records and a partial third: only message 1.
  ResetMessages();
  // At 150 bytes the text "two" is still there, in bytes 128 to 130, but its record is cut short
  // and so does not count.
  File("TR.TQS", Catalogue({{1, "one"}, {2, "two"}}, 3).substr(0, 150));
  EXPECT_EQ(CatalogueString(1), "one");
  EXPECT_EQ(CatalogueString(2), ">> Tessimal string #2");
  ResetMessages();
  std::remove(tree.Path("TQ/TR.TQS").c_str());  // no TR.TQS at all
  EXPECT_EQ(CatalogueString(57), ">> Tessimal string #57");
}

TEST_F(Messages, FormatMessageFillsPlaceholdersInOrder) {
  struct Case {
    std::string text, assignments, result;
  };
  // Each assignment replaces one occurrence, so the second %1 stays. An empty value becomes "*",
  // blanks around a value go, and quotes of three kinds protect a semicolon inside it.
  const std::vector<Case> cases = {
      {"File %1 in %2", "%1=A.TXT;%2=C:\\", "File A.TXT in C:\\"},
      {"%1 and %1", "%1=X", "X and %1"},
      {"[%1] [%2]", "%1=;%2=x", "[*] [x]"},
      {"[%1]", "%1= abc ;%2=x", "[abc]"},
      {"[%1] [%2]", "%1='a;b';%2=x", "[a;b] [x]"},
      {"[%1] [%2]", "%1=\"q\";%2=`b`", "[q] [b]"},
      {"no placeholders", "%1=x", "no placeholders"},
      {"[%1]", "no percent sign", "[%1]"},
      // An "=" before the "%" is part of the text, not the end of the name.
      {"[%1]", "a=b%1=c", "[a=bc]"},
      // A quote that is never closed: the rest of the assignment.
      {"[%1] [%2]", "%1='open;%2=x", "[open] [x]"},
      {"[%1]", "%1='open", "[open]"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Without this, all cases after the first would be formatted with the first case's text.
    ResetMessages();
    File("TR.TQS", Catalogue({{5, cases[i].text}}, 6));
    EXPECT_EQ(FormatMessage(5, cases[i].assignments), cases[i].result) << cases[i].assignments;
  }
}

TEST_F(Messages, IllegalAssignmentsEndTheProgramWithoutAWait) {
  for (const std::string& a : {std::string("%1"), std::string("x=%1"), std::string("%1=a;%2")}) {
    console.Screen().ClrScr();
    auto end = RunToEnd([&] { FormatMessage(5, a); });
    ASSERT_TRUE(end.ended) << a;
    EXPECT_EQ(end.exit.exitCode, 1);
    // Assignments are used up from the left, and the message quotes what is left: in "%1=a;%2" the
    // first part is accepted and only "%2" is shown.
    const std::string rest = a == "%1=a;%2" ? "%2" : a;
    EXPECT_EQ(TrimmedRow(1), "***** Illegal substitution syntax \"" + rest + "\"");
    EXPECT_EQ(console.KeysRead(), 0u);
  }
}

TEST_F(Messages, ErrorAddressIsSegmentColonOffset) {
  EXPECT_EQ(FormatErrorAddress(0x000102A3), "0001:02A3");
  EXPECT_EQ(FormatErrorAddress(0xFFFFABCD), "FFFF:ABCD");
  EXPECT_EQ(FormatErrorAddress(0), "0000:0000");
}

TEST_F(Messages, ExitHandlerWritesTheMessageOfTheErrorCode) {
  std::map<int, std::string> m;
  // Each text carries its own number and all three placeholders, so a row shows which message was
  // chosen and which values it was given. Codes 2, 3, 5 and 101 pass address and program name and
  // leave %3 standing; the others pass the code first. A second line gets no values.
  for (int i = 57; i <= 68; ++i) m[i] = "M" + std::to_string(i) + " %1|%2|%3";
  File("TR.TQS", Catalogue(m, 70));
  ProgramFileName = "DIZERUZA.EXE";
  struct Case {
    int code;
    std::vector<std::string> lines;
  };
  const std::string a = "0001:02A3";
  const std::vector<Case> cases = {
      {2, {"M57 " + a + "|DIZERUZA.EXE|%3", "M58 %1|%2|%3"}},
      {3, {"M59 " + a + "|DIZERUZA.EXE|%3", "M60 %1|%2|%3"}},
      {5, {"M61 " + a + "|DIZERUZA.EXE|%3", "M62 %1|%2|%3"}},
      {101, {"M63 " + a + "|DIZERUZA.EXE|%3"}},
      {161, {"M64 161|" + a + "|DIZERUZA.EXE", "M65 %1|%2|%3"}},
      {32, {"M66 32|" + a + "|DIZERUZA.EXE"}},
      {106, {"M67 106|" + a + "|DIZERUZA.EXE"}},
      {201, {"M68 201|" + a + "|DIZERUZA.EXE"}},
      {300, {}},
  };
  for (const Case& c : cases) {
    // The handler changes this state, so each case starts from a fresh one. The exit code 9 and
    // the cursor shape 0, 0 set below are values the handler must replace.
    ResetProgramEnd();
    console.Screen().ClrScr();
    console.Screen().SetCursorShape(0, 0);
    EndState& end = ProgramEnd();
    end.kind = EndKind::RunTimeError;
    end.errorCode = c.code;
    end.errorAddr = 0x000102A3;
    end.exitCode = 9;
    ExitHandler();
    EXPECT_TRUE(end.runTimeErrorReported);
    EXPECT_EQ(end.exitCode, 1);
    // The report ends at the bottom: the lines, then an empty line.
    const int n = static_cast<int>(c.lines.size());
    // With two lines the report takes rows 22 and 23, and rows 21 and 24 stay empty. Code 300 has
    // no lines, yet it counts as reported and ends with exit code 1.
    for (int i = 0; i < n; ++i) EXPECT_EQ(TrimmedRow(24 - n + i), c.lines[i]) << c.code;
    EXPECT_EQ(TrimmedRow(23 - n), "") << c.code;
    EXPECT_EQ(TrimmedRow(24), "") << c.code;
    EXPECT_EQ(console.Screen().At(1, 24 - n).attr, 0x07);
    EXPECT_EQ(console.Screen().CursorStart(), 6);
    EXPECT_EQ(console.Screen().CursorEnd(), 7);
  }
}

TEST_F(Messages, ExitHandlerAtAnOrdinaryEndOnlyRestoresTheCursor) {
  console.Screen().SetCursorShape(0, 0);
  console.SetVideoMode(7);
  ProgramEnd().exitCode = 100;
  ExitHandler();
  EXPECT_EQ(ProgramEnd().exitCode, 100);
  EXPECT_EQ(console.Screen().CursorStart(), 0x0C);
  EXPECT_EQ(console.Screen().CursorEnd(), 0x0D);
  EXPECT_EQ(Screen(), std::string(25, '\n'));
}

TEST_F(Messages, CatalogueTextIsShownWithControlCharactersEscaped) {
  File("TR.TQS", Catalogue({{57, "\x1b[2J%1"}, {58, "bell\x07"}}, 60));
  EndState& end = ProgramEnd();
  end.kind = EndKind::RunTimeError;
  end.errorCode = 2;
  ExitHandler();
  // The escape character appears as the four characters \x1B, while %1 in the same text is still
  // replaced by the address.
  EXPECT_EQ(TrimmedRow(22), "\\x1B[2J0000:0000");
  EXPECT_EQ(TrimmedRow(23), "bell\\x07");
}

}  // namespace
}  // namespace tq
