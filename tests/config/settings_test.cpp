#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"

namespace tq {
namespace {

class Settings : public ConfigStage {
 protected:
  ~Settings() override { ResetSettings(); }
};

TEST_F(Settings, HlAndApFromTheFile) {
  struct Case {
    std::string file, hl, book;
  };
  const std::vector<Case> cases = {
      {"HL=ON\r\n", "71", "C:\\TQ"},
      {"HL ON\r\n", "71", "C:\\TQ"},
      {"hl:ON\r\n", "71", "C:\\TQ"},
      // Values are compared exactly and not trimmed.
      {"HL=on\r\n", "70", "C:\\TQ"},
      {"HL=ON  \r\n", "70", "C:\\TQ"},
      // A later line without a value removes the setting.
      {"HL=ON\r\nAP=BOOK\r\nHL\r\n", "70", "C:\\TQ\\BOOK"},
      {"HL=ON\r\nHL=\r\n", "70", "C:\\TQ"},
      {"AP=BOOK\r\n", "70", "C:\\TQ\\BOOK"},
      // Lines too short to hold a key are passed over, wherever they are.
      {"\r\nH\r\nHL=ON\r\n\r\n", "71", "C:\\TQ"},
      // Only the first 80 characters of a line are read.
      {"AP=" + std::string(77, 'B') + "CUT\r\nHL=ON", "71", "C:\\TQ\\" + std::string(64, 'B')},
  };
  for (const Case& c : cases) {
    File("SYS.TQC", c.file);
    LoadSystemSettings();
    EXPECT_EQ(HlCode.str(), c.hl) << c.file;
    EXPECT_EQ(AddressBookPath.str(), c.book) << c.file;
  }
}

TEST_F(Settings, MissingOrReadOnlyFileGivesTheDefaults) {
  HlCode = "71";
  LoadSystemSettings();
  EXPECT_EQ(HlCode.str(), "70");
  EXPECT_EQ(AddressBookPath.str(), "C:\\TQ");
  // Opened for reading and writing, so a read-only file counts as missing.
  tree.Write("TQ/SYS.TQC", "HL=ON\r\n", 0444);
  LoadSystemSettings();
  EXPECT_EQ(HlCode.str(), "70");
}

TEST_F(Settings, ValuesAreCutTo64AndTheTableKeepsItsKeysUnique) {
  File("SET.TQC", "XX=" + std::string(70, 'v') + "\r\nAA=1\r\nBB=2\r\nCC=3\r\naa=4\r\nBB\r\n");
  SettingsTable t;
  ReadSettingsFile("C:\\TQ\\SET.TQC", t);
  EXPECT_EQ(GetSetting(t, "XX"), std::string(64, 'v'));
  EXPECT_EQ(t.Count, 3);
  EXPECT_EQ(GetSetting(t, "AA"), "4");
  EXPECT_EQ(GetSetting(t, "BB"), "");
  // BB left the middle of the table; the last entry took its place.
  EXPECT_EQ(t.Entries[2].Key.str(), "CC");
  EXPECT_EQ(GetSetting(t, "CC"), "3");
  // Reading again starts from an empty table.
  File("SET.TQC", "");
  ReadSettingsFile("C:\\TQ\\SET.TQC", t);
  EXPECT_EQ(t.Count, 0);
}

TEST_F(Settings, AFullTableDropsNewKeysButStillChangesItsOwn) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += std::string{char('A' + i / 10), char('0' + i % 10)} + "=x\r\n";
  text += "A0=changed\r\nC9=late\r\n";
  File("SET.TQC", text);
  SettingsTable t;
  ReadSettingsFile("C:\\TQ\\SET.TQC", t);
  EXPECT_EQ(t.Count, MaxSettings);
  EXPECT_EQ(GetSetting(t, "A0"), "changed");
  EXPECT_EQ(GetSetting(t, "C4"), "x");   // the 25th key
  EXPECT_EQ(GetSetting(t, "C5"), "");    // the 26th was not kept
  EXPECT_EQ(GetSetting(t, "C9"), "");
  // Once a key is removed there is room again.
  SetSetting(t, "B0", "");
  SetSetting(t, "C9", "late");
  EXPECT_EQ(GetSetting(t, "C9"), "late");
  SetSetting(t, "ZZ", "");  // removing what is not there changes nothing
  EXPECT_EQ(t.Count, MaxSettings);
}

}  // namespace
}  // namespace tq
