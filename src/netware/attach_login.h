// Attaching the workstation to a file server through a free slot of the
// shell's tables, logging a bindery user in there (by the keyed login where
// the server offers it), and detaching again.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "netware/bindery.h"

namespace tq {

// Leaves the workstation attached to the server and logged in as the user,
// or reports failure with the tables as they were.
bool AttachAndLogin(std::string_view serverName, std::string_view userName,
                    std::string_view password);
// Ends the connection to the server (or to the server a path begins with)
// and any login on it; nothing when it is not attached.
void DetachServer(std::string_view serverName);

// The steps, for tests and callers that need only one of them.
void InsertConnection(std::string_view serverName, const ServerAddress& address);
void RemoveConnection(std::string_view serverName);
bool AttachServer(std::string_view serverName);
bool LoginToServer(std::string_view serverName, std::string_view userName,
                   std::string_view password);
// The request buffer of the clear-password login: type, name and password
// with their lengths after the length word and subfunction. Zero again as
// soon as the request has been answered.
extern std::array<uint8_t, 2 + 1 + 2 + 1 + 48 + 1 + 255> ClearLoginRequest;

// Logs the object in on the preferred server: completion code, 0 = done.
uint8_t LoginObject(std::string_view name, std::string_view password, uint16_t objectType);

}  // namespace tq
