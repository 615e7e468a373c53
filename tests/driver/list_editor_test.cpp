// The list screen and its key loop, run as a whole program in-process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/configuration.h"
#include "driver/tables.h"
#include "core/platform.h"
#include "support/site_run.h"

namespace tq {
namespace {

// Users A USER01 .. A USERnn: default short names AUSER01 .. sort in file order.
std::string Users(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "\"A\",\"USER%02d\",\"SYS:MAIL\\%08X\"\r\n", i, 0x100 + i);
    s += line;
  }
  return s;
}

const std::vector<ToneSpan> kErrorBeep = {{500, 100}, {0, 100}, {500, 100}, {0, 100}, {500, 750}};

struct Cursor {
  int entry, row, column;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};
std::ostream& operator<<(std::ostream& os, const Cursor& c) {
  return os << "{entry " << c.entry << ", row " << c.row << ", column " << c.column << "}";
}
Cursor Now() { return {CurrentEntry, CurrentRow, EditColumn}; }

class ListEditor : public ::testing::Test {
 protected:
  SiteRun run;
  MemoryConsole& con = run.Console();
};

TEST_F(ListEditor, ScreenMatchesTheLayoutCellForCell) {
  run.Product("TQUSERS.TXT",
              "\"Ann\",\"Lee\",\"SYS:MAIL\\1A2B\"\r\n"
              "\"Bartholomew-Alexander\",\"Montgomery-Richardson-Smythe\",\"SYS:MAIL\\1A2C\"\r\n");
  run.Product("GROUPS.DEF", "SALES TEAM = ANN;\r\n");
  std::string screen;
  con.Then([&](MemoryConsole&) {
    // Frame, separators and corners, double lines in white on blue.
    EXPECT_EQ(run.Row(1), "╔" + [] { std::string s; for (int i = 0; i < 78; ++i) s += "═"; return s; }() + "╗");
    EXPECT_EQ(run.Row(5).substr(0, 3), "╠");
    EXPECT_EQ(run.Row(20).substr(0, 3), "╠");
    EXPECT_EQ(run.Row(24).substr(0, 3), "╚");
    EXPECT_EQ(run.Attr(1, 1), 0x1F);
    EXPECT_EQ(run.Attr(80, 12), 0x1F);
    EXPECT_EQ(run.Row(25), std::string(80, ' '));
    // Title in white on blue, the count in grey on blue.
    EXPECT_EQ(run.Row(2).substr(2 + 24 * 1, 28), " Tessimal MHS Configuration ");
    EXPECT_EQ(run.Attr(25, 2), 0x1F);
    EXPECT_EQ(con.Screen().RowText(2).substr(62, 15), "3 Users/Groups ");
    EXPECT_EQ(run.Attr(63, 2), 0x17);
    EXPECT_EQ(con.Screen().RowText(4).substr(4, 66),
              "First Name     Last Name           MHS Short Name       MHS Access");
    // Help lines.
    std::string r22 = con.Screen().RowText(22), r21 = con.Screen().RowText(21),
                r23 = con.Screen().RowText(23);
    EXPECT_EQ(r21.substr(20, 36), " Verify MHS names, edit as necessary");
    EXPECT_EQ(r22.substr(3, 37), " Spacebar   Enable/disable MHS Access");
    EXPECT_EQ(run.Attr(4, 22), 0x70);
    EXPECT_EQ(run.Attr(14, 22), 0x17);
    EXPECT_EQ(r22.substr(45, 25), " F10   SAVE and Continue ");
    EXPECT_EQ(run.Attr(46, 22), 0x70);
    EXPECT_EQ(r23.substr(13, 28), " (ability to send MHS notes)");
    // Sorted list: the group SALES TEAM (short name SALES) after ALEE and
    // BMONTGOM; names cut to 14 and 20 characters; groups show no access.
    std::string r6 = con.Screen().RowText(6), r7 = con.Screen().RowText(7),
                r8 = con.Screen().RowText(8);
    EXPECT_EQ(r6.substr(5, 3), "Ann");
    EXPECT_EQ(r6.substr(20, 3), "Lee");
    EXPECT_EQ(r6.substr(42, 8), "ALEE    ");
    EXPECT_EQ(r6.substr(62, 3), "Yes");
    EXPECT_EQ(run.Attr(6, 6), 0x17);
    EXPECT_EQ(run.Attr(43, 6), 0x1F);
    EXPECT_EQ(run.Attr(63, 6), 0x1F);
    EXPECT_EQ(r7.substr(5, 15), "Bartholomew-Al ");
    EXPECT_EQ(r7.substr(20, 21), "Montgomery-Richardso ");
    EXPECT_EQ(r7.substr(42, 8), "BMONTGOM");
    EXPECT_EQ(r8.substr(5, 6), "SALES ");
    EXPECT_EQ(r8.substr(20, 4), "TEAM");
    EXPECT_EQ(r8.substr(42, 5), "SALES");
    EXPECT_EQ(r8.substr(60, 20), std::string(19, ' ') + "\xBA");
    for (int row = 9; row <= 19; ++row)
      EXPECT_EQ(con.Screen().RowText(row).substr(1, 78), std::string(78, ' ')) << row;
    // The cursor stands right after the current short name (ALEE).
    EXPECT_EQ(con.Screen().CursorCol(), 47);
    EXPECT_EQ(con.Screen().CursorRow(), 6);
  });
  con.Extended(scan::F10);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(con.KeysRead(), 2u);
}

