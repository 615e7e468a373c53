// HostDos over a stand-in network: volumes, mapped drives, rights and the
// attribute bits a server keeps.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "dos/host_dos.h"
#include "dos/network_files.h"
#include "dos/owner_permissions.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

using Right = NetworkFiles::Right;

// An in-memory network that grants each right unless a test puts it in denied, and that logs
// rights asked and records changed so tests can check the calls as well as their results. Tests
// fill the maps directly; such writes bypass the changed log.
class FakeNetwork : public NetworkFiles {
 public:
  // Keys are matched exactly, case included, so a lookup succeeds only if the caller has already
  // put server and volume in capitals.
  std::map<std::string, std::string> volumes;  // "FS1\SYS" -> host directory
  struct Mapping {
    std::string server, volume, root;
  };
  // The root is relative to the volume, with backslashes and no leading one; an empty root maps
  // the drive to the whole volume.
  std::map<char, Mapping> drives;
  // Rights withheld, by "dir|right"; everything else is granted.
  std::set<std::string> denied;
  std::map<std::string, uint8_t> attrs;  // "FS1\SYS:PATH" -> bits
  std::vector<std::string> asked;        // every CheckRight, as "dir|right"
  std::vector<std::string> changed;      // every change of a record, by key

  static std::string Key(std::string_view dir, Right r) {
    // Indexed by the enum's numeric value, so the order here must match the declaration of Right.
    // A mismatch would label rights wrongly in both denied and asked.
    static const char* names[] = {"Read", "Write", "Create", "Erase", "Modify", "Search"};
    return std::string(dir) + "|" + names[int(r)];
  }
  bool ResolveVolume(std::string_view server, std::string_view volume,
                     std::string& hostRoot) override {
    // An empty server stands for FS1, so a bare volume name can still resolve. The attribute calls
    // below have no such default and need the full server name.
    auto it = volumes.find(std::string(server.empty() ? "FS1" : server) + "\\" + std::string(volume));
    if (it == volumes.end()) return false;
    hostRoot = it->second;
    return true;
  }
  bool DriveMapping(char letter, std::string& server, std::string& volume,
                    std::string& rootDir) override {
    auto it = drives.find(letter);
    if (it == drives.end()) return false;
    server = it->second.server;
    volume = it->second.volume;
    rootDir = it->second.root;
    return true;
  }
  int CheckRight(std::string_view, std::string_view, std::string_view dir, Right right) override {
    // Logged before the verdict, so refused requests appear in asked too. Server and volume are
    // ignored: denying "PUBLIC|Read" denies it for that directory on whichever volume is used.
    asked.push_back(Key(dir, right));
    return denied.count(Key(dir, right)) ? doserr::AccessDenied : 0;
  }
  std::optional<uint8_t> GetStoredAttributes(std::string_view server, std::string_view volume,
                                             std::string_view path) override {
    auto it = attrs.find(std::string(server) + "\\" + std::string(volume) + ":" + std::string(path));
    if (it == attrs.end()) return std::nullopt;
    return it->second;
  }
  int SetStoredAttributes(std::string_view server, std::string_view volume, std::string_view path,
                          std::optional<uint8_t> attr) override {
    std::string k = std::string(server) + "\\" + std::string(volume) + ":" + std::string(path);
    // A call that would leave the record as it is returns early and isn't logged: setting equal
    // bits, or removing a record that isn't there. The changed list therefore holds real changes,
    // which lets tests prove that a record was left alone.
    if (attr ? (attrs.count(k) && attrs[k] == *attr) : !attrs.count(k)) return 0;
    changed.push_back(k);
    if (attr) attrs[k] = *attr; else attrs.erase(k);
    return 0;
  }
  int RemapDrive(char letter, std::string_view server, std::string_view volume) override {
    // The new mapping starts at the volume's root; a subdirectory root from the old mapping is
    // dropped.
    drives[letter] = {std::string(server), std::string(volume), ""};
    return 0;
  }
};

