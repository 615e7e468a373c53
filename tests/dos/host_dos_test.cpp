#include "dos/host_dos.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "core/program.h"
#include "dos/owner_permissions.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

class HostDosTest : public ::testing::Test {
 protected:
  TempTree tree;
  HostDos& dos = tree.Dos();

  // Reads a whole file through the DOS layer; "" and a failure when it
  // cannot be opened.
  std::string ReadAll(std::string_view name) {
    uint16_t h = 0;
    int e = dos.Open(name, dosmode::Read, h);
    EXPECT_EQ(e, 0) << name;
    if (e) return {};
    std::string out;
    char buf[256];
    std::size_t n = 0;
    while (dos.Read(h, buf, sizeof buf, n) == 0 && n > 0) out.append(buf, n);
    EXPECT_EQ(dos.Close(h), 0);
    return out;
  }

  int WriteFile(std::string_view name, std::string_view text) {
    uint16_t h = 0;
    if (int e = dos.Create(name, 0, h)) return e;
    std::size_t n = 0;
    int e = dos.Write(h, text.data(), text.size(), n);
    EXPECT_EQ(dos.Close(h), 0);
    return e;
  }

  std::vector<std::string> Find(std::string_view pattern, uint8_t attr, int* error = nullptr) {
    std::vector<std::string> names;
    SearchRec rec;
    int e = dos.FindFirst(pattern, attr, rec);
    if (error) *error = e;
    if (e) return names;
    while (e == 0) {
      names.push_back(rec.name);
      e = dos.FindNext(rec);
    }
    EXPECT_EQ(e, doserr::NoMoreFiles);
    return names;
  }
};

TEST_F(HostDosTest, NamesResolveWithoutRegardToCaseAndNewNamesAreUpperCase) {
  tree.Write("tq/Data/users.txt", "hello");
  EXPECT_EQ(ReadAll("C:\\TQ\\DATA\\USERS.TXT"), "hello");
  EXPECT_EQ(ReadAll("c:/tq/data/Users.Txt"), "hello");
  EXPECT_EQ(ReadAll("TQ\\DATA\\USERS.TXT."), "hello");  // a trailing dot is no part of a name

  EXPECT_EQ(WriteFile("c:\\tq\\data\\new.txt", "x"), 0);
  EXPECT_EQ(dos.MakeDirectory("tq\\sub"), 0);
  EXPECT_EQ(tree.List("tq"), (std::vector<std::string>{"Data", "SUB"}));
  EXPECT_EQ(tree.List("tq/Data"), (std::vector<std::string>{"NEW.TXT", "users.txt"}));
  // Re-creating an existing file keeps its host name.
  EXPECT_EQ(WriteFile("TQ\\DATA\\USERS.TXT", "again"), 0);
  EXPECT_EQ(tree.Read("tq/Data/users.txt"), "again");
}

TEST_F(HostDosTest, RelativeNamesUseTheDrivesCurrentDirectory) {
  tree.Write("c/TQ/DATA/A.TXT", "on c");
  tree.Write("d/WORK/A.TXT", "on d");
  HostDos two;
  two.MapLocalDrive('C', tree.Path("c"));
  two.MapLocalDrive('D', tree.Path("d"));
  two.SetCurrentDriveLetter('C');
  ASSERT_EQ(two.ChangeDirectory("tq\\data"), 0);
  ASSERT_EQ(two.ChangeDirectory("D:\\work"), 0);  // D's directory; C stays current
  std::string dir;
  ASSERT_EQ(two.GetCurrentDirectory(0, dir), 0);
  EXPECT_EQ(dir, "TQ\\DATA");
  ASSERT_EQ(two.GetCurrentDirectory(4, dir), 0);
  EXPECT_EQ(dir, "WORK");
  EXPECT_EQ(two.HostPathOf("A.TXT"), tree.Path("c/TQ/DATA/A.TXT"));
  EXPECT_EQ(two.HostPathOf("D:A.TXT"), tree.Path("d/WORK/A.TXT"));
  EXPECT_EQ(two.HostPathOf("..\\DATA\\.\\A.TXT"), tree.Path("c/TQ/DATA/A.TXT"));
  EXPECT_EQ(two.ChangeDirectory("\\NOWHERE"), doserr::PathNotFound);
  EXPECT_EQ(two.ChangeDirectory("A.TXT"), doserr::PathNotFound);  // a file, not a directory
  EXPECT_EQ(two.GetCurrentDirectory(5, dir), doserr::InvalidDrive);  // E: is not there
  EXPECT_EQ(two.SetCurrentDrive(4), doserr::InvalidDrive);
  EXPECT_EQ(two.SetCurrentDrive(3), 0);
  EXPECT_EQ(two.CurrentDrive(), 3);
  EXPECT_EQ(two.HostPathOf("X:\\A.TXT"), "");
}

TEST_F(HostDosTest, NoNameReachesOutsideTheDrive) {
  tree.Write("secret.txt", "outside");
  tree.Write("c/inside.txt", "inside");
  tree.MakeDir("c/sub");
  tree.Symlink("../secret.txt", "c/out-file");
  tree.Symlink(tree.Root(), "c/out-dir");
  tree.Symlink("inside.txt", "c/in-link");
  tree.Symlink("missing.txt", "c/dangling");
  HostDos c;
  c.MapLocalDrive('C', tree.Path("c"));
  c.SetCurrentDriveLetter('C');
  uint16_t h;
  EXPECT_EQ(c.Open("..\\SECRET.TXT", 0, h), doserr::FileNotFound);  // ".." at the root stays there
  EXPECT_EQ(c.Open("SUB\\..\\..\\..\\SECRET.TXT", 0, h), doserr::FileNotFound);
  EXPECT_EQ(c.HostPathOf("\\..\\..\\INSIDE.TXT"), tree.Path("c/inside.txt"));
  EXPECT_EQ(c.Open("OUT-FILE", 0, h), doserr::AccessDenied);
  EXPECT_EQ(c.Open("OUT-DIR\\SECRET.TXT", 0, h), doserr::AccessDenied);
  EXPECT_EQ(c.Create("OUT-DIR\\NEW.TXT", 0, h), doserr::AccessDenied);
  EXPECT_EQ(c.Create("DANGLING", 0, h), doserr::AccessDenied);  // would create outside the tree
  EXPECT_FALSE(tree.Exists("c/missing.txt"));
  ASSERT_EQ(c.Open("IN-LINK", 0, h), 0);
  EXPECT_EQ(c.Close(h), 0);
  SearchRec rec;
  std::vector<std::string> seen;
  for (int e = c.FindFirst("C:\\*.*", 0x10, rec); e == 0; e = c.FindNext(rec)) seen.push_back(rec.name);
  EXPECT_EQ(seen, (std::vector<std::string>{"IN-LINK", "INSIDE.TXT", "SUB"}));
}

