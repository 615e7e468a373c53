// F10 on the list: short names used twice or given by the address book to
// someone else are refused with the cursor on the entry, and nothing is
// saved until they are changed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "driver/configuration.h"
#include "driver/tables.h"
#include "mhs/netdir_records.h"
#include "sim/address_book_writer.h"
#include "support/site_run.h"

namespace tq {
namespace {

const std::vector<ToneSpan> kErrorBeep = {{500, 100}, {0, 100}, {500, 100}, {0, 100}, {500, 750}};
const char kOnOtherServer[] = "  ERROR: MHS Name Duplicated on another Server, Please Modify  ";
const char kTwice[] = "  ERROR: Duplicate MHS Names Found, Please Resolve Conflict  ";

// The error bar's text: from screen column 10 (window column 8 of the bar),
// without the bar's trailing blanks beyond the message's own.
std::string Bar(const MemoryConsole& m) {
  std::string s = m.Screen().RowText(22).substr(9, 69);
  while (s.size() > 2 && s.substr(s.size() - 3) == "   ") s.pop_back();
  return s;
}

struct Seen {
  int entry = 0, row = 0, column = 0;
  std::string bar, firstRow;
  int cursorCol = 0, cursorRow = 0;
  bool saved = true;
  std::vector<ToneSpan> tones;
};

class SaveCheck : public ::testing::Test {
 protected:
  SaveCheck() {
    run.Product("TQUSERS.TXT",
                "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000010\"\r\n"
                "\"John\",\"Smith\",\"FS1\\SYS:MAIL\\1B000025\"\r\n"
                "\"Zoe\",\"Young\",\"FS1\\SYS:MAIL\\1B000030\"\r\n");
    run.Product("MHSSRVRS.TXT", "FS1 = FS1\\SYS:TESSIMAL\r\nFS2 = FS2\\SYS:TESSIMAL\r\n");
  }
  void Book(const std::vector<sim::BookEntry>& entries, const std::string& dir = SiteRun::ProductDir) {
    sim::WriteAddressBook(run.Tree().Path(dir), entries);
  }
  // F10, then what the next pass of the key loop shows.
  void F10AndLook(Seen& seen) {
    run.Console().Extended(scan::F10);
    run.Console().Then([&seen](MemoryConsole& m) {
      seen.entry = CurrentEntry;
      seen.row = CurrentRow;
      seen.column = EditColumn;
      seen.bar = Bar(m);
      seen.firstRow = m.Screen().RowText(6);
      seen.cursorCol = m.Screen().CursorCol();
      seen.cursorRow = m.Screen().CursorRow();
      seen.saved = SaveDone;
      seen.tones = m.Tones();
      m.ClearTones();
    });
  }
  SiteRun run;
};

TEST_F(SaveCheck, AShortNameTheBookGivesToSomeoneOnAnotherServerIsRefused) {
  Book({{"JSMITH @ HOST1", "John", "Smith", "FS2", true}, {"ALEE @ HOST1", "Ann", "Lee", "FS1", true}});
  Seen first, next;
  F10AndLook(first);
  run.Console().Key(13);  // a key that does nothing: the message has gone
  run.Console().Then([&next](MemoryConsole& m) { next.bar = Bar(m); });
  // JSMITH becomes JSMITH2, and the save goes through.
  run.Console().Keys("2").Extended(scan::F10);
  EXPECT_EQ(run.Run(), 0);

  EXPECT_EQ(MhsHostName.str(), "HOST1");
  EXPECT_FALSE(first.saved);
  EXPECT_EQ(first.bar, kOnOtherServer);
  EXPECT_EQ(first.tones, kErrorBeep);
  // The entry (second after sorting) is on the first row, the cursor after
  // its short name.
  EXPECT_EQ(first.entry, 2);
  EXPECT_EQ(first.row, 1);
  EXPECT_EQ(first.column, 7);
  EXPECT_EQ(first.firstRow.substr(5, 4), "John");
  EXPECT_EQ(first.cursorCol, 49);  // window column 48
  EXPECT_EQ(first.cursorRow, 6);
  EXPECT_EQ(next.bar.find("ERROR"), std::string::npos);
  EXPECT_EQ(ShortNameText(Entries[2]), "JSMITH2");
}

TEST_F(SaveCheck, AShortNameUsedTwiceIsRefused) {
  Book({});
  Seen first;
  // Zoe Young's ZYOUNG becomes ALEE, like Ann Lee's.
  run.Console().Extended(scan::End).Keys("\b\b\b\b\b\bALEE");
  F10AndLook(first);
  run.Console().Keys("\b\b\b\bANNL").Extended(scan::F10);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_FALSE(first.saved);
  EXPECT_EQ(first.bar, kTwice);
  EXPECT_EQ(first.entry, 1);
  EXPECT_EQ(first.row, 1);
  EXPECT_EQ(first.column, 5);
}

TEST_F(SaveCheck, TheSameRunRefusesUntilEveryFindingIsMended) {
  Book({{"JSMITH @ HOST1", "Jane", "Smith", "", false}});
  Seen first, second;
  run.Console().Extended(scan::End).Keys("\b\b\b\b\b\bALEE");  // ALEE twice as well
  F10AndLook(first);
  run.Console().Keys("\b\b\b\bAL");  // the first finding mended
  F10AndLook(second);
  run.Console().Keys("X").Extended(scan::F10);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(first.bar, kTwice);
  EXPECT_EQ(second.bar, kOnOtherServer);
  EXPECT_FALSE(second.saved);
  EXPECT_EQ(ShortNameText(Entries[3]), "JSMITHX");
}

TEST_F(SaveCheck, AnAddressBookThatCannotBeReadEndsTheRunWithoutSaving) {
  run.Product("SYS.TQC", "AP=NOWHERE\r\n");
  run.Product("TR.TQS", std::string(59 * 64, '\0') + std::string("No such path %1 in %2").append(43, '\0') +
                            std::string("The address book is not there.").append(34, '\0'));
  run.Console().Extended(scan::F10);
  EXPECT_EQ(run.Run(), 1);
  std::vector<std::string> bottom;
  for (int r = 22; r <= 25; ++r) {
    std::string s = run.Row(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    bottom.push_back(s);
  }
  EXPECT_EQ(bottom, (std::vector<std::string>{"No such path 0000:0000 in DIZERUZA.EXE",
                                              "The address book is not there.", "", ""}));
  EXPECT_FALSE(SaveDone);
}

// Without the MHS host name, which only NETDIR.TAB's host setup record
// gives at start-up, MHSUSERS.TXT would get lines "ALEE @ " and the book
// check would search a host of no name: F10 ends the run before anything
// is registered or written. NETDIR.TAB either could not be read at
// start-up (here it is back by the time of F10) or names no host.
TEST(SaveWithoutHostName, F10EndsTheRunBeforeAnythingChanges) {
  for (bool missingAtStart : {true, false}) {
    SCOPED_TRACE(missingAtStart ? "NETDIR.TAB missing at start-up" : "NETDIR.TAB naming no host");
    SiteRun run;
    run.Product("TQUSERS.TXT", "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000010\"\r\n");
    const std::string exe = std::string(SiteRun::MhsDir) + "/EXE/";
    run.Tree().Write(exe + "MHSUSER.EXE", "#!/bin/sh\necho \"$*\" >> calls.txt\n", 0755);
    const std::string netdirFile = std::string(SiteRun::MhsDir) + "/MAIL/PUBLIC/NETDIR.TAB";
    if (!missingAtStart) run.MakeMhs(SiteRun::MhsDir, "1.51", "");
    const std::string netdir = run.Tree().Read(netdirFile);
    if (missingAtStart) {
      ASSERT_EQ(::unlink(run.Tree().Path(netdirFile).c_str()), 0);
      run.Console().Then([&](MemoryConsole&) { run.Tree().Write(netdirFile, netdir); });
    }
    run.Console().Extended(scan::F10).Key('x');
    EXPECT_EQ(run.Run(), 1);
    EXPECT_NE(run.Screen().find("***** The MHS host name is unknown: NETDIR.TAB could not be read at"),
              std::string::npos)
        << run.Screen();
    EXPECT_FALSE(run.ProductHas("MHSUSERS.TXT"));
    EXPECT_FALSE(run.ProductHas("TQNETDIR.TAB"));
    EXPECT_FALSE(run.Tree().Exists(exe + "calls.txt"));
    EXPECT_EQ(run.Tree().Read(netdirFile), netdir);
  }
}

}  // namespace
}  // namespace tq
