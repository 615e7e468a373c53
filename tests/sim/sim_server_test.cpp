// The simulated server's requests: each request reaches its handler, and a
// server answers only the requests it offers.
#include "sim/sim_server.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/network_fixture.h"

namespace tq {
namespace {

TEST(SimServerRequests, EachServerAnswersTheRequestsItOffers) {
  NetworkFixture net(false);
  std::string ws = net.Tree().Read("ws.toml");
  // FS2 (2.15) takes clear passwords only.
  ws.insert(ws.find("volumes = { SYS = \"fs2/sys\" }"), "encrypted_login = false\n");
  net.Tree().Write("ws.toml", ws);
  net.Load();
  struct Case {
    const char* server;
    bool ncp;
    uint8_t function;
    std::vector<uint8_t> payload;  // the subfunction and the fields
    uint8_t code;
  } cases[] = {
      {"FS1", false, 0xE3, {0x11}, sim::cc::Ok},                 // Get File Server Information
      {"FS1", false, 0xE3, {0x46}, sim::cc::Ok},                 // Get Bindery Access Level
      {"FS1", false, 0xE2, {0x01, 7}, sim::cc::BadDirectoryHandle},
      {"FS1", false, 0xE2, {0x99}, sim::cc::UnknownRequest},
      {"FS1", false, 0xE4, {0x11}, sim::cc::UnknownRequest},
      {"FS1", false, 0xE3, {0x16}, sim::cc::Failure},            // its fields missing
      {"FS1", true, 0x17, {0x17}, sim::cc::Ok},                  // Get Login Key
      {"FS2", true, 0x17, {0x17}, sim::cc::UnknownRequest},      // no keyed login there
      {"FS1", true, 0x16, {0x2A, 0, 4, 'S', 'Y', 'S', ':'}, sim::cc::Ok},
      {"FS2", true, 0x16, {0x2A, 0, 4, 'S', 'Y', 'S', ':'}, sim::cc::UnknownRequest},  // 3.x only
      {"FS1", true, 0xE3, {0x11}, sim::cc::UnknownRequest},      // not an NCP function
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " " + std::to_string(c.function) + "/" +
                 std::to_string(c.payload[0]));
    sim::SimServer& server = net.Server(c.server);
    sim::ServerConnection* conn = server.Connect();
    ASSERT_NE(conn, nullptr);
    std::vector<uint8_t> request, reply(200, 0);
    uint16_t n = static_cast<uint16_t>(c.payload.size());
    if (c.ncp) {
      request = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    } else {
      request = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
      reply[0] = 198;
    }
    request.insert(request.end(), c.payload.begin(), c.payload.end());
    uint8_t code = c.ncp ? server.NcpRequest(*conn, c.function, request, reply)
                         : server.Request(*conn, c.function, request, reply);
    EXPECT_EQ(code, c.code);
    server.Disconnect(conn->number);
  }
}

TEST(SimServer, GivesTheNumbersOneToItsMaximumAndAtMost250) {
  struct Case {
    uint16_t max;
    unsigned number;
    bool gives;
  } cases[] = {
      {250, 0, false}, {250, 1, true},  {250, 250, true}, {250, 251, false}, {250, 255, false},
      {300, 250, true}, {300, 251, false}, {3, 3, true},  {3, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max) + " " + std::to_string(c.number));
    sim::ServerConfig config;
    config.name = "FS9";
    config.maxConnections = c.max;
    sim::SimServer server(config, nullptr);
    EXPECT_EQ(server.GivesNumber(c.number), c.gives);
    sim::ServerConnection* conn = server.ConnectAs(static_cast<uint8_t>(c.number));
    EXPECT_EQ(conn != nullptr, c.gives);
    if (conn) {
      EXPECT_EQ(conn->number, c.number);
    }
  }
  // Connect hands out the lowest free number, and none beyond the maximum.
  sim::ServerConfig config;
  config.name = "FS9";
  config.maxConnections = 2;
  sim::SimServer server(config, nullptr);
  ASSERT_NE(server.ConnectAs(1), nullptr);
  sim::ServerConnection* conn = server.Connect();
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->number, 2);
  EXPECT_EQ(server.Connect(), nullptr);
}

}  // namespace
}  // namespace tq
