/*
 * Puts single questions to a file server's bindery and takes the answer out of a fixed reply
 * layout, whose data starts after two bytes. An empty server name is passed on as it is, leaving
 * the choice of server to ServerRequest. A failed request comes back as an empty, zero or false
 * result; GetObjectIdCode also hands on the completion code.
 */
#include "netware/bindery.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "netware/ncp_buffer.h"
#include "netware/shell_state.h"

namespace tq {

namespace {

constexpr std::size_t NameField = 48;

PString<48> NameFromField(const uint8_t* field) {
  // A 48-character name fills the field and has no zero after it, so the search stops at the
  // field's end.
  const void* nul = std::memchr(field, 0, NameField);
  std::size_t n = nul ? static_cast<const uint8_t*>(nul) - field : NameField;
  return PString<48>(std::string_view(reinterpret_cast<const char*>(field), n));
}

}  // namespace

uint8_t GetObjectIdCode(std::string_view serverName, std::string_view objectName,
                        uint16_t objectType, ObjectId& id) {
  // Cleared first, so that GetObjectId returns the zero ID after a failure.
  id = {};
  ncp::Request req(ncp::Request::Kind::Service, 0x35);
  req.WordHiLo(objectType).Text(objectName, NameField);
  std::vector<uint8_t> reply = ncp::ServiceReply(54);
  uint8_t code = ServerRequest(nwshell::BinderyServices, serverName, req.Span(), reply);
  if (code == 0) std::memcpy(id.data(), reply.data() + 2, 4);
  return code;
}

ObjectId GetObjectId(std::string_view serverName, std::string_view objectName,
                     uint16_t objectType) {
  ObjectId id;
  GetObjectIdCode(serverName, objectName, objectType, id);
  return id;
}

void GetObjectName(std::string_view serverName, const ObjectId& id, PString<48>& name,
                   uint8_t& type) {
  name = "";
  type = 0;
  ncp::Request req(ncp::Request::Kind::Service, 0x36);
  req.Bytes(id);
  // The 54 bytes are the ID (4), the type (2) and the name (48); the type has its high byte first,
  // so offset 5 is its low byte.
  std::vector<uint8_t> reply = ncp::ServiceReply(54);
  if (ServerRequest(nwshell::BinderyServices, serverName, req.Span(), reply) != 0) return;
  type = reply[2 + 5];
  name = NameFromField(reply.data() + 2 + 6);
}

bool GetServerAddress(std::string_view serverName, ServerAddress& address) {
  ncp::Request req(ncp::Request::Kind::Service, 0x3D);
  req.WordHiLo(nwobject::FileServer).Text(serverName, NameField).Byte(1).Text("NET_ADDRESS");
  std::vector<uint8_t> reply = ncp::ServiceReply(130);
  // Asked without naming a server to send to, as the one in question may not be attached yet.
  if (ServerRequest(nwshell::BinderyServices, "", req.Span(), reply) != 0) return false;
  std::memcpy(address.data(), reply.data() + 2, address.size());
  return true;
}

bool ServerKnown(std::string_view serverName) {
  ServerAddress address;
  return GetServerAddress(serverName, address);
}

PString<48> UserOnServer(std::string_view serverName) {
  if (!NetworkPresent) return {};
  uint8_t slot = FindConnection(serverName);
  if (slot == 0) return {};
  ncp::Request req(ncp::Request::Kind::Service, 0x16);
  req.Byte(ConnectionSlot(slot)[nwshell::ConnectionNumberOffset]);
  std::vector<uint8_t> reply = ncp::ServiceReply(62);
  if (ServerRequest(nwshell::BinderyServices, serverName, req.Span(), reply) != 0) return {};
  ObjectId id;
  std::memcpy(id.data(), reply.data() + 2, 4);
  // A zero ID means attached but not logged in, which callers see as no user.
  if (IsZeroId(id)) return {};
  return NameFromField(reply.data() + 2 + 6);
}

bool IsSupervisor(std::string_view serverName) {
  if (FindConnection(serverName) == 0) return false;
  ncp::Request req(ncp::Request::Kind::Service, 0x46);
  std::vector<uint8_t> reply = ncp::ServiceReply(5);
  if (ServerRequest(nwshell::BinderyServices, serverName, req.Span(), reply) != 0) return false;
  uint8_t level = reply[2];
  // The low half is the read level and the high half the write level; 0x33 passes, 0x31 and 0x23
  // do not.
  return (level & 0x0F) >= 0x03 && (level & 0xF0) >= 0x30;
}

PString<48> UserNameForHexId(std::string_view hexId) {
  std::string text(hexId);
  ObjectId id = HexToId(text, 0);
  if (IsZeroId(id)) return {};
  PString<48> name;
  uint8_t type = 0;
  GetObjectName(CurrentServer.view(), id, name, type);
  // A group's ID gives an empty name here, as only type User is let through.
  if (!name.empty() && type == nwobject::User) return name;
  return {};
}

}  // namespace tq