class NetworkPathsTest : public ::testing::Test {
 protected:
  // F: covers the whole of FS1\SYS and H: a subdirectory of it, so one file can be reached by
  // several names. The host directories users/joe are lower case while the mapping says USERS\JOE,
  // which makes the tests depend on caseless lookup. secret.txt lies above the volumes'
  // directories, as bait for names that climb with "..".
  void SetUp() override {
    tree.Write("secret.txt", "outside");
    tree.Write("fs1sys/PUBLIC/NETDIR.TAB", "records");
    tree.Write("fs1sys/users/joe/NOTE.TXT", "joe");
    tree.Write("local/A.TXT", "local");
    tree.MakeDir("fs2vol");
    net.volumes["FS1\\SYS"] = tree.Path("fs1sys");
    net.volumes["FS2\\VOL1"] = tree.Path("fs2vol");
    net.drives['F'] = {"FS1", "SYS", ""};
    net.drives['H'] = {"FS1", "SYS", "USERS\\JOE"};
    dos.MapLocalDrive('C', tree.Path("local"));
    dos.SetNetwork(&net);
    dos.SetCurrentDriveLetter('F');
  }
  TempTree tree;
  FakeNetwork net;
  // Declared after net and so destroyed before it, because it works through the pointer given to
  // SetNetwork.
  HostDos dos;
};

TEST_F(NetworkPathsTest, NamesReachVolumesAndMappedDrives) {
  EXPECT_EQ(dos.HostPathOf("FS1\\SYS:PUBLIC\\NETDIR.TAB"), tree.Path("fs1sys/PUBLIC/NETDIR.TAB"));
  // Lower case, forward slashes and a slash after the colon name the same file as the line above.
  EXPECT_EQ(dos.HostPathOf("fs1/sys:/public/netdir.tab"), tree.Path("fs1sys/PUBLIC/NETDIR.TAB"));
  EXPECT_EQ(dos.HostPathOf("SYS:PUBLIC\\NETDIR.TAB"), tree.Path("fs1sys/PUBLIC/NETDIR.TAB"));
  EXPECT_EQ(dos.HostPathOf("F:\\PUBLIC\\NETDIR.TAB"), tree.Path("fs1sys/PUBLIC/NETDIR.TAB"));
  EXPECT_EQ(dos.HostPathOf("H:\\NOTE.TXT"), tree.Path("fs1sys/users/joe/NOTE.TXT"));
  // ".." stops at a volume's root and at a drive's mapped root.
  EXPECT_EQ(dos.HostPathOf("FS1\\SYS:..\\..\\SECRET.TXT"), tree.Path("fs1sys/SECRET.TXT"));
  // Climbing two levels from USERS\JOE would reach the volume's root; the result stays in
  // users/joe because the drive's own root is the limit.
  EXPECT_EQ(dos.HostPathOf("H:\\..\\..\\NOTE.TXT"), tree.Path("fs1sys/users/joe/NOTE.TXT"));
  EXPECT_EQ(dos.HostPathOf("FS3\\SYS:X"), "");  // no such server
  EXPECT_EQ(dos.HostPathOf("FS1\\VOL9:X"), "");
  // A leading backslash with no server name is malformed, and so is a third component before the
  // colon, as on the next line.
  EXPECT_EQ(dos.HostPathOf("\\SYS:X"), "");
  EXPECT_EQ(dos.HostPathOf("FS1\\SYS\\X:Y"), "");

  uint16_t h, dx = 0;
  ASSERT_EQ(dos.Open("FS1\\SYS:PUBLIC\\NETDIR.TAB", 0x40, h), 0);
  ASSERT_EQ(dos.IsHandleRemote(h, dx), 0);
  // Bit 15 of dx marks a handle on the network; the local file on C: must leave it clear.
  EXPECT_EQ(dx & 0x8000, 0x8000);
  EXPECT_EQ(dos.Close(h), 0);
  ASSERT_EQ(dos.Open("C:\\A.TXT", 0, h), 0);
  ASSERT_EQ(dos.IsHandleRemote(h, dx), 0);
  EXPECT_EQ(dx & 0x8000, 0);
  EXPECT_EQ(dos.Close(h), 0);
}

