/*
 * Checks what StartNetServices works out from the installed platform, namely the home directory,
 * its server and the connection lookup, and how ServerRequest deals with a named server. A
 * NetworkFixture has to exist first, because it installs the simulated platform that the product
 * code runs against. The results sit in globals, so each test runs StartNetServices again.
 */
#include "netware/shell_state.h"

#include <gtest/gtest.h>

#include "netware/bindery.h"
#include "netware/ncp_buffer.h"
#include "sim/network_fixture.h"

namespace tq {
namespace {

TEST(InitNetServices, WithoutShellKeepsTheDriveForm) {
  NetworkFixture net;
  net.Tree().MakeDir("fs1/sys/PUBLIC/TESSIMAL");
  // Replaces the platform that the constructor installed, so it has to come before
  // StartNetServices.
  net.Install(false);
  StartNetServices();
  EXPECT_FALSE(NetworkPresent);
  EXPECT_EQ(ConnectionIdTable, nullptr);
  EXPECT_EQ(HomePath.str(), "F:\\PUBLIC\\TESSIMAL");
  EXPECT_EQ(CurrentServer.str(), "");
  EXPECT_EQ(FindConnection("FS1"), 0);
}

TEST(InitNetServices, HomeOnANetworkDrive) {
  NetworkFixture net;
  // A directory TESSIMAL beside the program, here F:\PUBLIC\DIZERUZA.EXE, becomes the home
  // directory in place of the program's own.
  net.Tree().MakeDir("fs1/sys/PUBLIC/TESSIMAL");
  StartNetServices();
  EXPECT_TRUE(NetworkPresent);
  EXPECT_EQ(HomePath.str(), "FS1\\SYS:PUBLIC\\TESSIMAL");
  EXPECT_EQ(CurrentServer.str(), "FS1");
  EXPECT_EQ(ConnectionCount, 1);
  // Only the server part before the backslash counts, and 1 is FS1's slot.
  EXPECT_EQ(FindConnection("FS1\\SYS:PUBLIC"), 1);
  EXPECT_EQ(FindConnection("fs1"), 0);  // the shell's names are upper case
}

TEST(InitNetServices, ProgramPathForms) {
  // A file TESSIMAL (not a directory) is no product directory.
  struct Case {
    const char* program;
    const char* home;
  };
  const Case cases[] = {
      {"C:\\DOS\\DIZERUZA.EXE", "C:\\DOS"},
      {"C:\\DIZERUZA.EXE", "C:"},        // the root, although C:'s current directory is \DOS
      {"C:DIZERUZA.EXE", "C:\\DOS"},     // relative to C:'s current directory
      {"F:\\DIZERUZA.EXE", "FS1\\SYS:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    NetworkFixture net;
    net.Tree().Write("c/DOS/TESSIMAL", "not a directory");
    net.Dos().SetProgramPath(c.program);
    StartNetServices();
    EXPECT_EQ(HomePath.str(), c.home);
    // A colon at index 1 marks the drive form, as in C:\DOS, which has no server; FS1\SYS: has an
    // S there.
    EXPECT_EQ(CurrentServer.str(), HomePath[1] == ':' ? "" : "FS1");
  }
}

class ServerRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { StartNetServices(); }
  uint8_t AccessLevelOf(std::string_view server) {
    ncp::Request req(ncp::Request::Kind::Service, 0x46);
    std::vector<uint8_t> reply = ncp::ServiceReply(5);
    last = ServerRequest(nwshell::BinderyServices, server, req.Span(), reply);
    return reply[2];
  }
  NetworkFixture net;
  uint8_t last = 0;
};

TEST_F(ServerRequestTest, EmptyNameGoesToTheDefaultServer) {
  EXPECT_EQ(AccessLevelOf(""), 0x33);  // SUPERVISOR on FS1, the current drive's server
  EXPECT_EQ(last, 0);
  EXPECT_EQ(GetPreferredConnection(), 0);
}

TEST_F(ServerRequestTest, UnattachedServerGivesFFWithoutReachingTheShell) {
  int before = net.Shell().RequestCount();
  // Set to 1 rather than left at 0, so that a failing call that cleared it would show.
  SetPreferredConnection(1);
  AccessLevelOf("FS2");
  EXPECT_EQ(last, 0xFF);
  EXPECT_EQ(net.Shell().RequestCount(), before);
  EXPECT_EQ(GetPreferredConnection(), 1);
}

TEST_F(ServerRequestTest, PreferredConnectionIsPutBack) {
  for (uint8_t previous : {0, 1, 5}) {
    SetPreferredConnection(previous);
    AccessLevelOf("FS1");
    EXPECT_EQ(last, 0);
    EXPECT_EQ(GetPreferredConnection(), previous);
  }
}

}  // namespace
}  // namespace tq
