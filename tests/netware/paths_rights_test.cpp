/*
 * Brings paths into the form server, volume and directory, and reads and sets rights on them. The
 * tests run against simulated servers of the 2.x and 3.x kind, which treat the open right
 * differently, and also without a shell, where paths stay drive paths and rights come from a
 * directory search. Changes to the configuration files are made before Load, and StartNetServices
 * follows it or any change of the shell.
 */
#include "netware/paths_rights.h"

#include <gtest/gtest.h>

#include "netware/shell_state.h"
#include "sim/network_fixture.h"

namespace tq {
namespace {

// G: is mapped with its root at SYS:PUBLIC and current directory \TQ.
void AddRootMappedDrive(NetworkFixture& net) {
  net.Tree().MakeDir("fs1/sys/PUBLIC/TQ");
  std::string ws = net.Tree().Read("ws.toml");
  // Placed before the network table, so that the drive becomes a table of its own. Load comes
  // after the change, so the fixture is created without loading.
  ws.insert(ws.find("[network]"),
            "[drives.G]\nserver = \"FS1\"\nvolume = \"SYS\"\ndir = \"PUBLIC\"\ncurrent_dir = \"TQ\"\n\n");
  net.Tree().Write("ws.toml", ws);
  net.Load();
}

TEST(NormalizePath, CanonicalForms) {
  NetworkFixture net(false);
  AddRootMappedDrive(net);
  StartNetServices();
  // The current directory of F: is PUBLIC, so "F:" means that directory and "F:\" the root of the
  // volume. On G: the root itself lies at PUBLIC, so "G:\" gives PUBLIC and "G:X" gives
  // PUBLIC\TQ\X. A local path keeps its drive letter and loses a backslash at the end.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"   ", ""},
      {"mail", "FS1\\SYS:PUBLIC\\MAIL"},
      {" f:\\public\\tq ", "FS1\\SYS:PUBLIC\\TQ"},
      {"F:", "FS1\\SYS:PUBLIC"},
      {"F:\\", "FS1\\SYS:"},
      {"F:\\MHS\\", "FS1\\SYS:MHS"},
      {"fs1/sys:/mhs/", "FS1\\SYS:MHS"},
      {"FS1\\SYS:", "FS1\\SYS:"},
      {"FS1\\SYS", "FS1\\SYS:PUBLIC\\FS1\\SYS"},  // no volume: a directory of the current drive
      {"SYS:MHS", "SYS:MHS"},
      {"C:\\", "C:"},
      {"C:", "C:\\DOS"},
      {"c:tools", "C:\\DOS\\TOOLS"},
      {"G:", "FS1\\SYS:PUBLIC\\TQ"},
      {"G:\\", "FS1\\SYS:PUBLIC"},
      {"G:X", "FS1\\SYS:PUBLIC\\TQ\\X"},
  };
  for (const auto& [in, out] : cases) {
    String255 p(in);
    NormalizePath(p);
    EXPECT_EQ(p.str(), out) << "from \"" << in << "\"";
  }
}

TEST(NormalizePath, WithoutShellEverythingStaysADrivePath) {
  NetworkFixture net;
  net.Install(false);
  StartNetServices();
  // F: is not resolved to a server here, and the server form gets a backslash after the colon, as
  // after a drive letter.
  const std::pair<const char*, const char*> cases[] = {
      {"F:MAIL", "F:\\PUBLIC\\MAIL"},
      {"fs1/sys:/mhs/", "FS1\\SYS:\\MHS"},
      {"C:", "C:\\DOS"},
  };
  for (const auto& [in, out] : cases) {
    // NormalizePath changes its argument in place and accepts std::string as well as String255.
    std::string p(in);
    NormalizePath(p);
    EXPECT_EQ(p, out) << "from \"" << in << "\"";
  }
}

class RightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net.Tree().MakeDir("fs1/sys/DATA/R");
    net.Tree().MakeDir("fs1/sys/DATA/NONE");
    net.Tree().MakeDir("c/EMPTY");
    std::string st = net.Tree().Read("state/FS1.toml");
    // The four backslashes are two in the file, which TOML reads as one. The empty assignment for
    // NONE differs from having none: it takes away what DATA would pass down.
    st += "\n[trustees.\"SYS:DATA\\\\R\"]\nJOE = \"R\"\n[trustees.\"SYS:DATA\\\\NONE\"]\nJOE = \"\"\n";
    net.Tree().Write("state/FS1.toml", st);
    std::string ws = net.Tree().Read("ws.toml");
    // Becomes the second connection, which a later test addresses by that number.
    ws += "\n[[connections]]\nserver = \"FS2\"\nuser = \"TESSIMAL\"\n";
    net.Tree().Write("ws.toml", ws);
    net.Load();
    StartNetServices();
  }
  void LoginOnFs1(uint32_t id) { net.Shell().ConnectionOf(1)->loggedIn = id; }
  NetworkFixture net{false};
};