TEST_F(NetworkPathsTest, RightsAreCheckedWithTheVolumeRelativeDirectory) {
  uint16_t h;
  ASSERT_EQ(dos.Open("H:\\NOTE.TXT", 0x42, h), 0);
  EXPECT_EQ(dos.Close(h), 0);
  // The directory checked is the mapped root joined with the path, without the file name:
  // H:\NOTE.TXT gives USERS\JOE. Opening with 0x42 asks for reading and writing; the exact list
  // also shows that nothing else was asked.
  EXPECT_EQ(net.asked, (std::vector<std::string>{"USERS\\JOE|Read", "USERS\\JOE|Write"}));

  // Read is the one right left in PUBLIC, so the read-only open succeeds and each of the other
  // operations below is refused.
  net.denied = {"PUBLIC|Write", "PUBLIC|Create", "PUBLIC|Erase", "PUBLIC|Modify", "PUBLIC|Search"};
  EXPECT_EQ(dos.Open("F:\\PUBLIC\\NETDIR.TAB", 0x40, h), 0);
  EXPECT_EQ(dos.Close(h), 0);
  EXPECT_EQ(dos.Open("F:\\PUBLIC\\NETDIR.TAB", 0x42, h), doserr::AccessDenied);
  EXPECT_EQ(dos.Open("F:\\PUBLIC\\NETDIR.TAB", 0x01, h), doserr::AccessDenied);
  EXPECT_EQ(dos.Create("F:\\PUBLIC\\NETDIR.TAB", 0, h), doserr::AccessDenied);
  EXPECT_EQ(dos.Create("F:\\PUBLIC\\NEW.TXT", 0, h), doserr::AccessDenied);
  EXPECT_EQ(dos.Delete("F:\\PUBLIC\\NETDIR.TAB"), doserr::AccessDenied);
  EXPECT_EQ(dos.SetAttributes("F:\\PUBLIC\\NETDIR.TAB", dosattr::Shareable), doserr::AccessDenied);
  EXPECT_EQ(dos.MakeDirectory("F:\\PUBLIC\\SUB"), doserr::AccessDenied);
  uint8_t attr;
  EXPECT_EQ(dos.GetAttributes("F:\\PUBLIC\\NETDIR.TAB", attr), doserr::AccessDenied);
  SearchRec rec;
  EXPECT_EQ(dos.FindFirst("F:\\PUBLIC\\*.*", 0, rec), doserr::AccessDenied);
  // The refusals must come before any effect on the host: a Create that truncated first would have
  // emptied this file, and a late check could have left NEW.TXT or SUB behind.
  EXPECT_EQ(tree.Read("fs1sys/PUBLIC/NETDIR.TAB"), "records");
  EXPECT_EQ(tree.List("fs1sys/PUBLIC"), (std::vector<std::string>{"NETDIR.TAB"}));
  EXPECT_TRUE(net.attrs.empty());

  // A directory that is not there is "path not found" before any right.
  EXPECT_EQ(dos.Create("F:\\PUBLIC\\NONE\\NEW.TXT", 0, h), doserr::PathNotFound);
  // The parent's rights decide on a new directory.
  EXPECT_EQ(dos.MakeDirectory("F:\\PUBLIC2"), 0);
  EXPECT_TRUE(tree.IsDir("fs1sys/PUBLIC2"));

  // The root directory's name is the empty string, so its key starts with the bar.
  net.denied = {"|Read"};  // the volume's root
  // Mode 0755 makes the file executable on the host, so the refusal below comes from the missing
  // Read right.
  tree.Write("fs1sys/TOOL.EXE", "#!/bin/sh\nexit 0\n", 0755);
  uint16_t rc;
  EXPECT_EQ(dos.Exec("FS1\\SYS:TOOL.EXE", "", rc), doserr::AccessDenied);
}

