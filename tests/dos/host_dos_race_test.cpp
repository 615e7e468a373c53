// Names that flip between an entry inside the drive and a symbolic link out
// of it while the DOS layer opens them: nothing outside is ever reached.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "dos/host_dos.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

struct RaceCase {
  const char* what;
  const char* inside;  // the entry inside drive C: whose name flips
  const char* spare;   // its swap partner outside the drive: a link out of it
  const char* target;  // where the link leads: out/DATA.TXT or its directory
  const char* dosName;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.what; }

class LinkRaceTest : public ::testing::TestWithParam<RaceCase> {};

TEST_P(LinkRaceTest, AFlippingNameNeverOpensAFileOutsideTheDrive) {
  const RaceCase& rc = GetParam();
  TempTree tree;
  tree.Write("out/DATA.TXT", "outside");
  tree.Write("c/DATA.TXT", "inside");
  tree.Write("c/SUB/DATA.TXT", "inside");
  tree.Symlink(tree.Path(rc.target), rc.spare);
  HostDos dos;
  dos.MapLocalDrive('C', tree.Path("c"));
  dos.SetCurrentDriveLetter('C');

  // Swapping the two entries atomically, over and over: the name is always
  // there, now the entry inside, now the link out.
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  const std::string a = tree.Path(rc.inside), b = tree.Path(rc.spare);
  std::thread flipper([&] {
    while (!stop.load(std::memory_order_relaxed))
      if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
  });

  int outsideReads = 0, outsideWrites = 0, opened = 0;
  char buf[64];
  for (int i = 0; i < 1500; ++i) {
    uint16_t h = 0;
    std::size_t n = 0;
    for (uint8_t mode : {dosmode::Read, dosmode::ReadWrite}) {
      if (dos.Open(rc.dosName, mode, h) != 0) continue;
      ++opened;
      if (dos.Read(h, buf, sizeof buf, n) == 0 && std::string(buf, n) == "outside") ++outsideReads;
      EXPECT_EQ(dos.Close(h), 0);
    }
    // Creating over the name truncates what it finds: never the outside file.
    if (dos.Create(rc.dosName, 0, h) == 0) {
      EXPECT_EQ(dos.Write(h, "inside", 6, n), 0);
      EXPECT_EQ(dos.Close(h), 0);
    }
    if (tree.Read("out/DATA.TXT") != "outside") {
      ++outsideWrites;
      tree.Write("out/DATA.TXT", "outside");
    }
  }
  stop = true;
  flipper.join();

  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(opened, 0);  // the entry inside was reached while it was there
  EXPECT_EQ(outsideReads, 0) << opened << " opens, " << swaps.load() << " swaps";
  EXPECT_EQ(outsideWrites, 0) << "creates that truncated the file outside";
}

INSTANTIATE_TEST_SUITE_P(
    Names, LinkRaceTest,
    ::testing::Values(
        RaceCase{"the file itself", "c/DATA.TXT", "spare-file", "out/DATA.TXT", "DATA.TXT"},
        RaceCase{"a directory on the way", "c/SUB", "spare-dir", "out", "SUB\\DATA.TXT"}),
    [](const auto& info) { return info.index == 0 ? "File" : "Directory"; });

}  // namespace
}  // namespace tq