TEST_F(RightsTest, EffectiveRightsOnOldAndNewServers) {
  LoginOnFs1(0x0A000002);  // JOE: R F on SYS:DATA
  // Read is 01h and scan 40h, together 41h; the open bit 04h that comes with read makes it 45h.
  EXPECT_EQ(EffectiveRights("FS1\\SYS:DATA"), 0x45);    // 3.x: open added for read
  EXPECT_EQ(EffectiveRights("FS1\\SYS:DATA\\R"), 0x05); // 01h comes back as 05h
  EXPECT_EQ(EffectiveRights("FS1\\SYS:DATA\\NONE"), 0);  // a lower assignment overrides
  EXPECT_EQ(EffectiveRights("SYS:DATA"), 0x45);          // the default server
  EXPECT_EQ(EffectiveRights("F:\\DATA"), 0x45);
  EXPECT_EQ(EffectiveRights("FS1\\SYS:PUBLIC"), 0);
  EXPECT_EQ(EffectiveRights("FS1\\SYS:NOWHERE"), 0);
  // All bits but 20h, the parental right: FFh - 20h = DFh.
  EXPECT_EQ(EffectiveRights("FS2\\SYS:MHS"), 0xDF);  // 2.x: the byte as the server keeps it
  EXPECT_EQ(EffectiveRights("FS3\\SYS:MHS"), 0);     // not attached
  LoginOnFs1(0x00000001);
  EXPECT_EQ(EffectiveRights("FS1\\SYS:PUBLIC"), 0xFF);  // SUPERVISOR, supervisory bit dropped
}

TEST_F(RightsTest, LocalPathsByDirectorySearchAlone) {
  // A local directory that exists gives 255, a missing one 0. EMPTY holds no files, so the
  // directory itself has to be found.
  EXPECT_EQ(EffectiveRights("C:\\EMPTY"), 255);
  EXPECT_EQ(EffectiveRights("C:\\MISSING"), 0);
  net.Install(false);
  StartNetServices();
  // Without a shell F: is searched like a local drive. From \PUBLIC, "..\DATA" leads to \DATA,
  // which exists.
  EXPECT_EQ(EffectiveRights("F:..\\DATA"), 255);
  EXPECT_EQ(EffectiveRights("F:DATA"), 0);  // F:\PUBLIC\DATA
}

TEST_F(RightsTest, TemporaryHandlesAreReleased) {
  EffectiveRights("FS1\\SYS:DATA");
  AddTrustee("JOE", 1, "FS1\\SYS:PUBLIC", 0x41);
  // A handle with drive 0 belongs to no drive letter. One found here would be left over from the
  // calls above, and such handles would pile up with each query.
  for (const auto& [h, dir] : net.Shell().ConnectionOf(1)->handles) EXPECT_NE(dir.drive, 0) << int{h};
}