TEST_F(HostDosTest, LinksAreFollowedStepByStepWhileTheyStayInsideTheDrive) {
  tree.Write("secret.txt", "outside");
  tree.Write("c/DATA/A.TXT", "a");
  tree.Write("c/DATA/SUB/B.TXT", "b");
  tree.Symlink("../../DATA/A.TXT", "c/DATA/SUB/UP");         // ".." within the drive
  tree.Symlink(tree.Path("c/DATA"), "c/ABS");                 // an absolute link into it
  tree.Symlink(tree.Path("c/DATA/../../secret.txt"), "c/ABSOUT");
  tree.Symlink("SUB/../../../secret.txt", "c/DATA/DOTS");     // up past the root
  tree.Symlink("UP", "c/DATA/SUB/CHAIN");                     // a link to a link
  tree.Symlink("LOOP2", "c/LOOP1");
  tree.Symlink("LOOP1", "c/LOOP2");
  tree.Symlink("A.TXT/", "c/DATA/FILEDIR");                   // a file taken for a directory
  tree.Symlink(".", "c/DATA/SELF");
  HostDos c;
  c.MapLocalDrive('C', tree.Path("c"));
  c.SetCurrentDriveLetter('C');
  struct Case {
    const char* name;
    int error;
    const char* content;
  } cases[] = {
      {"DATA\\SUB\\UP", 0, "a"},
      {"ABS\\SUB\\B.TXT", 0, "b"},
      {"data\\sub\\chain", 0, "a"},
      {"DATA\\SELF\\SELF\\A.TXT", 0, "a"},
      {"ABSOUT", doserr::AccessDenied, nullptr},
      {"DATA\\DOTS", doserr::AccessDenied, nullptr},
      {"LOOP1", doserr::AccessDenied, nullptr},
      {"DATA\\FILEDIR", doserr::AccessDenied, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    uint16_t h = 0;
    ASSERT_EQ(c.Open(k.name, dosmode::Read, h), k.error);
    if (k.error) continue;
    char buf[16];
    std::size_t n = 0;
    ASSERT_EQ(c.Read(h, buf, sizeof buf, n), 0);
    EXPECT_EQ(std::string(buf, n), k.content);
    EXPECT_EQ(c.Close(h), 0);
  }
  // Through a link to a directory: searches, attributes and new files land
  // inside; renaming and deleting a link act on the link, not on its file.
  SearchRec rec;
  ASSERT_EQ(c.FindFirst("ABS\\*.TXT", 0, rec), 0);
  EXPECT_EQ(rec.name, "A.TXT");
  uint8_t attr = 0;
  ASSERT_EQ(c.SetAttributes("ABS\\A.TXT", dosattr::Hidden), 0);
  ASSERT_EQ(c.GetAttributes("DATA\\SUB\\UP", attr), 0);
  EXPECT_EQ(attr, dosattr::Hidden);
  uint16_t h = 0;
  ASSERT_EQ(c.Create("ABS\\NEW.TXT", 0, h), 0);
  EXPECT_EQ(c.Close(h), 0);
  EXPECT_TRUE(tree.Exists("c/DATA/NEW.TXT"));
  ASSERT_EQ(c.Delete("DATA\\SUB\\CHAIN"), 0);
  ASSERT_EQ(c.Rename("DATA\\SUB\\UP", "DATA\\SUB\\UP2"), 0);
  EXPECT_EQ(tree.List("c/DATA/SUB"), (std::vector<std::string>{"B.TXT", "UP2"}));
  EXPECT_EQ(tree.Read("c/DATA/A.TXT"), "a");
  EXPECT_EQ(tree.Read("secret.txt"), "outside");
}

TEST_F(HostDosTest, ReadOnlyFilesCannotBeWrittenEvenByRoot) {
  tree.Write("RO.TXT", "keep", 0444);
  uint16_t h;
  EXPECT_EQ(dos.Open("RO.TXT", dosmode::Write, h), doserr::AccessDenied);
  EXPECT_EQ(dos.Open("RO.TXT", dosmode::ReadWrite, h), doserr::AccessDenied);
  EXPECT_EQ(dos.Create("RO.TXT", 0, h), doserr::AccessDenied);
  EXPECT_EQ(dos.Delete("RO.TXT"), doserr::AccessDenied);
  EXPECT_EQ(ReadAll("RO.TXT"), "keep");
  uint8_t attr = 0;
  ASSERT_EQ(dos.GetAttributes("RO.TXT", attr), 0);
  EXPECT_EQ(attr, dosattr::ReadOnly | dosattr::Archive);

  // Clearing read-only gives the owner write access back; setting it takes
  // every write bit away.
  ASSERT_EQ(dos.SetAttributes("RO.TXT", dosattr::Archive), 0);
  EXPECT_EQ(tree.Mode("RO.TXT"), 0644u);
  ASSERT_EQ(dos.Open("RO.TXT", dosmode::ReadWrite, h), 0);
  EXPECT_EQ(dos.Close(h), 0);
  tree.Write("RW.TXT", "x", 0666);
  ASSERT_EQ(dos.SetAttributes("RW.TXT", dosattr::ReadOnly), 0);
  EXPECT_EQ(tree.Mode("RW.TXT"), 0444u);

  // Created read-only: the new handle still writes, later opens cannot.
  ASSERT_EQ(dos.Create("NEWRO.TXT", dosattr::ReadOnly, h), 0);
  std::size_t n;
  EXPECT_EQ(dos.Write(h, "ab", 2, n), 0);
  EXPECT_EQ(dos.Close(h), 0);
  EXPECT_EQ(tree.Read("NEWRO.TXT"), "ab");
  EXPECT_EQ(dos.Open("NEWRO.TXT", dosmode::ReadWrite, h), doserr::AccessDenied);
}

TEST_F(HostDosTest, AttributesBeyondReadOnlyAreKept) {
  tree.Write("F.DAT", "x");
  tree.MakeDir("DIR");
  uint8_t attr = 0;
  ASSERT_EQ(dos.SetAttributes("F.DAT", dosattr::Shareable), 0);
  ASSERT_EQ(dos.GetAttributes("F.DAT", attr), 0);
  EXPECT_EQ(attr, dosattr::Shareable);  // archive cleared too
  ASSERT_EQ(dos.GetAttributes("DIR", attr), 0);
  EXPECT_EQ(attr, dosattr::Directory);
  ASSERT_EQ(dos.GetAttributes("C:\\", attr), 0);
  EXPECT_EQ(attr, dosattr::Directory);
  EXPECT_EQ(dos.SetAttributes("DIR", dosattr::Directory), doserr::AccessDenied);
  EXPECT_EQ(dos.SetAttributes("F.DAT", dosattr::VolumeLabel), doserr::AccessDenied);
  EXPECT_EQ(dos.GetAttributes("NONE.DAT", attr), doserr::FileNotFound);
  EXPECT_EQ(dos.GetAttributes("NODIR\\NONE.DAT", attr), doserr::PathNotFound);
}

TEST_F(HostDosTest, TheOwnerSetsTheAttributesOfAnEntryItCannotRead) {
  tree.MakeDir("DIR");
  tree.Chmod("DIR", 0311);
  tree.Write("NONE.TXT", "x", 0);
  // The entries are unreadable indeed while the bits are in force.
  ASSERT_EQ(WithPermissionBitsInForce([&] {
              return ::open(tree.Path("DIR").c_str(), O_RDONLY | O_DIRECTORY) < 0 ? 0 : 1;
            }),
            0);
  struct Case {
    const char* name;
    uint8_t set;
    mode_t mode;    // the host mode afterwards
    uint8_t shown;  // what GetAttributes then gives
  } cases[] = {
      {"DIR", dosattr::Hidden, 0311, dosattr::Directory | dosattr::Hidden},
      {"DIR", dosattr::ReadOnly | dosattr::System, 0111,
       dosattr::Directory | dosattr::ReadOnly | dosattr::System},
      // Neither readable nor writable: clearing read-only gives the owner
      // write access.
      {"NONE.TXT", dosattr::Archive, 0200, dosattr::Archive},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithPermissionBitsInForce([&] { return dos.SetAttributes(c.name, c.set); }), 0)
        << c.name << " " << int(c.set);
    EXPECT_EQ(tree.Mode(c.name), c.mode) << c.name;
    // Read back with the read access that getting the kept bits needs.
    tree.Chmod(c.name, c.mode | 0400);
    uint8_t attr = 0;
    ASSERT_EQ(dos.GetAttributes(c.name, attr), 0);
    EXPECT_EQ(attr, c.shown) << c.name;
    tree.Chmod(c.name, c.mode);
  }
}

