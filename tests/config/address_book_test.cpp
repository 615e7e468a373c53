/*
 * Checks a list of users against an address book kept as an index and a text file: short names
 * used twice in the list, short names the book gives to someone else, the lookup by address, and
 * damaged or missing files. A test writes the book's files into a temporary tree, fills the global
 * list, runs the check and compares its result together with the globals it leaves. Those globals
 * outlive a test, so the fixture resets them before and after. Tests of broken files run the check
 * through RunToEnd and look at how the program ended.
 */
#include "config/address_book.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config_fixture.h"
#include "driver/tables.h"
#include "sim/address_book_writer.h"
#include "support/faulty_dos.h"

namespace tq {
namespace {

using sim::BookEntry;

struct Person {
  std::string first, last, shortName;
};

// The check's return value and the four globals it reports through, compared as one value. State 1
// is a name repeated in the list, 2 a conflict with the book.
struct Finding {
  bool found;
  int state, entry, row, column;
  friend bool operator==(const Finding&, const Finding&) = default;
};
std::ostream& operator<<(std::ostream& os, const Finding& f) {
  return os << "{found " << f.found << ", kind " << f.state << ", entry " << f.entry << ", row " << f.row
            << ", column " << f.column << "}";
}
// Entry, row and column are as List sets them, so comparing with this also shows that a check
// without a finding moved nothing.
constexpr Finding None{false, 0, 1, 1, 1};

class AddressBookCheck : public ConfigStage {
 protected:
  AddressBookCheck() {
    ResetTables();
    // The DOS path of the directory made in the next line, which the tree names relative to its
    // own root.
    AddressBookPath = "C:\\TQ\\BOOK";
    tree.MakeDir("TQ/BOOK");
  }
  ~AddressBookCheck() override {
    ResetTables();
    ResetSettings();
  }
  void Book(const std::vector<BookEntry>& entries) { sim::WriteAddressBook(tree.Path("TQ/BOOK"), entries); }
  // The list, already sorted by short name as the save path leaves it.
  void List(const std::vector<Person>& people) {
    ResetTables();
    for (const Person& p : people) {
      UserEntry& e = AppendEntry();
      e.FirstName = p.first;
      e.LastName = p.last;
      e.ShortName = PString<8>(p.shortName);
    }
    // Starts at the first entry, so that a finding further down shows as a move.
    CurrentEntry = CurrentRow = EditColumn = 1;
  }
  Finding Check(std::string_view host = "HOST1") {
    // The check must run before the globals are read: they hold its finding.
    bool found = CheckDuplicateShortNamesAt(host, ListedServerName.view());
    return {found, DuplicateState, CurrentEntry, CurrentRow, EditColumn};
  }
};

// The last two members are the text of a third field and whether the record has that field at all,
// so an empty field differs from none.
const std::vector<BookEntry> kSmith = {{"SMITH @ HOST1", "John", "Smith", "", false}};

TEST_F(AddressBookCheck, SameShortNameInTheListIsKindOneAtTheFirst) {
  Book(kSmith);
  List({{"A", "One", "ANN"}, {"J", "Smith", "jsmith"}, {"John", "Smith", "JSMITH"}, {"Z", "Z", "ZED"}});
  // Entries 2 and 3 differ only in case, and the earlier one is reported. The column is one past
  // the name: six letters give 7.
  EXPECT_EQ(Check(), (Finding{true, 1, 2, 1, 7}));
  EXPECT_EQ(console.Tones().front(), (ToneSpan{500, 100}));
  // Entries 3 and 4 share a name and the last conflicts with the book:
  // the first finding counts.
  List({{"A", "A", "A"}, {"B", "B", "B"}, {"C", "C", "CC"}, {"D", "D", "CC"}, {"Jane", "Doe", "SMITH"}});
  // The repeated "CC" gives entry 3, column 3. The conflict of "SMITH" with the book would have
  // been kind 2 at entry 5.
  EXPECT_EQ(Check(), (Finding{true, 1, 3, 1, 3}));
}

TEST_F(AddressBookCheck, TheBookGivesAShortNameToSomeoneElse) {
  struct Case {
    std::vector<BookEntry> book;
    Person person;
    std::string listed;
    bool kindTwo;
  };
  const std::vector<Case> cases = {
      // The same person, with or without a third field naming this server.
      {kSmith, {"John", "Smith", "SMITH"}, "Everyone", false},
      {kSmith, {"John", "Smith", "SMITH"}, "FS1", false},
      {{{"SMITH @ HOST1", "John", "Smith", "FS1", true}}, {"John", "Smith", "SMITH"}, "FS1", false},
      {{{"SMITH @ HOST1", "John", "Smith", "FS2", true}}, {"John", "Smith", "SMITH"}, "FS1", true},
      {kSmith, {"Jon", "Smith", "SMITH"}, "FS1", true},
      // Names and addresses compare by their name keys.
      {{{"OHARA@HOST1", "D.", "O'Hara", "", false}}, {"d", "OHARA", "OHARA"}, "X", false},
      {{{"OHARA @ host1", "Dan", "O'Hara", "", false}}, {"Don", "O'Hara", "OHARA"}, "X", true},
      // A third field without a value still counts as another server.
      {{{"SMITH @ HOST1", "John", "Smith", "", true}}, {"John", "Smith", "SMITH"}, "FS1", true},
      // Other short names and other hosts are not this entry.
      {kSmith, {"Jane", "Doe", "SMITHS"}, "FS1", false},
      {{{"SMITH @ HOST2", "Jane", "Doe", "", false}}, {"John", "Smith", "SMITH"}, "FS1", false},
  };
  for (const Case& c : cases) {
    Book(c.book);
    // The only entry is looked up, and so is the last of a list.
    List({c.person});
    // Set after List, which resets the tables, and set again after the second List below.
    ListedServerName = c.listed;
    const Finding only = Check();
    List({{"A", "A", "AAA"}, c.person});
    ListedServerName = c.listed;
    const Finding last = Check();
    const std::string what = c.book[0].address + " / " + c.person.first + " " + c.person.shortName + " on " + c.listed;
    // One past the short name's last character: "SMITH" gives 6.
    const int column = static_cast<int>(c.person.shortName.size()) + 1;
    const Finding atOnly{true, 2, 1, 1, column}, atLast{true, 2, 2, 1, column};
    EXPECT_EQ(only, c.kindTwo ? atOnly : None) << what;
    EXPECT_EQ(last, c.kindTwo ? atLast : None) << what;
  }
}

TEST_F(AddressBookCheck, AnEmptyBookOrHostStillChecks) {
  Book({});
  List({{"John", "Smith", "SMITH"}, {"Jon", "Smith", "SMITH"}});
  EXPECT_EQ(Check(), (Finding{true, 1, 1, 1, 6}));
  List({{"John", "Smith", "SMITH"}});
  EXPECT_EQ(Check(), None);
  // Without a host name the address is the short name, " @ " and nothing.
  Book({{"SMITH @", "Jane", "Doe", "", false}});
  // The book's "SMITH @" is found although the address built has a blank after the sign.
  EXPECT_EQ(Check(""), (Finding{true, 2, 1, 1, 6}));
  List({{"John", "Smith", "SMITH"}});
  EXPECT_EQ(Check("HOST1"), None);
}

TEST_F(AddressBookCheck, EveryAddressOfALargeBookIsFound) {
  std::vector<BookEntry> book;
  for (int i = 0; i < 20000; ++i) {
    char name[16];
    // 7919 shares no factor with 20000, so each number comes up exactly once: U00000, U07919,
    // U15838, U03757 and so on.
    std::snprintf(name, sizeof name, "U%05d", (i * 7919) % 20000);  // not in sorted order
    book.push_back({std::string(name) + " @ HOST1", "F" + std::to_string(i), "L", "", false});
  }
  Book(book);
  OpenAddressBook(AddressBookPath.view());
  EXPECT_EQ(IndexRecordSize, 92u);
  // Entries count from 1 in the order they were written, not in sorted order, hence i + 1. Every
  // 37th is tried, 541 in all.
  for (int i = 0; i < 20000; i += 37)
    ASSERT_EQ(FindBookEntry(book[static_cast<std::size_t>(i)].address), i + 1) << i;
  EXPECT_EQ(ReadBookEntry(5), "F4 L");
  // Sorts after every address in the book, so the search must stop at the upper end; 0 means not
  // found.
  EXPECT_EQ(FindBookEntry("U99999 @ HOST1"), 0);
  // The first record, found although case and the blanks around the sign differ.
  EXPECT_EQ(FindBookEntry("u00000@host1"), 1);
  EXPECT_EQ(FindBookEntry(""), 0);
  CloseAddressBook();
}

TEST_F(AddressBookCheck, ACheckOfAFullListReadsTheBookAboutOnce) {
  // 2,400 entries, each its own person's address in a book of 20,000:
  // no finding, and the searches read each part of the files once.
  std::vector<BookEntry> book;
  std::vector<Person> list;
  for (int i = 0; i < 20000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "U%05d", (i * 7919) % 20000);
    book.push_back({std::string(name) + " @ HOST1", "F" + std::string(name), "L", "", false});
    // Takes the numbers divisible by 8, of which there are 2,500, until the list has 2,400. The
    // first name is the one just put in the book, so each entry is the same person there.
    if ((i * 7919) % 20000 % 8 == 0 && list.size() < 2400) list.push_back({"F" + std::string(name), "L", name});
  }
  // The people were collected in the book's scattered order, but List expects them sorted by short
  // name.
  std::sort(list.begin(), list.end(), [](const Person& a, const Person& b) { return a.shortName < b.shortName; });
  Book(book);
  List(list);
  // Put in place only after the book and list are made, so that just the check's own reads are
  // counted.
  FaultyDos counting(tree.Dos());
  ScopedDos use(counting);
  EXPECT_EQ(Check(), None);
  const auto size = [&](const char* f) { return static_cast<int>(tree.Read(std::string("TQ/BOOK/") + f).size()); };
  // Allows one read per 8,192 bytes, one for the rest and one more: an index of 1,840,092 bytes
  // may take 226. Reading afresh for each of the 2,400 searches would go far beyond that.
  EXPECT_LE(counting.Calls(FaultyDos::Op::Read, "TQBOOK.IDX"), 1 + size("TQBOOK.IDX") / 8192 + 1);
  EXPECT_LE(counting.Calls(FaultyDos::Op::Read, "TQBOOK.TXT"), size("TQBOOK.TXT") / 8192 + 1);
}

TEST_F(AddressBookCheck, DisplayNameJoinsTheFields) {
  Book({{"A @ H", "John", "Smith", "FS2", true}, {"B @ H", "", "Sales", "", false}, {"C @ H", "Solo", "", "X", true}});
  // A path ending in a backslash must open the same book as one without.
  OpenAddressBook("C:\\TQ\\BOOK\\");
  EXPECT_EQ(ReadBookEntry(1), "John Smith / FS2");
  // The blank stands only between two names that are both present, and " / " only before a third
  // field.
  EXPECT_EQ(ReadBookEntry(2), "Sales");
  EXPECT_EQ(ReadBookEntry(3), "Solo / X");
  CloseAddressBook();
}

// Index bytes with one entry whose fields the test sets.
class DamagedBook : public AddressBookCheck {
 public:
  DamagedBook() {
    files = sim::BuildAddressBook({{"SMITH @ HOST1", "John", "Smith", "", false}});
    List({{"John", "Smith", "SMITH"}});
  }
  void Put32(std::size_t at, uint32_t v) {
    // Low byte first, as the index stores its numbers: 1000 becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i) files.index[at + i] = static_cast<char>(v >> (8 * i));
  }
  void Write() {
    tree.Write("TQ/BOOK/TQBOOK.TXT", files.text);
    tree.Write("TQ/BOOK/TQBOOK.IDX", files.index);
  }
  Ending CheckEnds() {
    Write();
    console.Keys("x");
    auto end = RunToEnd([] { CheckDuplicateShortNamesAt("HOST1", ListedServerName.view()); });
    // The book's files are closed whatever ended the check.
    uint16_t h = 0;
    // Opening with all sharing denied fails while another handle has the file open, so success
    // shows that the check closed it.
    EXPECT_EQ(tree.Dos().Open("C:\\TQ\\BOOK\\TQBOOK.IDX", 0x12, h), 0);  // deny all
    EXPECT_EQ(tree.Dos().Close(h), 0);
    return end;
  }
  sim::BookFiles files;
};

TEST_F(DamagedBook, ReadsBeyondTheFilesAreRunTimeError100) {
  const std::size_t entry = 92;  // the one entry record
  struct Case {
    const char* what;
    std::function<void(DamagedBook&)> damage;
  };
  const std::vector<Case> cases = {
      {"entry count larger than the file", [](DamagedBook& t) { t.files.index[5] = 3; }},
      {"address beyond the text", [&](DamagedBook& t) { t.Put32(entry + 10, 1000); }},
      {"negative address offset", [&](DamagedBook& t) { t.Put32(entry + 10, 0xFFFFFFF0u); }},
      {"address length beyond the text", [&](DamagedBook& t) { t.files.index[entry + 14] = char(200); }},
      {"negative entry start", [&](DamagedBook& t) { t.Put32(entry + 0, 0x80000000u); }},
      {"first name beyond the text", [&](DamagedBook& t) { t.files.index[entry + 20] = char(250); }},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that one case's damage does not carry over into the next.
    files = sim::BuildAddressBook({{"SMITH @ HOST1", "John", "Smith", "", false}});
    c.damage(*this);
    auto end = CheckEnds();
    ASSERT_TRUE(end.ended) << c.what;
    EXPECT_EQ(end.exit.kind, EndKind::RunTimeError) << c.what;
    EXPECT_EQ(end.exit.errorCode, 100) << c.what;
  }
}

TEST_F(DamagedBook, ADamagedIndexIsAClearError) {
  struct Case {
    const char* what;
    std::string index;
    std::string reason;
  };
  std::string badPointer = files.index;
  // With a single entry the only valid sort pointer is 1, so 2 and 0 are the nearest wrong values
  // on either side.
  badPointer[92 + 18] = 2;  // points past the single entry
  std::string zeroPointer = files.index;
  zeroPointer[92 + 18] = 0;
  const std::vector<Case> cases = {
      {"empty index", "", "shorter than its header"},
      {"91 bytes", files.index.substr(0, 91), "shorter than its header"},
      {"sort pointer past the entries", badPointer, "a sort pointer is out of range"},
      {"sort pointer 0", zeroPointer, "a sort pointer is out of range"},
  };
  for (const Case& c : cases) {
    files.index = c.index;
    // Leaves only this case's message in the rows read below.
    console.Screen().ClrScr();
    auto end = CheckEnds();
    ASSERT_TRUE(end.ended) << c.what;
    EXPECT_EQ(end.exit.kind, EndKind::Normal) << c.what;
    EXPECT_EQ(end.exit.exitCode, 1) << c.what;
    // The message is longer than 80 columns (82 with the shortest reason), so it runs on into the
    // second row and both are joined.
    EXPECT_EQ(TrimmedRow(1) + TrimmedRow(2),
              "***** Address book index C:\\TQ\\BOOK\\TQBOOK.IDX is damaged: " + c.reason)
        << c.what;
  }
}

TEST_F(DamagedBook, FewerDescriptorsGiveEmptyNames) {
  files.index[9] = 1;  // records of 26 bytes: only the first name is described
  const std::string header = files.index.substr(0, 92);
  std::string record = files.index.substr(92, 26);
  // The header takes the length of one record, so with 26-byte records the entry starts at 26, not
  // 92. The 40 zero bytes bring the file back to 92, as a shorter one is refused as damaged.
  files.index = header.substr(0, 26) + record + std::string(92 - 52, '\0');
  Write();
  OpenAddressBook("C:\\TQ\\BOOK");
  EXPECT_EQ(IndexRecordSize, 26u);
  EXPECT_EQ(FindBookEntry("SMITH @ HOST1"), 1);
  // The last name and third field are not described, so they read as empty and add neither a blank
  // nor a separator.
  EXPECT_EQ(ReadBookEntry(1), "John");
  CloseAddressBook();
}

TEST_F(DamagedBook, MissingFilesAreRunTimeErrors) {
  Write();
  std::remove(tree.Path("TQ/BOOK/TQBOOK.TXT").c_str());
  auto end = RunToEnd([] { CheckDuplicateShortNamesAt("HOST1", ListedServerName.view()); });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.kind, EndKind::RunTimeError);
  // The directory is there but the text file is not: DOS error 2, file not found. Below, the
  // directory itself is missing, which gives 3, path not found.
  EXPECT_EQ(end.exit.errorCode, 2);
  AddressBookPath = "C:\\TQ\\NOBOOK";
  end = RunToEnd([] { CheckDuplicateShortNamesAt("HOST1", ListedServerName.view()); });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.errorCode, 3);
}

}  // namespace
}  // namespace tq
