// Questions to a file server's bindery: who an object is, a file server's
// network address, who is logged in on the workstation's connection, and
// whether that login has supervisor rank. An empty server name means the
// shell's default server.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/pstring.h"
#include "netware/object_id.h"

namespace tq {

namespace nwobject {
constexpr uint16_t User = 1, Group = 2, FileServer = 4;
}

using ServerAddress = std::array<uint8_t, 12>;  // network 4, node 6, socket 2

// 0 when the request fails.
ObjectId GetObjectId(std::string_view serverName, std::string_view objectName,
                     uint16_t objectType);
// The same, with the request's completion code.
uint8_t GetObjectIdCode(std::string_view serverName, std::string_view objectName,
                        uint16_t objectType, ObjectId& id);
// Name and low byte of the type; empty and 0 when the request fails.
void GetObjectName(std::string_view serverName, const ObjectId& id, PString<48>& name,
                   uint8_t& type);
// Asked of the default server, whose bindery knows the other servers.
bool GetServerAddress(std::string_view serverName, ServerAddress& address);
bool ServerKnown(std::string_view serverName);
// The object logged in on the workstation's connection to the server (or to
// the server a path begins with); empty when none.
PString<48> UserOnServer(std::string_view serverName);
bool IsSupervisor(std::string_view serverName);
// The user that an 8-digit hex ID names on the current server; empty when
// it names no user.
PString<48> UserNameForHexId(std::string_view hexId);

}  // namespace tq
