/*
 * Queries the bindery of simulated servers for object ids, names, the logged-in user, supervisor
 * rank and server addresses. What cannot be found comes back as a zero id, an empty text or false.
 * Where the answer is known without asking, the tests compare the shell's request count before and
 * after to show that nothing was sent.
 */
#include "netware/bindery.h"

#include <gtest/gtest.h>

#include "netware/shell_state.h"
#include "sim/network_fixture.h"

namespace tq {
namespace {

class BinderyTest : public ::testing::Test {
 protected:
  void SetUp() override { StartNetServices(); }
  // Puts the user id straight into the first connection, which is FS1, so no password is needed; 0
  // means nobody.
  void LoginOnFs1(uint32_t id) { net.Shell().ConnectionOf(1)->loggedIn = id; }
  int Requests() { return net.Shell().RequestCount(); }
  NetworkFixture net;
};

TEST_F(BinderyTest, ObjectIdsAndNames) {
  EXPECT_EQ(GetObjectId("FS1", "JOE", nwobject::User), (ObjectId{0x0A, 0, 0, 2}));
  EXPECT_EQ(GetObjectId("", "EVERYONE", nwobject::Group), (ObjectId{0x02, 0, 0, 1}));
  // The type is part of the search: the name exists, but as a group, not as a user.
  EXPECT_EQ(GetObjectId("FS1", "EVERYONE", nwobject::User), ObjectId{});
  EXPECT_EQ(GetObjectId("FS2", "TESSIMAL", nwobject::User), ObjectId{});  // not attached
  PString<48> name;
  uint8_t type = 9;
  GetObjectName("FS1", ObjectId{0x0A, 0, 0, 2}, name, type);
  EXPECT_EQ(name.str(), "JOE");
  EXPECT_EQ(type, 1);
  // The variables still hold the values of the previous lookup, so this shows that a failed one
  // clears both.
  GetObjectName("FS1", ObjectId{0x0A, 0, 0, 9}, name, type);
  EXPECT_EQ(name.str(), "");
  EXPECT_EQ(type, 0);
}

TEST_F(BinderyTest, UserOnServer) {
  EXPECT_EQ(UserOnServer("FS1").str(), "SUPERVISOR");
  EXPECT_EQ(UserOnServer("FS1\\SYS:PUBLIC").str(), "SUPERVISOR");
  LoginOnFs1(0);  // attached, nobody logged in
  EXPECT_EQ(UserOnServer("FS1").str(), "");
  int before = Requests();
  EXPECT_EQ(UserOnServer("FS2").str(), "");
  EXPECT_EQ(Requests(), before);
}

TEST_F(BinderyTest, SupervisorRankNeedsLevelThreeBothWays) {
  // The two hex digits are judged separately and both must be at least 3: 31h fails on its low
  // digit, 13h on its high one, though either has a 3.
  const std::pair<int, bool> cases[] = {{0x33, true}, {0x44, true}, {0x31, false}, {0x13, false}, {0x11, false}};
  for (const auto& [level, expected] : cases) {
    ASSERT_TRUE(net.Server("FS1").State().Mutate([&](sim::ServerState& st) {
      st.Find("JOE", 1)->accessLevel = static_cast<uint8_t>(level);
      return true;
    }));
    LoginOnFs1(0x0A000002);
    EXPECT_EQ(IsSupervisor("FS1"), expected) << std::hex << level;
  }
  LoginOnFs1(1);
  EXPECT_TRUE(IsSupervisor("FS1\\SYS:MHS"));
  int before = Requests();
  EXPECT_FALSE(IsSupervisor("FS2"));
  EXPECT_EQ(Requests(), before);
}

TEST_F(BinderyTest, UserNameForHexId) {
  // Blanks around the text and small letters are accepted.
  EXPECT_EQ(UserNameForHexId(" 0a000002 ").str(), "JOE");
  EXPECT_EQ(UserNameForHexId("02000001").str(), "");  // a group
  EXPECT_EQ(UserNameForHexId("0A0000FF").str(), "");
  int before = Requests();
  EXPECT_EQ(UserNameForHexId("00000000").str(), "");
  EXPECT_EQ(Requests(), before);
}

TEST_F(BinderyTest, ServerAddressFromTheDefaultServersBindery) {
  ServerAddress a{};
  ASSERT_TRUE(GetServerAddress("FS2", a));
  // Twelve bytes, high byte first: network 00000030, node 000000000001, socket 0451.
  EXPECT_EQ(a, (ServerAddress{0, 0, 0, 0x30, 0, 0, 0, 0, 0, 1, 0x04, 0x51}));
  EXPECT_FALSE(ServerKnown("FS9"));
  // The object may still be known to FS1; without a readable address it counts as unknown all the
  // same.
  net.Append("state/FS1.toml", "\n[file_servers.FS2]\naddress_readable = false\n");
  EXPECT_FALSE(ServerKnown("FS2"));
  ASSERT_TRUE(net.Server("FS1").State().Mutate([](sim::ServerState& st) {
    st.fileServers["FS2"] = sim::KnownServer{false, true};
    return true;
  }));
  EXPECT_FALSE(ServerKnown("FS2"));
  // After this second change the lookup by name fails too, not just the reading of the address.
  EXPECT_EQ(GetObjectId("", "FS2", nwobject::FileServer), ObjectId{});
}

}  // namespace
}  // namespace tq
