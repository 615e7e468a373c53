// One save at a time: F10 while another process holds the save's lock on
// the product directory or on the MHS is refused before anything changes,
// and succeeds at once when that holder has been killed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "driver/configuration.h"
#include "driver/save_lock.h"
#include "driver/tables.h"
#include "sim/address_book_writer.h"
#include "support/site_run.h"

namespace tq {
namespace {

const std::vector<ToneSpan> kErrorBeep = {{500, 100}, {0, 100}, {500, 100}, {0, 100}, {500, 750}};
const char kProductBusy[] = "  ERROR: Another Save Running in this Product Directory, F10 Later  ";
const char kMhsBusy[] = "  ERROR: Another Save Running on this MHS, Press F10 Again Later  ";
const std::string kLockFile = std::string(SiteRun::ProductDir) + "/TQSAVE.LCK";
const std::string kMhsLock = std::string(SiteRun::MhsDir) + "/MAIL/PUBLIC/MHS.LCK";
const std::string kNetdir = std::string(SiteRun::MhsDir) + "/MAIL/PUBLIC/NETDIR.TAB";

std::string Bar(const MemoryConsole& m) {
  std::string s = m.Screen().RowText(22).substr(9, 69);
  while (s.size() > 2 && s.substr(s.size() - 3) == "   ") s.pop_back();
  return s;
}

// Another process that holds a write lock on one byte of a host file
// (made when missing) until it is killed.
class Holder {
 public:
  Holder(const std::string& file, off_t byte) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = byte;
      fl.l_len = 1;
      const char ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) _exit(1);
      while (true) ::pause();
    }
    ::close(ready[1]);
    char ok = 'n';
    held_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~Holder() { Kill(); }
  bool Held() const { return held_; }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Whether some open file description holds a lock on the byte of the file.
bool Locked(const std::string& file, off_t byte) {
  const int fd = ::open(file.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

class SaveLockTest : public ::testing::Test {
 protected:
  SaveLockTest() {
    run.Product("TQUSERS.TXT",
                "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000010\"\r\n"
                "\"Zoe\",\"Young\",\"FS1\\SYS:MAIL\\1B000030\"\r\n");
    sim::WriteAddressBook(run.Tree().Path(SiteRun::ProductDir), {});
  }
  SiteRun run;
};

TEST_F(SaveLockTest, AnotherSaveIsRefusedBeforeAnythingChangesUntilItsHolderIsKilled) {
  const struct {
    std::string file;
    off_t byte;
    const char* bar;
  } cases[] = {{kLockFile, ProductSaveLockByte, kProductBusy}, {kMhsLock, MhsSaveLockByte, kMhsBusy}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    SiteRun run;
    run.Product("TQUSERS.TXT", "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000010\"\r\n");
    sim::WriteAddressBook(run.Tree().Path(SiteRun::ProductDir), {});
    const std::string netdirBefore = run.Tree().Read(kNetdir);
    Holder holder(run.Tree().Path(c.file), c.byte);
    ASSERT_TRUE(holder.Held());

    std::string bar, afterBar;
    bool saved = true, usersWritten = true, netdirSame = false, productFree = false;
    int entry = 0, column = 0;
    std::vector<ToneSpan> tones;
    run.Console().Extended(scan::F10);
    run.Console().Then([&](MemoryConsole& m) {
      bar = Bar(m);
      tones = m.Tones();
      saved = SaveDone;
      entry = CurrentEntry;
      column = EditColumn;
      usersWritten = run.ProductHas("MHSUSERS.TXT") || run.ProductHas("TQNETDIR.TAB");
      netdirSame = run.Tree().Read(kNetdir) == netdirBefore;
      // Refused, the program holds neither lock: the other save may go on.
      holder.Kill();
      productFree = !Locked(run.Tree().Path(kLockFile), ProductSaveLockByte) &&
                    !Locked(run.Tree().Path(kMhsLock), MhsSaveLockByte) && ProductSaveLockHandle == 0 &&
                    MhsSaveLockHandle == 0;
    });
    run.Console().Key(13);  // the message has gone at the next key
    run.Console().Then([&](MemoryConsole& m) { afterBar = Bar(m); });
    // The holder is gone: the next F10 saves.
    run.Console().Extended(scan::F10);
    EXPECT_EQ(run.Run(), 0);

    EXPECT_EQ(bar, c.bar);
    EXPECT_EQ(tones, kErrorBeep);
    EXPECT_FALSE(saved);
    EXPECT_EQ(entry, 1);
    EXPECT_EQ(column, 5);  // after ALEE, as before the F10
    EXPECT_FALSE(usersWritten);
    EXPECT_TRUE(netdirSame);
    EXPECT_TRUE(productFree);
    EXPECT_EQ(afterBar.find("ERROR"), std::string::npos);
    EXPECT_TRUE(run.ProductHas("MHSUSERS.TXT")) << run.Screen();
    // The end freed both locks.
    EXPECT_FALSE(Locked(run.Tree().Path(kLockFile), ProductSaveLockByte));
    EXPECT_FALSE(Locked(run.Tree().Path(kMhsLock), MhsSaveLockByte));
  }
}

TEST_F(SaveLockTest, TheLocksAreHeldForAnotherProcessFromTheSaveOnAndFreedAtTheEnd) {
  // The user utility, a child on the same workstation, looks at the bytes
  // while the save runs: the save's two are held, MHS's own is free. It
  // names the files as a program on that workstation can: by server and
  // volume, relative to its current directory, and by drive.
  run.Tree().Write(std::string(SiteRun::MhsDir) + "/EXE/MHSUSER.EXE",
                   std::string("#!/bin/sh\n'") + TQ_DOSCHILD +
                       "' lock 'FS1\\SYS:TESSIMAL\\TQSAVE.LCK' 0 lock '..\\MAIL\\PUBLIC\\MHS.LCK' 1"
                       " lock 'F:\\MHS\\MAIL\\PUBLIC\\MHS.LCK' 0 >>'" + run.Tree().Path("seen") + "' 2>&1\n",
                   0755);
  run.Console().Extended(scan::F10);
  EXPECT_EQ(run.Run(), 0);
  const std::string once =
      "doschild: byte 0 of FS1\\SYS:TESSIMAL\\TQSAVE.LCK is locked\n"
      "doschild: byte 1 of ..\\MAIL\\PUBLIC\\MHS.LCK is locked\n"
      "doschild: byte 0 of F:\\MHS\\MAIL\\PUBLIC\\MHS.LCK is free\n";
  // One run per new user, then the application's and the gateway's.
  EXPECT_EQ(run.Tree().Read("seen"), once + once + once + once);
  EXPECT_FALSE(Locked(run.Tree().Path(kLockFile), ProductSaveLockByte));
  EXPECT_FALSE(Locked(run.Tree().Path(kMhsLock), MhsSaveLockByte));
  EXPECT_EQ(ProductSaveLockHandle, 0);
  EXPECT_EQ(MhsSaveLockHandle, 0);
}

TEST_F(SaveLockTest, ALockThatCannotBeTakenForAnotherReasonDoesNotStopTheSave) {
  // A lock file that cannot be opened or made, or a lock the file system
  // refuses, leaves the save to go on; only a lock held by another refuses.
  const struct {
    FaultyDos::Op op;
    const char* file;
    int error;
    bool saved;
    const char* bar;
  } cases[] = {
      {FaultyDos::Op::Open, "TQSAVE.LCK", 5, true, ""},
      {FaultyDos::Op::CreateNew, "TQSAVE.LCK", 5, true, ""},
      {FaultyDos::Op::Lock, "TQSAVE.LCK", 1, true, ""},
      {FaultyDos::Op::Open, "MHS.LCK", 5, true, ""},
      {FaultyDos::Op::Lock, "MHS.LCK", 1, true, ""},
      {FaultyDos::Op::Lock, "TQSAVE.LCK", 33, false, kProductBusy},
      {FaultyDos::Op::Lock, "MHS.LCK", 33, false, kMhsBusy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.error));
    SiteRun run;
    run.Product("TQUSERS.TXT", "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000010\"\r\n");
    sim::WriteAddressBook(run.Tree().Path(SiteRun::ProductDir), {});
    run.Fail(c.op, c.file, 1, c.error);
    std::string bar;
    run.Console().Extended(scan::F10);
    run.Console().Then([&](MemoryConsole& m) { bar = Bar(m); });
    // Refused, the run ends when the keys run out, nothing saved.
    EXPECT_EQ(run.Run(), c.saved ? 0 : 129);
    EXPECT_EQ(run.ProductHas("MHSUSERS.TXT"), c.saved);
    if (!c.saved) {
      EXPECT_EQ(bar, c.bar);
    }
  }
}

}  // namespace
}  // namespace tq
