#include "config/server_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"
#include "driver/startup_checks.h"
#include "driver/tables.h"

namespace tq {
namespace {

class ServerLists : public ConfigStage {
 protected:
  ServerLists() { ListedServerName = "Everyone"; }
  ~ServerLists() override {
    ResetStartupChecks();
    ListedServerName.clear();
  }
  ServerList Read(std::string_view content) {
    File("LIST.TXT", content);
    ServerList list;
    ReadServerList("C:\\TQ\\LIST.TXT", list);
    return list;
  }
};

TEST_F(ServerLists, LinesBecomeNamedEntries) {
  struct Case {
    std::string line, name, path;
  };
  const std::vector<Case> cases = {
      {"fs2/sys:\\tessimal   xusers ; main server", "FS2", "FS2\\SYS:TESSIMAL"},
      {"MAIN = FS1\\SYS:TQ REMOTE", "MAIN", "FS1\\SYS:TQ"},
      {"FS3\\SYS:APPS\\A=B", "FS3", "FS3\\SYS:APPS\\A=B"},
      {"FS1\\SYS:TQ xgroups Remote XUSERS", "FS1", "FS1\\SYS:TQ"},
      {"FS1\\SYS:\\", "FS1", "FS1\\SYS:"},
      // A trailing backslash names the same directory.
      {"FS1\\SYS:TESSIMAL\\", "FS1", "FS1\\SYS:TESSIMAL"},
      {"HQ=FS1\\SYS:TESSIMAL\\\\ remote", "HQ", "FS1\\SYS:TESSIMAL"},
      // Every blank before "=" goes, also a run of them or a tab.
      {"MAIN   =  FS1\\SYS:TQ", "MAIN", "FS1\\SYS:TQ"},
      {"MAIN \t= FS1\\SYS:TQ", "MAIN", "FS1\\SYS:TQ"},
      {"MAIN  SITE = FS1\\SYS:TQ", "MAIN SITE", "FS1\\SYS:TQ"},
      {"NOPATH", "", "NOPATH"},
      // Without a backslash, an "=" still ends the name.
      {"MAIN = TQ", "MAIN", "TQ"},
      {"MAIN=FS1SYS:TQ XUSERS", "MAIN", "FS1SYS:TQ"},
      // The character before a backslash is the last one kept: a run of
      // backslashes after the colon goes whole.
      {"FS1\\SYS:\\\\APPS", "FS1", "FS1\\SYS:APPS"},
      {"FS1/SYS:/\\/APPS", "FS1", "FS1\\SYS:APPS"},
      {std::string(60, 'N') + "=FS1\\SYS:" + std::string(70, 'D'), std::string(48, 'N'),
       "FS1\\SYS:" + std::string(56, 'D')},
  };
  for (const Case& c : cases) {
    ServerList list = Read(c.line + "\r\n");
    ASSERT_EQ(list.Count, 1) << c.line;
    EXPECT_EQ(list.Entries[0].Name.str(), c.name) << c.line;
    EXPECT_EQ(list.Entries[0].Path.str(), c.path) << c.line;
  }
}

TEST_F(ServerLists, CommentsAndBlankLinesAreNoEntries) {
  ServerList list = Read("; the list\r\n\r\n   \r\n\t\r\n  ; indented comment\r\nFS1\\SYS:TQ\r\n\r\nFS2\\SYS:TQ\r\n");
  ASSERT_EQ(list.Count, 2);
  EXPECT_EQ(list.Entries[1].Path.str(), "FS2\\SYS:TQ");
  // A missing file gives an empty list, also over a full one.
  ReadServerList("C:\\TQ\\NONE.TXT", list);
  EXPECT_EQ(list.Count, 0);
}

TEST_F(ServerLists, AnUnknownTagEndsWithExitCode100) {
  struct Case {
    std::string line, word;
  };
  const std::vector<Case> cases = {
      {"FS1\\SYS:TQ XUSERS LOCAL", "LOCAL "},
      {"FS1\\SYS:TQ XGROUPSS", "XGROUPSS"},
      // A line of 128 characters loses its ending blanks: the last word has
      // no ending blank and is shown empty.
      {"FS1\\SYS:TQ " + std::string(104, ' ') + "XUSERS XUSERS", ""},
  };
  for (const Case& c : cases) {
    ASSERT_LE(c.line.size(), 128u);
    console.Screen().ClrScr();
    auto end = RunToEnd([&] { Read("FS0\\SYS:OK\r\n" + c.line + "\r\n"); });
    ASSERT_TRUE(end.ended) << c.line;
    EXPECT_EQ(end.exit.kind, EndKind::Normal);
    EXPECT_EQ(end.exit.exitCode, 100);
    EXPECT_EQ(console.Screen().RowText(1).substr(0, 40), "Fatal error reading file C:\\TQ\\LIST.TXT ");
    EXPECT_EQ(console.Screen().RowText(2).substr(0, 13 + c.word.size() + 1),
              "Unknown tag: " + c.word + " ");
    EXPECT_TRUE(console.Tones().empty());  // no beep, no key wait
  }
}

TEST_F(ServerLists, AHundredAndFirstEntryIsRangeError201) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "FS1\\SYS:D" + std::to_string(i) + "\r\n";
  EXPECT_EQ(Read(text).Count, 100);
  auto end = RunToEnd([&] { Read(text + "FS1\\SYS:ONEMORE\r\n"); });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.kind, EndKind::RunTimeError);
  EXPECT_EQ(end.exit.errorCode, 201);
}

TEST_F(ServerLists, CheckFindsThisInstallationInTheRegisteredList) {
  // MHSSRVRS.TXT of comments only counts as empty: XSERVERS.TXT is read.
  tree.Write("REG/MHSSRVRS.TXT", "; nothing yet\r\n");
  tree.Write("REG/XSERVERS.TXT", "HQ = FS1\\SYS:TQ\r\nBRANCH = fs2/sys:/tq xusers\r\n");
  RegisteredProductPath = "C:\\REG";
  ProductPath = "FS2\\SYS:TQ";
  CheckServerListed();
  EXPECT_EQ(ListedServerName.str(), "BRANCH");

  // MHSSRVRS.TXT wins when it has entries; the first match counts.
  tree.Write("REG/MHSSRVRS.TXT", "ONE=FS2\\SYS:TQ\r\nTWO=FS2\\SYS:TQ\r\n");
  CheckServerListed();
  EXPECT_EQ(ListedServerName.str(), "ONE");

  // Without a registered installation the product's own list is read; a
  // list of one entry that does not name it passes.
  RegisteredProductPath.clear();
  ListedServerName = "Everyone";
  File("XSERVERS.TXT", "OTHER=FS3\\SYS:TQ\r\n");
  CheckServerListed();
  EXPECT_EQ(ListedServerName.str(), "Everyone");
}

TEST_F(ServerLists, AListOfTwoThatDoesNotNameThisInstallationIsFatal) {
  tree.Write("REG/MHSSRVRS.TXT", "A=FS1\\SYS:TQ\r\nB=FS2\\SYS:TQ\r\n");
  RegisteredProductPath = "C:\\REG";
  ProductPath = "FS3\\SYS:TQ";
  console.Keys("x");
  auto end = RunToEnd([] { CheckServerListed(); });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.exitCode, 1);
  EXPECT_EQ(TrimmedRow(1), "***** FS3\\SYS:TQ is not listed in C:\\REG\\MHSSRVRS.TXT");
  EXPECT_EQ(TrimmedRow(2), "--Press any key to continue--");
}

}  // namespace
}  // namespace tq