TEST_F(ListEditor, PagingThroughThirtyEntries) {
  run.Product("TQUSERS.TXT", Users(30));
  auto go = [&](int entry, int row) {
    con.Then([=](MemoryConsole&) {
      CurrentEntry = entry;
      CurrentRow = row;
      EditColumn = 8;
    });
  };
  auto expect = [&](Cursor c, const char* topName) {
    con.Then([=](MemoryConsole& m) {
      EXPECT_EQ(Now(), c);
      EXPECT_EQ(m.Screen().RowText(6).substr(42, 7), topName);
    });
  };
  go(20, 5);
  con.Key('x');  // any key, to redraw with the new cursor
  con.Extended(scan::PgDn);
  expect({30, 14, 8}, "AUSER17");
  go(16, 5);  // a page down reaches the last entry exactly: a whole page
  con.Key('x');
  con.Extended(scan::PgDn);
  expect({30, 5, 8}, "AUSER26");
  go(20, 5);
  con.Key('x');
  con.Extended(scan::PgUp);
  expect({6, 5, 8}, "AUSER02");
  go(10, 5);
  con.Key('x');
  con.Extended(scan::PgUp);
  expect({1, 1, 8}, "AUSER01");
  con.Extended(scan::End);
  expect({30, 14, 8}, "AUSER17");
  con.Extended(scan::Down);  // at the last entry: nothing
  expect({30, 14, 8}, "AUSER17");
  con.Extended(scan::Home);
  expect({1, 1, 8}, "AUSER01");
  con.Extended(scan::Up);  // at the first entry: nothing
  expect({1, 1, 8}, "AUSER01");
  for (int i = 0; i < 14; ++i) con.Extended(scan::Down);
  expect({15, 14, 8}, "AUSER02");  // the window scrolled by one
  con.Then([](MemoryConsole& m) { EXPECT_TRUE(m.Tones().empty()); });
  con.Extended(scan::F10);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(con.ScriptDone());
}

TEST_F(ListEditor, EndWithFewerEntriesThanRows) {
  run.Product("TQUSERS.TXT", Users(5));
  con.Extended(scan::End).Then([](MemoryConsole& m) {
    EXPECT_EQ(Now(), (Cursor{5, 5, 8}));
    EXPECT_EQ(m.Screen().RowText(6).substr(42, 7), "AUSER01");
  });
  con.Extended(scan::PgDn).Then([](MemoryConsole&) { EXPECT_EQ(Now(), (Cursor{5, 5, 8})); });
  con.Extended(scan::F10);
  EXPECT_EQ(run.Run(), 0);
}

