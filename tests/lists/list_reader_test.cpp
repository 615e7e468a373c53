/*
 * Checks the list reader by feeding it byte strings as in-memory files and comparing the records,
 * end characters and error screens that come back. A list is opened, ReadRecord is called until it
 * returns CtrlZ, and the list is closed. Between calls the reader's results sit in the globals
 * ListField and RecordCount, so each record is copied out before the next read. Input that must
 * end the program runs inside RunToEnd, which hands back the exit and the screen for checking.
 */
#include "lists/list_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_fixture.h"
#include "memory_dos.h"

namespace tq {
namespace {

using testing_lists::MemoryDos;

struct Record {
  std::vector<std::string> fields;
  char end;
  // Compares the fields and the end character, so equal texts with different line ends do not
  // match.
  friend bool operator==(const Record&, const Record&) = default;
};

// Adds whole-file reading to the shared fixture: one helper for input that should be read through,
// one for input that should end the program.
class ListReaderTest : public testing_lists::MemoryListTest {
 protected:
  // Reads the whole file as records of fieldCount fields.
  std::vector<Record> ReadAll(const std::string& bytes, int fieldCount = 3) {
    dos_.Put("LIST.TXT", bytes);
    // The count is global and one test reads many files, so without this reset the counts of
    // earlier cases would add up and reach the record limit.
    RecordCount = 0;
    EXPECT_TRUE(OpenList("LIST.TXT"));
    std::vector<Record> records;
    for (;;) {
      char end = ReadRecord(fieldCount);
      if (end == CtrlZ) break;
      Record r{{}, end};
      // ListField is numbered from 1, while the copied fields start at 0.
      for (int i = 1; i <= fieldCount; ++i) r.fields.push_back(ListField[i].str());
      records.push_back(r);
    }
    // A second read at the end must neither find a record nor raise RecordCount, which callers
    // compare afterwards.
    EXPECT_EQ(ReadRecord(fieldCount), CtrlZ) << "the end must stay the end";
    CloseList();
    return records;
  }

  // If the bytes turn out to be readable, ReadAll simply returns and the result's ended flag is
  // false, which the callers assert on.
  Ending ReadExpectingEnd(const std::string& bytes, int fieldCount = 3) {
    return RunToEnd(console_, [&] { ReadAll(bytes, fieldCount); });
  }

};

// Nothing is escaped, so the three texts must hold no quotes or line ends.
std::string Line(const std::string& a, const std::string& b, const std::string& c) {
  return "\"" + a + "\",\"" + b + "\",\"" + c + "\"\r\n";
}

TEST_F(ListReaderTest, ReadsQuotedRecordsWithTheirLineEnds) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Record> records;
  };
  // The end character is '\r' for a CR LF line and '\n' for LF alone; a record cut off by the end
  // of the file or by Ctrl-Z also reports '\r'. Blanks and tabs are skipped after a separator, but
  // only tabs after a closing quote.
  const std::vector<Case> cases = {
      {"CR LF line", "\"Ann\",\"Lee\",\"SYS:MAIL\\1A2B\"\r\n",
       {{{"Ann", "Lee", "SYS:MAIL\\1A2B"}, '\r'}}},
      {"LF only lines", "\"a\",\"b\",\"c\"\n\"d\",\"e\",\"f\"\n",
       {{{"a", "b", "c"}, '\n'}, {{"d", "e", "f"}, '\n'}}},
      {"empty and tab lines between records", "\"a\",\"b\",\"c\"\r\n\r\n\t\t\r\n\"d\",\"e\",\"f\"\r\n",
       {{{"a", "b", "c"}, '\r'}, {{"d", "e", "f"}, '\r'}}},
      {"blanks and tabs after a separator", "\"a\", \t\"b\",   \"c\"\r\n",
       {{{"a", "b", "c"}, '\r'}}},
      {"tabs after closing quotes", "\"a\"\t,\"b\"\t\t,\"c\"\t\r\n", {{{"a", "b", "c"}, '\r'}}},
      {"blanks and tabs inside quotes kept", "\" a\tb \",\"\",\"x\"\r\n",
       {{{" a\tb ", "", "x"}, '\r'}}},
      {"adjacent separators", "\"a\",,\"c\"\r\n", {{{"a", "", "c"}, '\r'}}},
      {"separator before the line end", "\"a\",\"b\",\r\n", {{{"a", "b", ""}, '\r'}}},
      {"unquoted empty first field stays empty",
       "\"a\",\"b\",\"c\"\r\n,\"y\",\"z\"\r\n",  // the second record follows a line feed
       {{{"a", "b", "c"}, '\r'}, {{"", "y", "z"}, '\r'}}},
      {"unquoted one-character field is passed over", "X,\"b\",\"c\"\r\n",
       {{{"", "b", "c"}, '\r'}}},
      {"empty file", "", {}},
      {"only line ends", "\r\n\r\n", {}},
      {"Ctrl-Z where a record begins", "\"a\",\"b\",\"c\"\r\n\x1A\"d\",\"e\",\"f\"\r\n",
       {{{"a", "b", "c"}, '\r'}}},
      {"last record at the end of the file", "\"a\",\"b\",\"c\"\r\n\"d\",\"e\",\"f\"",
       {{{"a", "b", "c"}, '\r'}, {{"d", "e", "f"}, '\r'}}},
      {"last record ended by Ctrl-Z", "\"d\",\"e\",\"f\"\x1A\"junk", {{{"d", "e", "f"}, '\r'}}},
      {"empty last field at the end of the file", "\"d\",\"e\",", {{{"d", "e", ""}, '\r'}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes), c.records) << c.what;
    // Only records handed back are counted: the case with empty and tab lines has four lines but a
    // count of 2.
    EXPECT_EQ(RecordCount, static_cast<int>(c.records.size())) << c.what;
  }
}