TEST_F(RightsTest, AddTrusteeOnA3xServer) {
  ASSERT_TRUE(AddTrustee("JOE", 1, "F:\\PUBLIC", 0x45));
  // The open bit of 45h is not stored on a 3.x server: the file has R and F alone, and the bit
  // comes back when the rights are read.
  EXPECT_NE(net.Tree().Read("state/FS1.toml").find("JOE = \"RF\""), std::string::npos);
  LoginOnFs1(0x0A000002);
  EXPECT_EQ(EffectiveRights("FS1\\SYS:PUBLIC"), 0x45);
  // JOE holds no parental right there, and an unknown object is refused.
  EXPECT_FALSE(AddTrustee("JOE", 1, "FS1\\SYS:PUBLIC", 0xFF));
  LoginOnFs1(0x00000001);
  // Done as supervisor, so that the refusals come from the unknown user and the missing directory
  // and not from a lack of rights.
  EXPECT_FALSE(AddTrustee("NOBODY", 1, "FS1\\SYS:PUBLIC", 0x01));
  EXPECT_FALSE(AddTrustee("JOE", 1, "FS1\\SYS:NOWHERE", 0x01));
}

TEST_F(RightsTest, AddTrusteeOnA2xServer) {
  // TESSIMAL on FS2 holds every right but parental on SYS:MHS: not enough.
  EXPECT_FALSE(AddTrustee("ADMIN", 1, "FS2\\SYS:MHS", 0x07));
  // The same call succeeds once the supervisor makes it, so the missing parental right was the
  // obstacle.
  net.Shell().ConnectionOf(2)->loggedIn = 0x00000001;
  ASSERT_TRUE(AddTrustee("ADMIN", 1, "FS2\\SYS:MHS", 0x07));
  // 07h is read 01h, write 02h and open 04h; a 2.x server keeps open as a right of its own.
  EXPECT_NE(net.Tree().Read("state/FS2.toml").find("ADMIN = \"RWO\""), std::string::npos);
}

TEST_F(RightsTest, AddTrusteeWithoutShellDoesNothing) {
  net.Install(false);
  StartNetServices();
  std::string before = net.Tree().Read("state/FS1.toml");
  // Reports success although nothing was set, so a caller cannot tell from the result that a
  // trustee exists.
  EXPECT_TRUE(AddTrustee("JOE", 1, "FS1\\SYS:PUBLIC", 0x01));
  EXPECT_EQ(net.Tree().Read("state/FS1.toml"), before);
}

TEST_F(RightsTest, IsNetWare3) {
  EXPECT_TRUE(IsNetWare3("FS1"));
  EXPECT_FALSE(IsNetWare3("FS2"));
  EXPECT_FALSE(IsNetWare3("FS3"));  // a failed request counts as older
}

TEST(IsNetWare3, FromVersionThreePointZeroOn) {
  NetworkFixture net(false);
  // The two versions lie right at the limit: 3.0 is in, 2.99 is out.
  net.AddServer("FS4", "00000050:000000000001:0451", "3.0", "-");
  net.AddServer("FS5", "00000060:000000000001:0451", "2.99", "-");
  net.Load();
  StartNetServices();
  EXPECT_TRUE(IsNetWare3("FS4"));
  EXPECT_FALSE(IsNetWare3("FS5"));
}

TEST_F(RightsTest, MakeShareableSetsExactlyThatBit) {
  net.Tree().Write("fs1/sys/PUBLIC/TQ.EXE", "x");
  net.Tree().Write("c/DOS/TQ.EXE", "x");
  // Starts with other bits set. The result is 80h alone and not A2h, so the old attributes are
  // replaced and not added to.
  ASSERT_EQ(Sys().dos->SetAttributes("F:\\PUBLIC\\TQ.EXE", 0x22), 0);
  EXPECT_EQ(MakeShareable("F:\\PUBLIC\\TQ.EXE"), 0);
  uint8_t attr = 0;
  ASSERT_EQ(Sys().dos->GetAttributes("FS1\\SYS:PUBLIC\\TQ.EXE", attr), 0);
  EXPECT_EQ(attr, 0x80);
  EXPECT_EQ(MakeShareable("F:\\PUBLIC\\NONE.EXE"), doserr::FileNotFound);
  LoginOnFs1(0x0A000002);
  net.Tree().Write("fs1/sys/DATA/X.EXE", "x");
  // Here the file exists, but the user may just read and scan, so the error is a refusal and not a
  // missing file.
  EXPECT_EQ(MakeShareable("F:\\DATA\\X.EXE"), doserr::AccessDenied);
}

}  // namespace
}  // namespace tq