TEST_F(HostDosTest, OpenReportsDosErrors) {
  tree.Write("A.TXT", "x");
  tree.MakeDir("DIR");
  uint16_t h = 0;
  struct Case {
    const char* name;
    uint8_t mode;
    int error;
  } cases[] = {
      {"NONE.TXT", 0, doserr::FileNotFound},
      {"NODIR\\A.TXT", 0, doserr::PathNotFound},
      {"A.TXT\\B.TXT", 0, doserr::PathNotFound},
      {"DIR", 0, doserr::AccessDenied},
      {"A.TXT", 3, doserr::InvalidAccessCode},
      {"A.TXT", 0x08, doserr::InvalidAccessCode},
      {"A.TXT", 0x50, doserr::InvalidAccessCode},
      {"A*.TXT", 0, doserr::PathNotFound},
      {"A\"B.TXT", 0, doserr::PathNotFound},
      {"", 0, doserr::PathNotFound},
      {"Q:\\A.TXT", 0, doserr::PathNotFound},
      {"FS1\\SYS:A.TXT", 0, doserr::PathNotFound},  // no network here
  };
  for (const auto& c : cases) EXPECT_EQ(dos.Open(c.name, c.mode, h), c.error) << c.name;
  std::size_t n;
  char b;
  EXPECT_EQ(dos.Read(99, &b, 1, n), doserr::InvalidHandle);
  EXPECT_EQ(dos.Read(0, &b, 1, n), doserr::InvalidHandle);
  ASSERT_EQ(dos.Open("A.TXT", 0, h), 0);
  EXPECT_GE(h, HostDos::FirstFileHandle);
  EXPECT_EQ(dos.Close(h), 0);
  EXPECT_EQ(dos.Close(h), doserr::InvalidHandle);
}

TEST_F(HostDosTest, RenameMovesAFileOnTheSameDrive) {
  tree.Write("TQ/NEW.TMP", "new");
  tree.Write("TQ/old.dat", "old");
  tree.Write("TQ/RO.DAT", "ro", 0444);
  tree.Write("d/X.DAT", "x");
  tree.MakeDir("TQ/SUB");
  dos.MapLocalDrive('D', tree.Path("d"));
  ASSERT_EQ(dos.SetAttributes("TQ\\NEW.TMP", dosattr::Shareable), 0);

  // Into another directory, with an upper-case host name; the bits go with
  // the file.
  ASSERT_EQ(dos.Rename("tq\\new.tmp", "TQ\\SUB\\moved.dat"), 0);
  EXPECT_EQ(tree.List("TQ/SUB"), (std::vector<std::string>{"MOVED.DAT"}));
  EXPECT_EQ(tree.Read("TQ/SUB/MOVED.DAT"), "new");
  EXPECT_FALSE(tree.Exists("TQ/NEW.TMP"));
  uint8_t attr = 0;
  ASSERT_EQ(dos.GetAttributes("TQ\\SUB\\MOVED.DAT", attr), 0);
  EXPECT_EQ(attr, dosattr::Shareable);
  // A read-only file may be renamed, as DOS allows.
  ASSERT_EQ(dos.Rename("TQ\\RO.DAT", "TQ\\RO2.DAT"), 0);
  EXPECT_EQ(tree.Read("TQ/RO2.DAT"), "ro");

  uint16_t h = 0;
  ASSERT_EQ(dos.Open("TQ\\OLD.DAT", dosmode::Read, h), 0);
  struct Case {
    const char* from;
    const char* to;
    int error;
  } cases[] = {
      {"TQ\\SUB\\MOVED.DAT", "TQ\\OLD.DAT", doserr::AccessDenied},  // never over a file
      {"TQ\\SUB\\MOVED.DAT", "TQ\\SUB", doserr::AccessDenied},      // nor a directory
      {"TQ\\OLD.DAT", "TQ\\OTHER.DAT", doserr::AccessDenied},          // open in this process
      {"TQ\\SUB", "TQ\\SUB2", doserr::AccessDenied},                   // a directory
      {"TQ\\NONE.DAT", "TQ\\X.DAT", doserr::FileNotFound},
      {"NODIR\\A.DAT", "TQ\\X.DAT", doserr::PathNotFound},
      {"TQ\\SUB\\MOVED.DAT", "NODIR\\X.DAT", doserr::PathNotFound},
      {"TQ\\SUB\\MOVED.DAT", "TQ\\*.DAT", doserr::PathNotFound},
      {"TQ\\SUB\\MOVED.DAT", "D:\\MOVED.DAT", doserr::NotSameDevice},
      {"D:\\X.DAT", "C:\\X.DAT", doserr::NotSameDevice},
  };
  for (const auto& c : cases) EXPECT_EQ(dos.Rename(c.from, c.to), c.error) << c.from << " -> " << c.to;
  EXPECT_EQ(dos.Close(h), 0);
  EXPECT_EQ(tree.Read("TQ/old.dat"), "old");
  EXPECT_EQ(tree.Read("TQ/SUB/MOVED.DAT"), "new");
  EXPECT_EQ(tree.Read("d/X.DAT"), "x");
  EXPECT_TRUE(tree.IsDir("TQ/SUB"));
}

TEST_F(HostDosTest, CreateNewMakesOnlyWhereNoEntryIs) {
  tree.Write("TQ/OTHER.DAT", "other");
  tree.Symlink("OTHER.DAT", "TQ/LINK.DAT");
  tree.Symlink("NOWHERE.DAT", "TQ/DANGLING.DAT");
  tree.MakeDir("TQ/SUB");
  uint16_t h = 0;
  for (const char* taken : {"TQ\\OTHER.DAT", "TQ\\LINK.DAT", "TQ\\DANGLING.DAT", "TQ\\SUB"})
    EXPECT_EQ(dos.CreateNew(taken, 0, h), doserr::FileExists) << taken;
  EXPECT_EQ(tree.Read("TQ/OTHER.DAT"), "other");
  EXPECT_FALSE(tree.Exists("TQ/NOWHERE.DAT"));
  EXPECT_EQ(dos.CreateNew("NODIR\\X.DAT", 0, h), doserr::PathNotFound);
  ASSERT_EQ(dos.CreateNew("tq\\new.dat", dosattr::Hidden, h), 0);
  EXPECT_EQ(dos.Close(h), 0);
  uint8_t attr = 0;
  ASSERT_EQ(dos.GetAttributes("TQ\\NEW.DAT", attr), 0);
  EXPECT_EQ(attr, dosattr::Hidden | dosattr::Archive);
  EXPECT_EQ(dos.CreateNew("TQ\\NEW.DAT", 0, h), doserr::FileExists);
}