TEST_F(ListReaderTest, TwoFieldRecordsAndLongFields) {
  EXPECT_EQ(ReadAll("\"a\",\"b\"\r\n", 2), (std::vector<Record>{{{"a", "b"}, '\r'}}));
  const std::string longField(300, 'q');
  std::vector<Record> r = ReadAll(Line(longField, "b", "c"));
  ASSERT_EQ(r.size(), 1u);
  // A field keeps its first 255 characters; the other 45 are dropped, and the next field must
  // still be found in its place.
  EXPECT_EQ(r[0].fields[0], std::string(255, 'q'));
  EXPECT_EQ(r[0].fields[1], "b");
}

// Files whose records straddle the block boundary, including files of
// exactly one block and of one block and one byte.
TEST_F(ListReaderTest, ReadsFilesAcrossBlockBoundaries) {
  for (std::size_t total : {1023u, 1024u, 1025u, 2048u, 3001u}) {
    std::string bytes;
    std::vector<Record> expected;
    int n = 0;
    // Short records, then one that fills the file to its size.
    for (;;) {
      std::string id = std::to_string(1000 + n++);
      std::string line = Line("F" + id, "L" + id, "M\\" + id);
      // A short line is 26 bytes. Keeping 14 bytes free leaves the last record its 12 fixed bytes
      // and at least two z's. For 1024, 38 lines make 988 bytes, and 1024 - 988 - 12 gives 24 z's.
      if (bytes.size() + line.size() + 14 > total) break;
      bytes += line;
      expected.push_back({{"F" + id, "L" + id, "M\\" + id}, '\r'});
    }
    std::string last(total - bytes.size() - 12, 'z');  // 12 bytes of quotes, commas, x, y, CR LF
    bytes += "\"x\",\"y\",\"" + last + "\"\r\n";
    if (last.size() > 255) last.resize(255);
    expected.push_back({{"x", "y", last}, '\r'});
    ASSERT_EQ(bytes.size(), total);
    EXPECT_EQ(ReadAll(bytes), expected) << total << " bytes";
  }
}