TEST_F(NetworkPathsTest, TheServerKeepsTheShareableBit) {
  tree.Chmod("fs1sys/PUBLIC/NETDIR.TAB", 0444);
  uint8_t attr = 0;
  ASSERT_EQ(dos.GetAttributes("FS1\\SYS:PUBLIC\\NETDIR.TAB", attr), 0);
  // With no record kept, the bits come from the host file: mode 0444 gives read-only, and archive
  // is the default for a file.
  EXPECT_EQ(attr, dosattr::ReadOnly | dosattr::Archive);
  ASSERT_EQ(dos.SetAttributes("FS1\\SYS:PUBLIC\\NETDIR.TAB", dosattr::Shareable), 0);
  // Another spelling, through the drive and in lower case, must find the record made under the
  // server's name.
  ASSERT_EQ(dos.GetAttributes("F:\\PUBLIC\\netdir.tab", attr), 0);
  EXPECT_EQ(attr, dosattr::Shareable);  // read-only and archive cleared
  EXPECT_EQ(net.attrs.at("FS1\\SYS:PUBLIC\\NETDIR.TAB"), dosattr::Shareable);
  // Setting attributes replaces the whole set, so leaving out ReadOnly gives the owner's write bit
  // back to a file that was 0444.
  EXPECT_NE(tree.Mode("fs1sys/PUBLIC/NETDIR.TAB") & 0200, 0u);
  SearchRec rec;
  ASSERT_EQ(dos.FindFirst("F:\\PUBLIC\\*.TAB", 0, rec), 0);
  EXPECT_EQ(rec.attr, dosattr::Shareable);
  ASSERT_EQ(dos.Delete("F:\\PUBLIC\\NETDIR.TAB"), 0);
  EXPECT_TRUE(net.attrs.empty());  // forgotten with the file
}

TEST_F(NetworkPathsTest, AReplacementKeepsTheServersRecordOfTheTargetAndLeavesNoneForTheNewName) {
  const std::string target = "FS1\\SYS:PUBLIC\\NETDIR.TAB", temp = "FS1\\SYS:PUBLIC\\NETDIR.$$$";
  net.attrs[target] = dosattr::Shareable | dosattr::Hidden;
  uint16_t h = 0;
  // The rights a rename needs, each refused in turn: nothing changes.
  for (const char* right : {"PUBLIC|Modify", "PUBLIC|Erase", "PUBLIC|Create"}) {
    SCOPED_TRACE(right);
    ASSERT_EQ(dos.CreateNew("F:\\PUBLIC\\NETDIR.$$$", 0, h), 0);
    net.attrs[temp] = dosattr::System;  // a record the new name has
    net.changed.clear();
    net.denied = {right};
    EXPECT_EQ(dos.ReplaceWith(h, "F:\\PUBLIC\\NETDIR.TAB"), doserr::AccessDenied);
    EXPECT_TRUE(net.changed.empty());
    EXPECT_EQ(tree.Read("fs1sys/PUBLIC/NETDIR.TAB"), "records");
    // Rights must be restored before the cleanup, since Delete needs them. Removing the temporary
    // file frees its name for CreateNew in the next round.
    net.denied.clear();
    EXPECT_EQ(dos.Close(h), 0);
    ASSERT_EQ(dos.Delete("F:\\PUBLIC\\NETDIR.$$$"), 0);
  }
  ASSERT_EQ(dos.CreateNew("F:\\PUBLIC\\NETDIR.$$$", 0, h), 0);
  net.attrs[temp] = dosattr::System;
  std::size_t put = 0;
  ASSERT_EQ(dos.Write(h, "new", 3, put), 0);
  // Forget what the setup logged, so that the list checked below holds the changes made by
  // ReplaceWith alone.
  net.changed.clear();
  ASSERT_EQ(dos.ReplaceWith(h, "F:\\PUBLIC\\NETDIR.TAB"), 0);
  EXPECT_EQ(tree.Read("fs1sys/PUBLIC/NETDIR.TAB"), "new");
  // The target's record was never touched; the new name's went once.
  EXPECT_EQ(net.changed, std::vector<std::string>{temp});
  EXPECT_EQ(net.attrs, (std::map<std::string, uint8_t>{{target, dosattr::Shareable | dosattr::Hidden}}));
  EXPECT_EQ(tree.List("fs1sys/PUBLIC"), std::vector<std::string>{"NETDIR.TAB"});
}

