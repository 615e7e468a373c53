// A read that fails in the middle of a file the configuration reads ends
// the program as a run-time error with the read's DOS error code.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/address_book.h"
#include "config/messages.h"
#include "config/server_lists.h"
#include "config/settings.h"
#include "config_fixture.h"
#include "driver/tables.h"
#include "sim/address_book_writer.h"
#include "support/faulty_dos.h"

namespace tq {
namespace {

class ReadFailure : public ConfigStage {
 protected:
  // Settings, messages and tables are globals filled by the cases, and ConfigStage does not reset
  // them.
  ~ReadFailure() override {
    ResetSettings();
    ResetMessages();
    ResetTables();
  }
};

TEST_F(ReadFailure, EndsAsRunTimeErrorWithTheReadsCode) {
  // Text files longer than one buffer, so that the second read is mid-file.
  std::string settings, servers;
  // Forty lines of 25 bytes make 1000 bytes. The keys repeat after ten, so the file is long while
  // the settings table stays small.
  for (int i = 0; i < 40; ++i) settings += "K" + std::to_string(i % 10) + "=" + std::string(20, 'v') + "\r\n";
  for (int i = 0; i < 40; ++i) servers += "FS1\\SYS:DIR" + std::to_string(i) + " XUSERS\r\n";
  File("SYS.TQC", settings);
  File("LIST.TXT", servers);
  File("TR.TQS", std::string(64 * 10, 'm'));
  std::vector<sim::BookEntry> book;
  // The book includes N7 at host H, the same name the two address book cases append, so the
  // duplicate check has an entry to find.
  for (int i = 0; i < 50; ++i) book.push_back({"N" + std::to_string(i) + " @ H", "A", "B", "", false});
  sim::WriteAddressBook(tree.Path("TQ"), book);
  AddressBookPath = "C:\\TQ";

  struct Case {
    std::string file;
    int nth;
    std::function<void()> read;
  };
  const std::vector<Case> cases = {
      {"SYS.TQC", 2, [] { LoadSystemSettings(); }},
      {"LIST.TXT", 2, [] { ServerList l; ReadServerList("C:\\TQ\\LIST.TXT", l); }},
      {"TR.TQS", 2, [] { CatalogueString(1); }},
      {"TQBOOK.IDX", 2, [] {
         AppendEntry().ShortName = PString<8>("N7");
         CheckDuplicateShortNamesAt("H", ListedServerName.view());
       }},
      {"TQBOOK.TXT", 1, [] {
         AppendEntry().ShortName = PString<8>("N7");
         CheckDuplicateShortNamesAt("H", ListedServerName.view());
       }},
  };
  for (const Case& c : cases) {
    // A catalogue kept from an earlier round would not be read again, and the N7 entry appended by
    // one case would still be in the table for the next.
    ResetMessages();
    ResetTables();
    FaultyDos faulty(tree.Dos());
    faulty.Fail(FaultyDos::Op::Read, c.file, c.nth, doserr::ReadFault);
    // Declared after the faulty DOS it refers to, so it is destroyed first at the end of the
    // round.
    ScopedDos use(faulty);
    auto end = RunToEnd(c.read);
    ASSERT_TRUE(end.ended) << c.file;
    EXPECT_EQ(end.exit.kind, EndKind::RunTimeError) << c.file;
    EXPECT_EQ(end.exit.errorCode, doserr::ReadFault) << c.file;
    // Shows that the planned read was really reached, so the error is not from an earlier one.
    EXPECT_GE(faulty.Calls(FaultyDos::Op::Read, c.file), c.nth) << c.file;
  }
}

}  // namespace
}  // namespace tq
