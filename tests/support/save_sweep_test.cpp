// The sweeps' check of what an interrupted save left: which files count as
// old or new, and what counts as torn.
#include "support/save_sweep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_tree.h"

namespace tq {
namespace {

// The result is 128 bytes: the kind at 0, the name from 1, zeros after it. Replacing as many bytes
// as are inserted keeps that length for names of up to 127 bytes.
std::string Record(char kind, const std::string& name) {
  std::string r(128, '\0');
  r[0] = kind;
  r.replace(1, name.size(), name);
  return r;
}

TEST(SaveSweepCheck, EachFileOldOrNewAndNetdirMadeOfRecordsThatStoodThere) {
  const std::string users = "fs1/sys/TESSIMAL/MHSUSERS.TXT";
  const std::string a = Record(2, "ADMIN"), b = Record(2, "BOB"), c = Record(2, "CHER");
  std::string bEdited = b;  // an application in the first half, a full name in the second
  // The edits at 20 and 90 lie on either side of byte 64, so a record spliced there from bEdited
  // and b equals neither of them.
  bEdited.replace(20, 2, "TQ");
  bEdited.replace(90, 3, "Bob");
  SiteFiles before, after;
  for (SiteFiles* f : {&before, &after}) f->files = {{users, std::nullopt}, {NetdirPath, std::nullopt}};
  before.files[users] = "\"Bob\",\"\",\"BOB @ HOST1\"\r\n";
  after.files[users] = "\"Bob\",\"\",\"BOB @ HOST1\"\r\n\"Cher\",\"\",\"CHER @ HOST1\"\r\n";
  before.files[NetdirPath] = a + b;
  after.files[NetdirPath] = a + bEdited + Record(2, "CHER");
  const std::set<std::string> between = {c};  // CHER as the utility added it

  struct Case {
    const char* what;
    std::optional<std::string> users, netdir;
    std::size_t problems;
  };
  const std::string& oldUsers = *before.files[users];
  const std::string& newUsers = *after.files[users];
  for (const Case& k : {
           // MHSUSERS.TXT has to be one whole version: 30 bytes are the 24 of Bob's line and 6 of
           // Cher's, neither old nor new. NETDIR.TAB may mix records: a + b + c is in neither
           // snapshot as a whole, yet it passes. With 64 bytes of b the file is 192 bytes, not a
           // multiple of 128.
           Case{"all old", oldUsers, a + b, 0},
           Case{"all new", newUsers, a + bEdited + c, 0},
           Case{"NETDIR.TAB part edited", newUsers, a + b + c, 0},
           Case{"MHSUSERS.TXT cut short", newUsers.substr(0, 30), a + b, 1},
           Case{"MHSUSERS.TXT missing", std::nullopt, a + b, 1},
           Case{"NETDIR.TAB missing", oldUsers, std::nullopt, 1},
           Case{"NETDIR.TAB half a record", oldUsers, a + b.substr(0, 64), 1},
           Case{"a record half new, half old", oldUsers, a + bEdited.substr(0, 64) + b.substr(64), 1},
       }) {
    SCOPED_TRACE(k.what);
    SiteFiles now;
    now.files = {{users, k.users}, {NetdirPath, k.netdir}};
    EXPECT_EQ(CheckOldOrNew(before, after, now, between).size(), k.problems);
  }
  // The next save must give the new files exactly.
  SiteFiles part;
  // The same mix passed above as an interrupted save; compared with the exact result, its unedited
  // BOB record makes one difference.
  part.files = {{users, newUsers}, {NetdirPath, a + b + c}};
  EXPECT_EQ(CheckSame(after, part).size(), 1u);
  EXPECT_TRUE(CheckSame(after, after).empty());
}

TEST(SaveSweepCheck, TheLockIsFreeOnlyWhenNoDescriptorHoldsIt) {
  TempTree tree;
  tree.Write("MHS.LCK", std::string(1, '\0'));
  const std::string lock = tree.Path("MHS.LCK");
  EXPECT_TRUE(LockFree(lock));
  const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Zeroed because an F_OFD_SETLK request needs l_pid 0; l_start 0 with l_len 1 covers just the
  // first byte.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  // This lock belongs to the open file description, not the process, so another open of the file
  // here conflicts with it. An F_SETLK lock would not.
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  EXPECT_FALSE(LockFree(lock));  // the same process, another descriptor
  ::close(fd);
  EXPECT_TRUE(LockFree(lock));
  // A file that is not there counts as not free.
  EXPECT_FALSE(LockFree(tree.Path("MISSING.LCK")));
}

TEST(SaveSweepCheck, EndMessages) {
  EXPECT_TRUE(ShowsEndMessage("\n***** Could not gain read/write access to NETDIR.TAB\n"));
  EXPECT_TRUE(ShowsEndMessage("Access denied at 0000:0000 in DIZERUZA.EXE.\n"));
  EXPECT_TRUE(ShowsEndMessage("Runtime error 5 at 0000:0000.\n"));
  // Progress lines that merely name NETDIR.TAB must not count as an end.
  EXPECT_FALSE(ShowsEndMessage("Writing TQNETDIR.TAB\nEditing NETDIR.TAB\n"));
}

}  // namespace
}  // namespace tq