TEST_F(ListEditor, EmptyShortNameCannotBeLeftOrSaved) {
  run.Product("TQUSERS.TXT", Users(2));
  run.Product("GROUPS.TXT", "MARKETING = A USER01;\r\n");
  // The group MARKETING has an empty short name and sorts first.
  con.Then([](MemoryConsole& m) {
    EXPECT_EQ(Now(), (Cursor{1, 1, 1}));
    EXPECT_EQ(m.Screen().RowText(6).substr(20, 9), "MARKETING");
    EXPECT_EQ(m.Screen().CursorCol(), 43);
  });
  for (uint8_t key : {scan::Down, scan::Up, scan::PgDn, scan::PgUp, scan::Home, scan::End,
                      scan::F10, scan::ShiftF10}) {
    con.Extended(key).Then([key](MemoryConsole& m) {
      EXPECT_EQ(Now(), (Cursor{1, 1, 1})) << int(key);
      EXPECT_EQ(m.Tones(), kErrorBeep) << int(key);
      m.ClearTones();
    });
  }
  // Space on a group does nothing; typing and Backspace work.
  con.Keys(" m").Then([](MemoryConsole& m) {
    EXPECT_EQ(ShortNameText(Entries[1]), "M");
    EXPECT_EQ(Entries[1].MhsAccess, 1);  // as loaded: there is no TQNETDIR.TAB
    EXPECT_EQ(m.Screen().RowText(6).substr(60, 5), "     ");
  });
  // Backspace on the emptied name keeps the cursor in the first column,
  // where the name still cannot be left.
  con.Key(0x08).Key(0x08).Then([](MemoryConsole&) { EXPECT_EQ(Now(), (Cursor{1, 1, 1})); });
  con.Extended(scan::Down).Then([](MemoryConsole& m) {
    EXPECT_EQ(Now(), (Cursor{1, 1, 1}));
    EXPECT_EQ(m.Tones(), kErrorBeep);
    m.ClearTones();
  });
  con.Keys("mkt").Extended(scan::Down).Then([](MemoryConsole& m) {
    EXPECT_EQ(Now(), (Cursor{2, 2, 8}));
    EXPECT_TRUE(m.Tones().empty());
  });
  con.Extended(scan::F10);
  EXPECT_EQ(run.Run(), 0);
}

TEST_F(ListEditor, TypingEditsTheShortName) {
  run.Product("TQUSERS.TXT", "\"Jo\",\"Ng\",\"SYS:MAIL\\77\"\r\n");
  con.Then([](MemoryConsole&) { EXPECT_EQ(Now(), (Cursor{1, 1, 4})); });  // JNG
  con.Keys("j_.").Then([](MemoryConsole& m) {
    EXPECT_EQ(ShortNameText(Entries[1]), "JNGJ");  // lower case stored upper, _ and . ignored
    EXPECT_EQ(EditColumn, 5);
    EXPECT_TRUE(m.Tones().empty());
  });
  con.Keys("-$#9").Then([](MemoryConsole& m) {
    EXPECT_EQ(ShortNameText(Entries[1]), "JNGJ-$#9");
    EXPECT_EQ(m.Screen().CursorCol(), 51);  // right after 8 characters
  });
  con.Key('Z').Then([](MemoryConsole& m) {
    EXPECT_EQ(ShortNameText(Entries[1]), "JNGJ-$#9");  // a ninth character clicks
    EXPECT_EQ(m.Tones(), (std::vector<ToneSpan>{{800, 30}}));
  });
  con.Key(0x08).Key(0x08).Then([](MemoryConsole&) {
    EXPECT_EQ(ShortNameText(Entries[1]), "JNGJ-$");
    EXPECT_EQ(EditColumn, 7);
  });
  // Space flips access for a user; Enter, Escape and Tab do nothing.
  con.Key(' ').Then([](MemoryConsole& m) {
    EXPECT_EQ(Entries[1].MhsAccess, 0);
    EXPECT_EQ(m.Screen().RowText(6).substr(62, 3), "No ");
  });
  con.Key(13).Key(27).Key(9).Key(' ').Then([](MemoryConsole& m) {
    EXPECT_EQ(Entries[1].MhsAccess, 1);
    EXPECT_EQ(m.Screen().RowText(6).substr(62, 3), "Yes");
    EXPECT_EQ(ShortNameText(Entries[1]), "JNGJ-$");
  });
  con.Extended(scan::F10);
  EXPECT_EQ(run.Run(), 0);
}

TEST_F(ListEditor, SaveSortsClearsTheScreenAndEnds) {
  run.Product("TQUSERS.TXT", Users(3));
  // Rename the first entry so that it sorts last on F10.
  con.Keys("\b\b\b\b\b\b\bZ").Extended(scan::ShiftF10);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(ShortNameText(Entries[1]), "AUSER02");
  EXPECT_EQ(ShortNameText(Entries[3]), "Z");
  const TextScreen& s = con.Screen();
  EXPECT_EQ(s.WindowLeft(), 1);
  EXPECT_EQ(s.WindowBottom(), 25);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.RowText(row), std::string(80, ' ')) << row;
  // The save wrote the product's two files and made its lock file, and
  // nothing beside them.
  EXPECT_EQ(run.Tree().List(SiteRun::ProductDir),
            (std::vector<std::string>{"BOOK.IDX", "MHSUSERS.TXT", "TQBOOK.IDX", "TQBOOK.TXT",
                                      "TQNETDIR.TAB", "TQSAVE.LCK", "TQUSERS.TXT"}));
}