TEST_F(NetworkPathsTest, TheServerKeepsNoRecordOfTheBitsAFileHasByDefault) {
  // A new file reads as archive, with no record kept; so does a file
  // replaced through a new one and two renames.
  uint16_t h = 0;
  ASSERT_EQ(dos.Create("F:\\PUBLIC\\NETDIR.$$$", 0, h), 0);
  EXPECT_EQ(dos.Close(h), 0);
  // The usual safe-save sequence: the old file steps aside, the new one takes its name, and the
  // old one is deleted.
  ASSERT_EQ(dos.Rename("F:\\PUBLIC\\NETDIR.TAB", "F:\\PUBLIC\\NETDIR.$$~"), 0);
  ASSERT_EQ(dos.Rename("F:\\PUBLIC\\NETDIR.$$$", "F:\\PUBLIC\\NETDIR.TAB"), 0);
  ASSERT_EQ(dos.Delete("F:\\PUBLIC\\NETDIR.$$~"), 0);
  EXPECT_TRUE(net.attrs.empty());
  uint8_t attr = 0;
  ASSERT_EQ(dos.GetAttributes("F:\\PUBLIC\\NETDIR.TAB", attr), 0);
  EXPECT_EQ(attr, dosattr::Archive);

  // Other bits are kept; setting the default again forgets the record, and
  // so does a file created anew over one that had a record.
  ASSERT_EQ(dos.SetAttributes("F:\\PUBLIC\\NETDIR.TAB", dosattr::Hidden | dosattr::Archive), 0);
  // Hidden with Archive differs from the default of Archive alone, so the complete set is stored,
  // archive bit included.
  EXPECT_EQ(net.attrs.at("FS1\\SYS:PUBLIC\\NETDIR.TAB"), dosattr::Hidden | dosattr::Archive);
  ASSERT_EQ(dos.SetAttributes("F:\\PUBLIC\\NETDIR.TAB", dosattr::Archive), 0);
  EXPECT_TRUE(net.attrs.empty());
  ASSERT_EQ(dos.SetAttributes("F:\\PUBLIC\\NETDIR.TAB", dosattr::Shareable), 0);
  ASSERT_EQ(dos.Create("F:\\PUBLIC\\NETDIR.TAB", 0, h), 0);
  EXPECT_EQ(dos.Close(h), 0);
  EXPECT_TRUE(net.attrs.empty());
  ASSERT_EQ(dos.GetAttributes("F:\\PUBLIC\\NETDIR.TAB", attr), 0);
  EXPECT_EQ(attr, dosattr::Archive);
  // A directory has no bits by default.
  ASSERT_EQ(dos.SetAttributes("F:\\USERS", dosattr::Archive), 0);
  // The same value that leaves no record for a file is stored for a directory, whose default is
  // zero.
  EXPECT_EQ(net.attrs.at("FS1\\SYS:USERS"), dosattr::Archive);
}

TEST_F(NetworkPathsTest, TheServerKeepsTheBitsOfADirectoryItsOwnerCannotRead) {
  // The owner may write and enter the directory but not read it.
  tree.Chmod("fs1sys/users", 0311);
  // The server's record is made in the child: it reports what it holds.
  EXPECT_EQ(WithPermissionBitsInForce([&] {
              if (int e = dos.SetAttributes("F:\\USERS", dosattr::ReadOnly | dosattr::Hidden))
                return e;
              auto it = net.attrs.find("FS1\\SYS:USERS");
              return it == net.attrs.end() ? 100 : it->second == dosattr::Hidden ? 0 : 101;
            }),
            0);
  // Read-only took away the owner's write bit, 0311 to 0111. The mode is on disk, so the child's
  // change can be seen from here.
  EXPECT_EQ(tree.Mode("fs1sys/users"), 0111u);
}