TEST_F(ListReaderTest, FormatErrorsEndTheProgramWithTheirMessage) {
  struct Case {
    std::string bytes;
    const char* message;
  };
  // Stray text, or a blank after a closing quote, gives "Missing fields" before the last field and
  // "Too many fields" at it. A quote still open at CR, LF, Ctrl-Z or the end of the file is
  // unbalanced.
  const std::vector<Case> cases = {
      {"\"a\",\"b\"\r\n", "Missing fields"},
      {"\"a\",\"b\",\"c\",\"d\"\r\n", "Too many fields"},
      {"   \r\n", "Missing fields"},
      {" \"a\",\"b\",\"c\"\r\n", "Missing fields"},
      {"\"a\" ,\"b\",\"c\"\r\n", "Missing fields"},
      {"\"a\",\"b\",\"c\" \r\n", "Too many fields"},
      {"\"a\",\"b\",\"c\"\t \r\n", "Too many fields"},
      {"ab,\"b\",\"c\"\r\n", "Missing fields"},
      {"\"a\",\"b\",cc\r\n", "Too many fields"},
      {"\"a\r\n\",\"b\",\"c\"\r\n", "Unbalanced quotes"},
      {"\"a\n\",\"b\",\"c\"\n", "Unbalanced quotes"},  // a line end of LF only
      {"\"a\",\"b\",\"c", "Unbalanced quotes"},
      {"\"a\x1A\",\"b\",\"c\"\r\n", "Unbalanced quotes"},
      {"\"a\",\"b\",\"c\"\r\n\"a\",\"b\"\x1A", "Missing fields"},
  };
  for (const Case& c : cases) {
    // Each ending needs an empty screen and a fresh key for its wait. Assigning in place keeps the
    // address that the platform's console pointer holds.
    console_ = MemoryConsole();
    console_.Key('x');
    Ending e = ReadExpectingEnd(c.bytes);
    ASSERT_TRUE(e.ended) << c.message << " for " << c.bytes;
    EXPECT_EQ(e.exit.kind, EndKind::Normal);
    EXPECT_EQ(e.exit.exitCode, 1);
    EXPECT_NE(e.screen.find(std::string("***** ") + c.message), std::string::npos)
        << c.bytes << "\n" << e.screen;
    // The ending comes before ReadAll reaches its own CloseList, so the handle must be released on
    // the way out.
    EXPECT_EQ(dos_.openHandles, 0) << "the list is closed before the end";
  }
}

TEST_F(ListReaderTest, MoreThanThreeFieldsAreRefused) {
  Ending e = ReadExpectingEnd("\"a\",\"b\",\"c\",\"d\"\r\n", 4);
  ASSERT_TRUE(e.ended);
  EXPECT_NE(e.screen.find("*****  too many tokens"), std::string::npos) << e.screen;
  EXPECT_EQ(RecordCount, 0) << "refused before anything is read";
}

TEST_F(ListReaderTest, RecordLimitIs1200UnlessLifted) {
  std::string bytes;
  for (int i = 0; i < MaxEntries; ++i) bytes += Line("F", "L", "M\\" + std::to_string(i));
  // Exactly 1200 records still pass; the limit acts on the one after.
  EXPECT_EQ(ReadAll(bytes).size(), 1200u);

  bytes += Line("Extra", "One", "M\\1");
  Ending e = ReadExpectingEnd(bytes);
  ASSERT_TRUE(e.ended);
  EXPECT_NE(e.screen.find("***** Too many records"), std::string::npos) << e.screen;
  EXPECT_EQ(RecordCount, 1201);
  // Record 1200 had left "F" here, so the empty text shows that the old fields are cleared
  // although the refused record is already counted as 1201.
  EXPECT_EQ(ListField[1].str(), "") << "the record's fields are not read";

  dos_.Put("BIG.TXT", bytes);
  // The refused run left the count at 1201, so it starts over for the unlimited read of the same
  // bytes.
  RecordCount = 0;
  ASSERT_TRUE(OpenList("BIG.TXT", NoRecordLimit));
  int n = 0;
  while (ReadRecord(3) != CtrlZ) ++n;
  EXPECT_EQ(n, 1201);
}

TEST_F(ListReaderTest, AReadErrorIsARunTimeError) {
  dos_.Put("LIST.TXT", Line("a", "b", "c"));
  ASSERT_TRUE(OpenList("LIST.TXT"));
  // Set after OpenList so that opening succeeds and the failure meets ReadRecord; 30 is the code
  // the run-time error must carry.
  faults_.Fail(FaultyDos::Op::Read, "LIST.TXT", 1, 30, FaultyDos::FromThenOn);
  Ending e = RunToEnd(console_, [] { ReadRecord(3); });
  ASSERT_TRUE(e.ended);
  EXPECT_EQ(e.exit.kind, EndKind::RunTimeError);
  EXPECT_EQ(e.exit.errorCode, 30);
  EXPECT_EQ(dos_.openHandles, 0);
}

}  // namespace
}  // namespace tq