TEST_F(ListEditor, EmptyTableStillLetsTheSupervisorSave) {
  run.Product("TQUSERS.TXT", "");
  con.Then([](MemoryConsole& m) {
    EXPECT_EQ(m.Screen().RowText(2).substr(62, 14), "0 Users/Groups");
  });
  con.Keys("ab \b").Extended(scan::Down).Extended(scan::End).Extended(scan::PgUp);
  con.Then([](MemoryConsole& m) {
    EXPECT_EQ(Now(), (Cursor{1, 1, 1}));
    EXPECT_TRUE(m.Tones().empty());
    EXPECT_EQ(m.Screen().RowText(6).substr(1, 78), std::string(78, ' '));
  });
  con.Extended(scan::F10);
  EXPECT_EQ(run.Run(), 0);
}

TEST_F(ListEditor, ARefusedSaveShowsItsMessageInTheErrorBarForOneKey) {
  run.Product("TQUSERS.TXT", Users(1));
  struct Case {
    int state;
    std::string message;
  };
  const Case cases[] = {
      {1, "  ERROR: Duplicate MHS Names Found, Please Resolve Conflict  "},
      {2, "  ERROR: MHS Name Duplicated on another Server, Please Modify  "},
  };
  for (const Case& c : cases) {
    con.Then([state = c.state](MemoryConsole&) { DuplicateState = state; });
    con.Key(13);  // a key that does nothing; the next pass draws the error bar
    con.Then([this, c](MemoryConsole& m) {
      EXPECT_EQ(DuplicateState, 0) << "shown once";
      const std::string r22 = m.Screen().RowText(22);
      EXPECT_EQ(r22.substr(9, c.message.size()), c.message);
      EXPECT_EQ(run.Attr(10, 22), 0x1F);  // the message in white on blue
      for (int col : {3, 9, 78}) EXPECT_EQ(run.Attr(col, 21), 0x70) << col;  // inside the bar
      EXPECT_EQ(run.Attr(3, 23), 0x70);
      EXPECT_EQ(m.Screen().RowText(21).substr(2, 76), std::string(76, ' '));
      // The list is still drawn, in the list window.
      EXPECT_EQ(m.Screen().RowText(6).substr(42, 7), "AUSER01");
    });
    con.Key(13);
    con.Then([](MemoryConsole& m) {
      EXPECT_EQ(m.Screen().RowText(21).substr(20, 36), " Verify MHS names, edit as necessary");
      EXPECT_EQ(m.Screen().RowText(22).substr(9, 30).find("ERROR"), std::string::npos);
    });
  }
  con.Extended(scan::F10);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(con.ScriptDone());
}

// The table grows past its first capacity with the groups, so paging must
// not wrap around at a 16-bit entry number.
TEST(KeyLoop, PagingDownAVeryLargeTableStaysOnItsEntries) {
  MemoryConsole con;
  const Platform saved = Sys();
  Platform p = saved;
  p.console = &con;
  SetPlatform(p);
  ResetTables();
  const int count = 32770;
  for (int i = 1; i <= count; ++i) AppendEntry().ShortName = PString<8>("G");
  CurrentEntry = 32760;
  CurrentRow = 14;
  EditColumn = 2;
  con.Key(scan::PgDn);
  LastKey = 0;
  HandleKey();
  EXPECT_EQ(Now(), (Cursor{count, 14, 2}));
  SetPlatform(saved);
  ResetTables();
}

TEST(MarkAllChanged, GivesEverySavedShortNameABlank) {
  ResetTables();
  EntryCount = 2;
  Entries[1].SavedShortName = PString<8>("ALEE");
  Entries[2].SavedShortName.reset();
  MarkAllChanged();
  EXPECT_EQ(Entries[1].SavedShortName->str(), " ");
  EXPECT_FALSE(Entries[2].SavedShortName.has_value());
}

TEST(StartUp, MissingOrReadOnlyUserListStopsTheProgram) {
  for (bool readOnly : {false, true}) {
    SiteRun run;
    if (readOnly) run.Product("TQUSERS.TXT", Users(1), 0444);
    run.Console().Key('x');
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.Row(1).substr(0, 50), "***** No TQUSERS.TXT file found, program aborted  ");
    EXPECT_EQ(run.Row(2).substr(0, 30), "--Press any key to continue-- ");
    EXPECT_EQ(run.Console().Tones(), kErrorBeep);
  }
}

}  // namespace
}  // namespace tq