TEST_F(HostDosTest, ProbeNewFileTellsWhatTheNameHoldsAndChangesNothing) {
  tree.Write("TQ/OTHER.DAT", "other");
  tree.Write("TQ/PLAIN.DAT", "left");
  tree.Write("TQ/RO.DAT", "ro", 0444);
  tree.Symlink("OTHER.DAT", "TQ/LINK.DAT");
  ASSERT_EQ(link(tree.Path("TQ/OTHER.DAT").c_str(), tree.Path("TQ/HARD.DAT").c_str()), 0);
  tree.MakeDir("TQ/SUB");
  ASSERT_EQ(mkfifo(tree.Path("TQ/FIFO.DAT").c_str(), 0644), 0);
  tree.Write("TQ/BUSY.DAT", "busy");
  const std::vector<std::string> before = tree.List("TQ");
  struct Case {
    const char* name;
    int want;
  } cases[] = {
      {"TQ\\FREE.DAT", 0},
      {"TQ\\PLAIN.DAT", doserr::FileExists},
      {"TQ\\LINK.DAT", doserr::AccessDenied},
      {"TQ\\HARD.DAT", doserr::AccessDenied},
      {"TQ\\SUB", doserr::AccessDenied},
      {"TQ\\FIFO.DAT", doserr::AccessDenied},
      {"TQ\\RO.DAT", doserr::AccessDenied},
      {"TQ\\BUSY.DAT", doserr::SharingViolation},
      {"NODIR\\X.DAT", doserr::PathNotFound},
  };
  // A lock held by another process marks a file being written.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HostDos other;
    other.MapLocalDrive('C', tree.Root());
    other.SetCurrentDriveLetter('C');
    uint16_t h = 0;
    char c;
    if (other.Open("TQ\\BUSY.DAT", dosmode::ReadWrite, h) != 0 || other.LockRegion(h, 100, 1) != 0) _exit(1);
    (void)!write(ready[1], "r", 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  for (const Case& k : cases) EXPECT_EQ(dos.ProbeNewFile(k.name), k.want) << k.name;
  ASSERT_EQ(write(done[1], "d", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(dos.ProbeNewFile("TQ\\BUSY.DAT"), doserr::FileExists);
  // Open in this process: in use as well.
  uint16_t h = 0;
  ASSERT_EQ(dos.Open("TQ\\PLAIN.DAT", dosmode::Read, h), 0);
  EXPECT_EQ(dos.ProbeNewFile("TQ\\PLAIN.DAT"), doserr::SharingViolation);
  EXPECT_EQ(dos.Close(h), 0);
  EXPECT_EQ(tree.List("TQ"), before);
  EXPECT_EQ(tree.Read("TQ/OTHER.DAT"), "other");
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(HostDosTest, ReplaceWithSwapsTheNewFileInUnderTheOldName) {
  tree.Write("TQ/LIST.DAT", "old", 0640);
  tree.Write("TQ/RO.DAT", "ro", 0444);
  tree.Write("TQ/OPEN.DAT", "open");
  tree.Write("d/X.DAT", "x");
  dos.MapLocalDrive('D', tree.Path("d"));
  ASSERT_EQ(dos.SetAttributes("TQ\\LIST.DAT", dosattr::Shareable | dosattr::System), 0);
  uint16_t h = 0, open = 0, truncated = 0;
  ASSERT_EQ(dos.CreateNew("TQ\\LIST.NEW", 0, h), 0);
  std::size_t put = 0;
  ASSERT_EQ(dos.Write(h, "new", 3, put), 0);
  ASSERT_EQ(dos.Open("TQ\\OPEN.DAT", dosmode::Read, open), 0);
  ASSERT_EQ(dos.Create("TQ\\OLD.DAT", 0, truncated), 0);
  ASSERT_EQ(dos.Close(truncated), 0);
  ASSERT_EQ(dos.Create("TQ\\OLD.DAT", 0, truncated), 0);  // truncated, not made by this handle
  struct Case {
    uint16_t handle;
    const char* target;
    int error;
  } cases[] = {
      {h, "TQ\\RO.DAT", doserr::AccessDenied},
      {h, "TQ\\OPEN.DAT", doserr::AccessDenied},
      {h, "TQ", doserr::AccessDenied},
      {h, "D:\\X.DAT", doserr::NotSameDevice},
      {h, "NODIR\\X.DAT", doserr::PathNotFound},
      {truncated, "TQ\\LIST.DAT", doserr::InvalidHandle},
      {99, "TQ\\LIST.DAT", doserr::InvalidHandle},
  };
  for (const auto& c : cases) EXPECT_EQ(dos.ReplaceWith(c.handle, c.target), c.error) << c.target;
  EXPECT_EQ(tree.Read("TQ/RO.DAT"), "ro");
  EXPECT_EQ(tree.Read("TQ/OPEN.DAT"), "open");
  EXPECT_EQ(tree.Read("TQ/LIST.DAT"), "old");
  EXPECT_EQ(dos.Close(open), 0);
  EXPECT_EQ(dos.Close(truncated), 0);

  ASSERT_EQ(dos.ReplaceWith(h, "tq\\list.dat"), 0);
  EXPECT_EQ(dos.Close(h), doserr::InvalidHandle);  // closed by the swap
  EXPECT_EQ(tree.Read("TQ/LIST.DAT"), "new");
  EXPECT_FALSE(tree.Exists("TQ/LIST.NEW"));
  EXPECT_EQ(tree.Mode("TQ/LIST.DAT"), 0640u);
  uint8_t attr = 0;
  ASSERT_EQ(dos.GetAttributes("TQ\\LIST.DAT", attr), 0);
  EXPECT_EQ(attr, dosattr::Shareable | dosattr::System);
  // Where there is no target, the new file takes the name with its own bits.
  ASSERT_EQ(dos.CreateNew("TQ\\B.NEW", dosattr::Hidden, h), 0);
  ASSERT_EQ(dos.ReplaceWith(h, "TQ\\B.DAT"), 0);
  ASSERT_EQ(dos.GetAttributes("TQ\\B.DAT", attr), 0);
  EXPECT_EQ(attr, dosattr::Hidden | dosattr::Archive);
  // A target that is a link is replaced itself, never what it leads to.
  tree.Write("TQ/AIM.DAT", "aim");
  tree.Symlink("AIM.DAT", "TQ/VIA.DAT");
  ASSERT_EQ(dos.CreateNew("TQ\\VIA.NEW", 0, h), 0);
  ASSERT_EQ(dos.ReplaceWith(h, "TQ\\VIA.DAT"), 0);
  EXPECT_EQ(tree.Read("TQ/AIM.DAT"), "aim");
  struct stat st;
  ASSERT_EQ(lstat(tree.Path("TQ/VIA.DAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(HostDosTest, FilesDosCannotAddressAreRefused) {
  // Sparse: no real 4 GiB are written.
  tree.Write("TQ/BIG.DAT", "");
  tree.Write("TQ/EDGE.DAT", "");
  ASSERT_EQ(truncate(tree.Path("TQ/BIG.DAT").c_str(), 0x100000000LL), 0);
  ASSERT_EQ(truncate(tree.Path("TQ/EDGE.DAT").c_str(), 0xFFFFFFF0LL), 0);
  uint16_t h = 0;
  EXPECT_EQ(dos.Open("TQ\\BIG.DAT", dosmode::Read, h), doserr::AccessDenied);
  ASSERT_EQ(dos.Open("TQ\\EDGE.DAT", dosmode::ReadWrite, h), 0);
  uint32_t pos = 0;
  ASSERT_EQ(dos.Seek(h, 0, 2, pos), 0);
  EXPECT_EQ(pos, 0xFFFFFFF0u);
  const std::string bytes(32, 'x');
  std::size_t done = 99;
  // A write past 4 GiB - 1 is refused whole; one up to it goes.
  EXPECT_EQ(dos.Write(h, bytes.data(), 16, done), doserr::WriteFault);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(dos.Write(h, bytes.data(), 15, done), 0);
  EXPECT_EQ(done, 15u);
  struct stat st;
  ASSERT_EQ(stat(tree.Path("TQ/EDGE.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0xFFFFFFFFLL);
  // The file grown past the limit from outside: reads stop at it.
  ASSERT_EQ(truncate(tree.Path("TQ/EDGE.DAT").c_str(), 0x100000100LL), 0);
  ASSERT_EQ(dos.Seek(h, 0xFFFFFFF8LL, 0, pos), 0);
  std::string buf(64, '\0');
  ASSERT_EQ(dos.Read(h, buf.data(), buf.size(), done), 0);
  EXPECT_EQ(done, 7u);
  ASSERT_EQ(dos.Read(h, buf.data(), buf.size(), done), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(dos.Seek(h, 0, 2, pos), doserr::SeekError);
  EXPECT_EQ(dos.Seek(h, 1, 1, pos), doserr::SeekError);
  EXPECT_EQ(dos.Close(h), 0);
}

TEST_F(HostDosTest, CommitKeepsTheDataAndTheStampSet) {
  uint16_t h = 0;
  ASSERT_EQ(dos.Create("C.DAT", 0, h), 0);
  std::size_t n = 0;
  ASSERT_EQ(dos.Write(h, "abc", 3, n), 0);
  const uint32_t stamp = DosStampFromTime(1700000000);
  ASSERT_EQ(dos.SetFileTime(h, stamp), 0);
  ASSERT_EQ(dos.Write(h, "d", 1, n), 0);  // a write after the stamp changes the host time
  ASSERT_EQ(dos.Commit(h), 0);
  EXPECT_EQ(tree.Read("C.DAT"), "abcd");
  SearchRec rec;
  ASSERT_EQ(dos.FindFirst("C.DAT", 0, rec), 0);
  EXPECT_EQ(rec.time, stamp);
  EXPECT_EQ(dos.Close(h), 0);
  EXPECT_EQ(dos.Commit(h), doserr::InvalidHandle);
}

TEST_F(HostDosTest, HandlesRunOut) {
  tree.Write("A.TXT", "x");
  std::vector<uint16_t> open;
  uint16_t h;
  for (int i = HostDos::FirstFileHandle; i < HostDos::HandleCount; ++i) {
    ASSERT_EQ(dos.Open("A.TXT", 0, h), 0);
    open.push_back(h);
  }
  EXPECT_EQ(dos.Open("A.TXT", 0, h), doserr::TooManyOpenFiles);
  EXPECT_EQ(dos.Create("B.TXT", 0, h), doserr::TooManyOpenFiles);
  EXPECT_FALSE(tree.Exists("B.TXT"));
  EXPECT_EQ(dos.Close(open.back()), 0);
  EXPECT_EQ(dos.Open("A.TXT", 0, h), 0);
  EXPECT_EQ(h, open.back());
}

TEST_F(HostDosTest, SharingModesBetweenHandles) {
  tree.Write("F.DAT", "data");
  tree.Write("RO.DAT", "data", 0444);
  using namespace dosmode;
  constexpr int SharingViolation = doserr::SharingViolation;
  struct Case {
    const char* file;
    uint8_t first, second;
    int error;
  } cases[] = {
      {"F.DAT", ReadWrite, ReadWrite, 0},                              // compatibility with itself
      {"F.DAT", DenyNone | ReadWrite, DenyNone | Read, 0},
      {"F.DAT", DenyNone | ReadWrite, DenyNone | ReadWrite, 0},
      {"F.DAT", DenyWrite | Read, DenyWrite | Read, 0},
      {"F.DAT", DenyWrite | Read, DenyNone | ReadWrite, SharingViolation},
      {"F.DAT", DenyNone | ReadWrite, DenyWrite | Read, SharingViolation},
      {"F.DAT", DenyRead | Write, DenyNone | Read, SharingViolation},
      {"F.DAT", DenyRead | Write, DenyNone | Write, 0},
      {"F.DAT", DenyAll | Read, DenyNone | Read, SharingViolation},
      {"F.DAT", ReadWrite, DenyNone | ReadWrite, SharingViolation},     // compatibility vs sharing
      {"F.DAT", DenyNone | Read, Read, SharingViolation},
      {"RO.DAT", Read, DenyWrite | Read, 0},                            // read-only: counts as deny-write
      {"RO.DAT", Read, DenyNone | Read, 0},
      {"RO.DAT", Read, DenyAll | Read, SharingViolation},
  };
  for (const auto& c : cases) {
    uint16_t a, b;
    ASSERT_EQ(dos.Open(c.file, c.first, a), 0);
    int e = dos.Open(c.file, c.second, b);
    EXPECT_EQ(e, c.error) << c.file << " " << int(c.first) << " then " << int(c.second);
    if (e == 0) {
      EXPECT_EQ(dos.Close(b), 0);
    }
    // Re-creating counts as a compatibility-mode open for read/write.
    uint16_t created;
    if (std::string(c.file) == "F.DAT" && (c.first & 0x70)) {
      EXPECT_EQ(dos.Create(c.file, 0, created), SharingViolation);
    }
    EXPECT_EQ(dos.Close(a), 0);
  }
  // Deleting a file still open is refused; closed, it goes.
  uint16_t h;
  ASSERT_EQ(dos.Open("F.DAT", 0, h), 0);
  EXPECT_EQ(dos.Delete("F.DAT"), doserr::AccessDenied);
  EXPECT_EQ(dos.Close(h), 0);
  EXPECT_EQ(dos.Delete("F.DAT"), 0);
  EXPECT_FALSE(tree.Exists("F.DAT"));
  EXPECT_EQ(dos.Delete("F.DAT"), doserr::FileNotFound);
}

TEST_F(HostDosTest, ReadWriteSeekAndTruncate) {
  uint16_t h;
  ASSERT_EQ(dos.Create("F.DAT", 0, h), 0);
  std::size_t n;
  ASSERT_EQ(dos.Write(h, "0123456789", 10, n), 0);
  EXPECT_EQ(n, 10u);
  uint32_t pos = 0;
  ASSERT_EQ(dos.Seek(h, 0, 2, pos), 0);
  EXPECT_EQ(pos, 10u);
  EXPECT_EQ(dos.Seek(h, -11, 2, pos), doserr::SeekError);
  EXPECT_EQ(dos.Seek(h, 0, 3, pos), doserr::InvalidFunction);
  ASSERT_EQ(dos.Seek(h, 0, 1, pos), 0);
  EXPECT_EQ(pos, 10u);  // a failed seek leaves the position alone
  ASSERT_EQ(dos.Seek(h, 4, 0, pos), 0);
  char buf[16];
  ASSERT_EQ(dos.Read(h, buf, 16, n), 0);
  EXPECT_EQ(std::string(buf, n), "456789");
  ASSERT_EQ(dos.Seek(h, -4, 1, pos), 0);
  EXPECT_EQ(pos, 6u);
  ASSERT_EQ(dos.Write(h, buf, 0, n), 0);  // a write of nothing cuts the file here
  EXPECT_EQ(dos.Close(h), 0);
  EXPECT_EQ(tree.Read("F.DAT"), "012345");

  ASSERT_EQ(dos.Open("F.DAT", dosmode::Read, h), 0);
  EXPECT_EQ(dos.Write(h, "x", 1, n), doserr::AccessDenied);
  EXPECT_EQ(dos.Close(h), 0);
  ASSERT_EQ(dos.Open("F.DAT", dosmode::Write, h), 0);
  EXPECT_EQ(dos.Read(h, buf, 1, n), doserr::AccessDenied);
  EXPECT_EQ(dos.Close(h), 0);
}

TEST_F(HostDosTest, LocksBetweenHandlesOfThisProcess) {
  tree.Write("MHS.LCK", "");
  uint16_t a, b;
  ASSERT_EQ(dos.Open("MHS.LCK", 0x42, a), 0);
  ASSERT_EQ(dos.Open("MHS.LCK", 0x42, b), 0);
  EXPECT_EQ(dos.LockRegion(a, 0, 1), 0);
  EXPECT_EQ(dos.LockRegion(b, 0, 1), doserr::LockViolation);
  EXPECT_EQ(dos.LockRegion(a, 0, 2), doserr::LockViolation);  // overlaps its own lock
  EXPECT_EQ(dos.LockRegion(b, 1, 1), 0);
  EXPECT_EQ(dos.LockRegion(b, 5, 0), doserr::InvalidFunction);
  EXPECT_EQ(dos.UnlockRegion(a, 0, 2), doserr::LockViolation);  // not the region locked
  EXPECT_EQ(dos.UnlockRegion(b, 0, 1), doserr::LockViolation);  // locked through a, not b
  std::size_t n;
  char c = 'x';
  EXPECT_EQ(dos.Write(b, &c, 1, n), doserr::LockViolation);  // a's byte 0
  EXPECT_EQ(dos.Write(a, &c, 1, n), 0);
  EXPECT_EQ(dos.UnlockRegion(a, 0, 1), 0);
  EXPECT_EQ(dos.UnlockRegion(a, 0, 1), doserr::LockViolation);
  EXPECT_EQ(dos.LockRegion(b, 0, 1), 0);
  EXPECT_EQ(dos.Close(b), 0);  // closing releases b's locks
  EXPECT_EQ(dos.LockRegion(a, 0, 2), 0);
  EXPECT_EQ(dos.Close(a), 0);
}

TEST_F(HostDosTest, LocksHoldBetweenProcesses) {
  tree.Write("MHS.LCK", "");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HostDos other;
    other.MapLocalDrive('C', tree.Root());
    uint16_t h;
    char ok = (other.Open("C:\\MHS.LCK", 0x42, h) == 0 && other.LockRegion(h, 0, 1) == 0) ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    char wait;
    (void)!read(done[0], &wait, 1);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  uint16_t h;
  ASSERT_EQ(dos.Open("MHS.LCK", 0x42, h), 0);
  EXPECT_EQ(dos.LockRegion(h, 0, 1), doserr::LockViolation);
  EXPECT_EQ(dos.LockRegion(h, 1, 1), 0);
  EXPECT_EQ(dos.UnlockRegion(h, 1, 1), 0);
  char go = 'g';
  ASSERT_EQ(write(done[1], &go, 1), 1);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_EQ(dos.LockRegion(h, 0, 1), 0);  // the other process ended, its lock went with it
  EXPECT_EQ(dos.Close(h), 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(HostDosTest, FindFirstAndNext) {
  tree.Write("a.txt", "12345");
  tree.Write("B.TXT", "");
  tree.Write("readme", "");
  tree.Write("data.tab", "");
  tree.Write("HIDE.TXT", "");
  tree.MakeDir("sub");
  tree.MakeDir("SUB2");
  tree.Write("sub/inner.txt", "");
  ASSERT_EQ(dos.SetAttributes("HIDE.TXT", dosattr::Hidden), 0);
  ASSERT_EQ(dos.SetAttributes("SUB2", dosattr::System), 0);
  using V = std::vector<std::string>;
  struct Case {
    const char* pattern;
    uint8_t attr;
    V names;
  } cases[] = {
      {"*.*", 0, V{"A.TXT", "B.TXT", "DATA.TAB", "README"}},
      {"*", 0, V{"README"}},
      {"*.TXT", 0, V{"A.TXT", "B.TXT"}},
      {"?.TXT", 0, V{"A.TXT", "B.TXT"}},
      {"??.TXT", 0, V{"A.TXT", "B.TXT"}},  // "?" also matches nothing at the end
      {"D???.*", 0, V{"DATA.TAB"}},
      {"D*X.TAB", 0, V{"DATA.TAB"}},        // what follows "*" is passed over
      {"*.T?", 0, V{}},
      {"*.", 0, V{"README"}},
      {"*.*", dosattr::Directory, V{"A.TXT", "B.TXT", "DATA.TAB", "README", "SUB"}},
      {"*.*", dosattr::Hidden, V{"A.TXT", "B.TXT", "DATA.TAB", "HIDE.TXT", "README"}},
      {"*.*", dosattr::Directory | dosattr::System,
       V{"A.TXT", "B.TXT", "DATA.TAB", "README", "SUB", "SUB2"}},
      {"sub", 0x12, V{"SUB"}},
      {"sub", 0, V{}},
      {"SUB\\*.*", 0, V{"INNER.TXT"}},
      {"C:\\SUB\\..\\A.TXT", 0, V{"A.TXT"}},
      {"*.*", dosattr::VolumeLabel, V{}},
  };
  for (const auto& c : cases) {
    int e = -1;
    EXPECT_EQ(Find(c.pattern, c.attr, &e), c.names) << c.pattern << " " << int(c.attr);
    EXPECT_EQ(e, c.names.empty() ? doserr::NoMoreFiles : 0) << c.pattern;
  }
  int e = 0;
  Find("NODIR\\*.*", 0, &e);
  EXPECT_EQ(e, doserr::PathNotFound);

  SearchRec rec;
  ASSERT_EQ(dos.FindFirst("a.*", 0, rec), 0);
  EXPECT_EQ(rec.size, 5u);
  EXPECT_EQ(rec.attr, dosattr::Archive);
  EXPECT_EQ(dos.FindNext(rec), doserr::NoMoreFiles);
  EXPECT_EQ(dos.FindNext(rec), doserr::NoMoreFiles);
  ASSERT_EQ(dos.FindFirst("SUB", dosattr::Directory, rec), 0);
  EXPECT_EQ(rec.attr, dosattr::Directory);
}

TEST(DosWildcard, Matches) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},  {"*.*", "A.B", true},    {"*", "A.B", false},
      {"A?C", "ABC", true},     {"A?C", "AC", false},    {"ABC?", "ABC", true},
      {"*.TQS", "tr.tqs", true}, {"TR.TQS", "TR.TQ", false}, {"*.T*", "X.TAB", true},
      {"ABC", "ABCD", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DosWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(HostDosTest, TimeStamps) {
  // 14 March 2021, 13:45:58 local time.
  uint32_t stamp = ((41u << 9 | 3u << 5 | 14u) << 16) | (13u << 11 | 45u << 5 | 29u);
  std::time_t t = TimeFromDosStamp(stamp);
  struct tm tm {};
  localtime_r(&t, &tm);
  EXPECT_EQ(tm.tm_year, 121);
  EXPECT_EQ(tm.tm_mon, 2);
  EXPECT_EQ(tm.tm_mday, 14);
  EXPECT_EQ(tm.tm_hour, 13);
  EXPECT_EQ(tm.tm_min, 45);
  EXPECT_EQ(tm.tm_sec, 58);
  EXPECT_EQ(DosStampFromTime(t), stamp);
  EXPECT_EQ(DosStampFromTime(t + 1), stamp);  // two-second steps
  EXPECT_EQ(DosStampFromTime(0), 0x00210000u);  // before 1980: 1 January 1980

  // Set on a handle, the stamp survives later writes and reaches the host.
  uint16_t h;
  ASSERT_EQ(dos.Create("F.DAT", 0, h), 0);
  ASSERT_EQ(dos.SetFileTime(h, stamp), 0);
  std::size_t n;
  ASSERT_EQ(dos.Write(h, "abc", 3, n), 0);
  uint32_t got = 0;
  ASSERT_EQ(dos.GetFileTime(h, got), 0);
  EXPECT_EQ(got, stamp);
  EXPECT_EQ(dos.Close(h), 0);
  struct stat st;
  ASSERT_EQ(stat(tree.Path("F.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, t);
  SearchRec rec;
  ASSERT_EQ(dos.FindFirst("F.DAT", 0, rec), 0);
  EXPECT_EQ(rec.time, stamp);

  tree.Write("OLD.DAT", "x");
  tree.SetMTime("OLD.DAT", t);
  ASSERT_EQ(dos.Open("OLD.DAT", 0, h), 0);
  ASSERT_EQ(dos.GetFileTime(h, got), 0);
  EXPECT_EQ(got, stamp);
  uint16_t dx = 0xFFFF;
  ASSERT_EQ(dos.IsHandleRemote(h, dx), 0);
  EXPECT_EQ(dx & 0x8000, 0);
  EXPECT_EQ(dos.Close(h), 0);
}

TEST_F(HostDosTest, ExecRunsAChildWithoutAShell) {
  tree.Write("BIN/RC.EXE", "#!/bin/sh\nexit \"$1\"\n", 0755);
  tree.Write("BIN/SIG.EXE", "#!/bin/sh\nkill -\"$1\" $$\n", 0755);
  tree.Write("BIN/ARGS.EXE",
             "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > ARGS.OUT\n"
             "printf '%s|%s|%s' \"$MV\" \"$NWSIM_WORKSTATION\" \"$HOME\" > ENV.OUT\n",
             0755);
  tree.Write("BIN/NOEXEC.EXE", "#!/bin/sh\nexit 0\n", 0644);
  tree.MakeDir("WORK");
  dos.SetEnvironment({{"MV", "FS1\\SYS:MHS"}});
  uint16_t rc = 0xFFFF;
  ASSERT_EQ(dos.Exec("C:\\BIN\\RC.EXE", "7", rc), 0);
  EXPECT_EQ(rc, 7);
  ASSERT_EQ(dos.Exec("bin\\rc.exe", "0", rc), 0);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(dos.Exec("BIN\\SIG.EXE", "INT", rc), 0);
  EXPECT_EQ(rc, 0x100);  // ended by Ctrl-C
  ASSERT_EQ(dos.Exec("BIN\\SIG.EXE", "TERM", rc), 0);
  EXPECT_EQ(rc, 0x200);

  // The child runs in the current directory, with the DOS environment and
  // nothing of the host's (without a child-run hook, not even the host's
  // NWSIM_WORKSTATION: that is the simulated network's to hand on).
  const char* oldWs = getenv("NWSIM_WORKSTATION");
  std::string savedWs = oldWs ? oldWs : "";
  setenv("NWSIM_WORKSTATION", "/x/ws.toml", 1);
  ASSERT_EQ(dos.ChangeDirectory("WORK"), 0);
  int e = dos.Exec("\\BIN\\ARGS.EXE", " -X01 -UANN  -S;rm$(x) `y` -V ", rc);
  if (oldWs) setenv("NWSIM_WORKSTATION", savedWs.c_str(), 1); else unsetenv("NWSIM_WORKSTATION");
  ASSERT_EQ(e, 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(tree.Read("WORK/ARGS.OUT"), "[-X01]\n[-UANN]\n[-S;rm$(x)]\n[`y`]\n[-V]\n");
  EXPECT_EQ(tree.Read("WORK/ENV.OUT"), "FS1\\SYS:MHS||");

  EXPECT_EQ(dos.Exec("\\BIN\\NONE.EXE", "", rc), doserr::FileNotFound);
  EXPECT_EQ(dos.Exec("\\NODIR\\NONE.EXE", "", rc), doserr::PathNotFound);
  EXPECT_EQ(dos.Exec("\\BIN\\NOEXEC.EXE", "", rc), doserr::AccessDenied);
  EXPECT_EQ(dos.Exec("\\BIN", "", rc), doserr::AccessDenied);
}

// A hook that adds a variable and a descriptor and records what it saw.
class RecordingHook : public ChildRunHook {
 public:
  int prepareError = 0;
  int descriptor = -1;
  std::vector<std::string> seen;
  int Prepare(ChildStart& start) override {
    seen.push_back("prepare " + start.program);
    if (prepareError) return prepareError;
    start.SetEnv("mv", "FROM THE HOOK");  // replaces MV
    start.SetEnv("EXTRA", "1");
    if (descriptor >= 0) start.descriptors.emplace_back(descriptor, 3);
    return 0;
  }
  std::string Finish(const ChildStart& start, int status) override {
    seen.push_back("finish " + start.program + " " +
                   (status == -1 ? std::string("-1") : std::to_string(WEXITSTATUS(status))));
    return "[hook done]\n";
  }
};

TEST_F(HostDosTest, ExecHandsTheChildsOutputToTheSinkAndRunsTheHookAround) {
  tree.Write("OUT.EXE",
             "#!/bin/sh\necho \"out $MV $EXTRA\"\necho err >&2\n"
             "if read line; then echo \"stdin: $line\"; else echo 'stdin: none'; fi\n"
             "if [ -n \"$EXTRA\" ]; then echo fd3 >&3; fi\nexit 3\n",  // descriptor 3: the hook's only
             0755);
  tree.Write("BAD.EXE", "not a program", 0755);
  tree.Write("FD3.TXT", "");
  dos.SetEnvironment({{"MV", "DOS VALUE"}, {"PATH", "/usr/bin:/bin"}});
  std::string shown;
  dos.SetChildOutput([&shown](std::string_view bytes) { shown += bytes; });
  RecordingHook hook;
  uint16_t fd3 = 0;
  ASSERT_EQ(dos.Open("FD3.TXT", dosmode::Write, fd3), 0);
  hook.descriptor = ::open(dos.HostPathOf("FD3.TXT").c_str(), O_WRONLY);
  ASSERT_GE(hook.descriptor, 0);
  EXPECT_EQ(dos.Close(fd3), 0);
  dos.SetChildRunHook(&hook);

  uint16_t rc = 0;
  ASSERT_EQ(dos.Exec("OUT.EXE", "", rc), 0);
  EXPECT_EQ(rc, 3);
  EXPECT_EQ(shown, "out FROM THE HOOK 1\nerr\nstdin: none\n[hook done]\n");
  EXPECT_EQ(tree.Read("FD3.TXT"), "fd3\n");
  // A Prepare that refuses stops the start; a start that fails still ends
  // with Finish.
  hook.prepareError = doserr::AccessDenied;
  EXPECT_EQ(dos.Exec("OUT.EXE", "", rc), doserr::AccessDenied);
  hook.prepareError = 0;
  EXPECT_NE(dos.Exec("BAD.EXE", "", rc), 0);
  EXPECT_EQ(hook.seen, (std::vector<std::string>{"prepare OUT.EXE", "finish OUT.EXE 3",
                                                 "prepare OUT.EXE", "prepare BAD.EXE",
                                                 "finish BAD.EXE -1"}));
  ::close(hook.descriptor);

  // Without a hook the child's output still comes; without a sink it is
  // dropped.
  dos.SetChildRunHook(nullptr);
  shown.clear();
  ASSERT_EQ(dos.Exec("OUT.EXE", "", rc), 0);
  EXPECT_EQ(shown, "out DOS VALUE \nerr\nstdin: none\n");
  dos.SetChildOutput(nullptr);
  ASSERT_EQ(dos.Exec("OUT.EXE", "", rc), 0);
  EXPECT_EQ(rc, 3);
}

// A hook that swaps the program and the working directory for links out
// of the drive once the names have been looked up.
class SwappingHook : public ChildRunHook {
 public:
  explicit SwappingHook(TempTree& tree) : tree_(tree) {}
  int Prepare(ChildStart&) override {
    for (const char* name : {"RUN.EXE", "WORK"}) {
      EXPECT_EQ(::rename(tree_.Path(std::string("c/") + name).c_str(),
                         tree_.Path(std::string("c/") + name + ".OLD").c_str()), 0);
      tree_.Symlink(tree_.Path(std::string("out/") + name), std::string("c/") + name);
    }
    return 0;
  }
  std::string Finish(const ChildStart&, int) override { return {}; }

 private:
  TempTree& tree_;
};

TEST_F(HostDosTest, ExecStartsTheProgramItCheckedWhereItChecked) {
  tree.Write("c/RUN.EXE", "#!/bin/sh\necho inside > WHERE.OUT\n", 0755);
  tree.MakeDir("c/WORK");
  tree.Write("out/RUN.EXE", "#!/bin/sh\necho outside > WHERE.OUT\n", 0755);
  tree.MakeDir("out/WORK");
  HostDos c;
  c.MapLocalDrive('C', tree.Path("c"));
  c.SetCurrentDriveLetter('C');
  ASSERT_EQ(c.ChangeDirectory("WORK"), 0);
  SwappingHook hook(tree);
  c.SetChildRunHook(&hook);
  uint16_t rc = 9;
  ASSERT_EQ(c.Exec("\\RUN.EXE", "", rc), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(tree.List("out/WORK"), std::vector<std::string>{});
  ASSERT_TRUE(tree.Exists("c/WORK.OLD/WHERE.OUT"));
  EXPECT_EQ(tree.Read("c/WORK.OLD/WHERE.OUT"), "inside\n");
}

TEST_F(HostDosTest, ExecDoesNotWaitForAGrandchildThatKeepsTheOutputOpen) {
  tree.Write("BG.EXE", "#!/bin/sh\necho started\nsleep 5 &\necho $! >BG.PID\nexit 0\n", 0755);
  dos.SetEnvironment({{"PATH", "/usr/bin:/bin"}});
  std::string shown;
  dos.SetChildOutput([&shown](std::string_view bytes) { shown += bytes; });
  auto began = std::chrono::steady_clock::now();
  uint16_t rc = 9;
  ASSERT_EQ(dos.Exec("BG.EXE", "", rc), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(shown, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
  // The grandchild is not left behind for the rest of the suite.
  const std::string pid = tree.Exists("BG.PID") ? tree.Read("BG.PID") : "";
  ASSERT_FALSE(pid.empty());
  ::kill(std::stoi(pid), SIGTERM);
}

std::atomic<int> g_signals{0};

// Waits (up to 10 s) until the condition holds; whether it does.
bool Eventually(const std::function<bool()>& holds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The number of the system call a thread of this process is blocked in;
// -1 while it runs.
long SystemCallOf(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return f >> number ? number : -1;
}

TEST_F(HostDosTest, ExecWaitsForTheChildWhileSignalsArrive) {
  // The child ends only when told, once the signal has been handled; its
  // last output comes after that. The second closes its output first, so
  // that the signal finds Exec waiting for its end rather than its output.
  const std::string wait = ": >STARTED\nwhile [ ! -e GO ]; do sleep 0.01; done\n";
  const struct {
    const char* how;
    std::string script, shown;
    std::vector<long> calls;
  } cases[] = {
      {"while its output is read", "#!/bin/sh\n" + wait + "echo done\nexit 4\n", "done\n",
#ifdef SYS_poll
       {SYS_poll, SYS_ppoll}},
#else
       {SYS_ppoll}},
#endif
      // The end is waited for in steps, so that a stop request is seen.
      {"while its end is waited for", "#!/bin/sh\nexec >/dev/null 2>&1\n" + wait + "exit 4\n", "",
#ifdef SYS_poll
       {SYS_wait4, SYS_poll, SYS_ppoll}},
#else
       {SYS_wait4, SYS_ppoll}},
#endif
  };
  dos.SetEnvironment({{"PATH", "/usr/bin:/bin"}});
  std::string shown;
  dos.SetChildOutput([&shown](std::string_view bytes) { shown += bytes; });
  struct sigaction sa {}, old {};
  sa.sa_handler = [](int) { ++g_signals; };  // no SA_RESTART: the wait is interrupted
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  const pthread_t self = pthread_self();
  const pid_t tid = gettid();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ::unlink(tree.Path("STARTED").c_str());
    ::unlink(tree.Path("GO").c_str());
    tree.Write("SLOW.EXE", c.script, 0755);
    g_signals = 0;
    shown.clear();
    std::atomic<bool> waiting{false}, handled{false};
    std::thread poke([&] {
      waiting = Eventually([&] {
        const long call = SystemCallOf(tid);
        return tree.Exists("STARTED") && std::find(c.calls.begin(), c.calls.end(), call) != c.calls.end();
      });
      pthread_kill(self, SIGUSR1);
      // Delivered during the wait, not held back until its end.
      handled = Eventually([] { return g_signals.load() == 1; });
      ::close(::open(tree.Path("GO").c_str(), O_WRONLY | O_CREAT, 0644));
    });
    uint16_t rc = 0;
    const int e = dos.Exec("SLOW.EXE", "", rc);
    poke.join();
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(handled);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(rc, 4);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(g_signals.load(), 1);
  }
  sigaction(SIGUSR1, &old, nullptr);
}

TEST_F(HostDosTest, ExecStartsTheChildInAProcessGroupOfItsOwn) {
  // A signal to this program's process group (a closed terminal, Ctrl-C)
  // while the child runs: the child does not get it and finishes. Run in a
  // process of its own group, so that the signal reaches nothing else.
  tree.Write("WORK.EXE", "#!/bin/sh\necho ready\nsleep 0.3\necho finished >DONE.TXT\nexit 5\n", 0755);
  dos.SetEnvironment({{"PATH", "/usr/bin:/bin"}});
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    g_signals = 0;
    signal(SIGHUP, [](int) { ++g_signals; });
    dos.SetChildOutput([](std::string_view bytes) {
      if (bytes.find("ready") != std::string_view::npos) kill(0, SIGHUP);
    });
    uint16_t rc = 0;
    const int e = dos.Exec("WORK.EXE", "", rc);
    _exit(e != 0 ? 90 : g_signals.load() != 1 ? 91 : rc == 5 ? 0 : 92);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);  // 92: the child was ended by the signal
  EXPECT_EQ(tree.Read("DONE.TXT"), "finished\n");
}

TEST_F(HostDosTest, ExecLeftByAThrowingSinkStillLetsTheChildWriteToItsEnd) {
  // The sink ends the program (the screen gone) at the child's first line:
  // the child's later lines are read and dropped, never cut off.
  tree.Write("TALK.EXE", "#!/bin/sh\necho one\nsleep 0.2\necho two\necho finished >DONE.TXT\n", 0755);
  dos.SetEnvironment({{"PATH", "/usr/bin:/bin"}});
  struct Gone {};
  dos.SetChildOutput([](std::string_view) { throw Gone{}; });
  uint16_t rc = 0;
  EXPECT_THROW(dos.Exec("TALK.EXE", "", rc), Gone);
  EXPECT_EQ(tree.Read("DONE.TXT"), "finished\n");
}

TEST_F(HostDosTest, ExecLetsTheChildFinishAfterAStopRequestWithinTheGrace) {
  tree.Write("SLOW.EXE", "#!/bin/sh\necho ready\nsleep 0.3\necho finished\nexit 5\n", 0755);
  tree.Write("HANG.EXE", "#!/bin/sh\necho ready\nsleep 30\nexit 6\n", 0755);
  dos.SetEnvironment({{"PATH", "/usr/bin:/bin"}});
  std::string shown;
  std::vector<std::string> notices;
  dos.SetChildOutput([&shown](std::string_view bytes) {
    shown += bytes;
    if (bytes.find("ready") != std::string_view::npos) RequestStop(SIGTERM);
  });
  dos.SetChildStopNotice([&notices](std::string_view program) { notices.emplace_back(program); });
  uint16_t rc = 0;
  ASSERT_EQ(dos.Exec("SLOW.EXE", "", rc), 0);
  EXPECT_EQ(rc, 5);
  EXPECT_EQ(shown, "ready\nfinished\n");
  EXPECT_EQ(notices, std::vector<std::string>{"SLOW.EXE"});
  ClearStopRequest();

  // Past the grace the child (and what it started) is sent SIGTERM.
  dos.SetChildStopGrace(std::chrono::milliseconds(200));
  shown.clear();
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(dos.Exec("HANG.EXE", "", rc), 0);
  const auto took = std::chrono::steady_clock::now() - began;
  ClearStopRequest();
  EXPECT_EQ(rc, 0x200);
  EXPECT_GE(took, std::chrono::milliseconds(200));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(notices, (std::vector<std::string>{"SLOW.EXE", "HANG.EXE"}));
}

TEST_F(HostDosTest, Environment) {
  dos.SetEnvironment({{"MV", "FS1\\SYS:MHS"}, {"Path", "C:\\DOS"}});
  EXPECT_EQ(dos.GetEnv("MV"), "FS1\\SYS:MHS");
  EXPECT_EQ(dos.GetEnv("PATH"), "C:\\DOS");
  EXPECT_EQ(dos.GetEnv("NONE"), std::nullopt);
  dos.SetEnvVar("mv", "X");
  EXPECT_EQ(dos.GetEnv("MV"), "X");
  EXPECT_EQ(dos.Environment().size(), 2u);
}

}  // namespace
}  // namespace tq