TEST_F(NetworkPathsTest, RenameNeedsModifyAndEraseWhereTheNameWasAndCreateWhereItGoes) {
  tree.MakeDir("fs1sys/MHS");
  net.attrs["FS1\\SYS:PUBLIC\\NETDIR.TAB"] = dosattr::Shareable;
  ASSERT_EQ(dos.Rename("F:\\PUBLIC\\NETDIR.TAB", "FS1\\SYS:MHS\\NETDIR.NEW"), 0);
  EXPECT_EQ(net.asked, (std::vector<std::string>{"PUBLIC|Modify", "PUBLIC|Erase", "MHS|Create"}));
  EXPECT_EQ(tree.Read("fs1sys/MHS/NETDIR.NEW"), "records");
  // The record moves with the file: its bits are now under the new name and the old key is gone.
  EXPECT_EQ(net.attrs, (std::map<std::string, uint8_t>{{"FS1\\SYS:MHS\\NETDIR.NEW", dosattr::Shareable}}));

  // Each of the three rights refused alone stops the rename.
  for (const char* refused : {"MHS|Modify", "MHS|Erase", "PUBLIC|Create"}) {
    // The rename now runs from MHS back to PUBLIC, so the rights swap directories: Modify and
    // Erase are checked in MHS, Create in PUBLIC.
    net.denied = {refused};
    EXPECT_EQ(dos.Rename("F:\\MHS\\NETDIR.NEW", "F:\\PUBLIC\\NETDIR.TAB"), doserr::AccessDenied)
        << refused;
    EXPECT_EQ(tree.Read("fs1sys/MHS/NETDIR.NEW"), "records");
  }
  net.denied.clear();
  // Another volume is another device, also on the same server.
  tree.MakeDir("fs1vol1");
  net.volumes["FS1\\VOL1"] = tree.Path("fs1vol1");
  EXPECT_EQ(dos.Rename("F:\\MHS\\NETDIR.NEW", "FS1\\VOL1:NETDIR.TAB"), doserr::NotSameDevice);
  EXPECT_EQ(dos.Rename("F:\\MHS\\NETDIR.NEW", "C:\\NETDIR.TAB"), doserr::NotSameDevice);
}

TEST_F(NetworkPathsTest, ChangingToANetworkDirectory) {
  tree.MakeDir("fs1sys/MHS/EXE");
  std::string dir;
  // F: is the current drive and maps the whole of FS1\SYS, so this path lies inside it and becomes
  // F:'s current directory.
  ASSERT_EQ(dos.ChangeDirectory("FS1\\SYS:MHS\\EXE"), 0);
  ASSERT_EQ(dos.GetCurrentDirectory(0, dir), 0);
  EXPECT_EQ(dir, "MHS\\EXE");
  EXPECT_EQ(dos.HostPathOf("X.TXT"), tree.Path("fs1sys/MHS/EXE/X.TXT"));
  // Outside F:'s mapping the drive is pointed at the other volume.
  ASSERT_EQ(dos.ChangeDirectory("FS2\\VOL1:"), 0);
  // The change of directory went through RemapDrive, which replaced F:'s entry; the old MHS\EXE
  // must not survive as the directory on the new volume.
  EXPECT_EQ(net.drives['F'].server, "FS2");
  ASSERT_EQ(dos.GetCurrentDirectory(0, dir), 0);
  EXPECT_EQ(dir, "");
  // From a local drive a network path cannot become the current directory.
  ASSERT_EQ(dos.SetCurrentDrive(2), 0);
  EXPECT_EQ(dos.ChangeDirectory("FS1\\SYS:MHS"), doserr::PathNotFound);
  EXPECT_EQ(dos.SetCurrentDrive(5), 0);  // F: exists through the network
}

}  // namespace
}  // namespace tq
