// What the program knows of the NetWare shell: whether one is loaded, its
// tables, the attached servers, the program's home directory and the
// server it lies on; and the routing of a request to a named server.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "contracts/netware_shell.h"
#include "core/pstring.h"

namespace tq {

struct ConnectionEntry {
  PString<48> Name;
  uint8_t ConnectionId = 0;  // the table slot, 1 to 8
  std::array<uint8_t, nwshell::AddressSize> Address{};
};

// True when the shell reported a connection number at the last start-up run.
extern bool NetworkPresent;
// The shell's tables (null while no shell is loaded).
extern uint8_t* DriveHandleTable;        // 32 bytes
extern uint8_t* DriveConnectionIdTable;  // 32 bytes
extern uint8_t* ConnectionIdTable;       // 8 entries of 32 bytes, slot 1 first
extern uint8_t* FileServerNameTable;     // 8 entries of 48 bytes, slot 1 first
// The attached servers by order number: entries 1 to ConnectionCount are
// valid; entry 0 is never used.
extern std::array<ConnectionEntry, nwshell::Slots + 1> ConnectionList;
extern uint8_t ConnectionCount;
// The program's own directory, normalised, and the server it lies on
// (empty on a local drive or without a shell).
extern String255 HomePath;
extern PString<50> CurrentServer;

// Table entries of a slot 1 to 8.
uint8_t* ConnectionSlot(uint8_t id);
uint8_t* ServerNameSlot(uint8_t id);
// A name of a File Server Name Table entry: the text before its first NUL.
PString<48> SlotServerName(uint8_t id);

void InitNetServices();
void RefreshConnectionList();
// Connection ID 1 to 8 of the server (only the text before a "\" counts),
// or 0.
uint8_t FindConnection(std::string_view serverName);
uint8_t GetPreferredConnection();
void SetPreferredConnection(uint8_t id);
// One E2h or E3h request to the named server (empty: the shell's default
// server). FFh at once when the server is not attached.
uint8_t ServerRequest(uint8_t service, std::string_view serverName,
                      std::span<const uint8_t> request, std::span<uint8_t> reply);
// One raw NCP request (F2h) to the named server.
uint8_t ServerNcpRequest(uint8_t function, std::string_view serverName,
                         std::span<const uint8_t> request, std::span<uint8_t> reply);

// Forgets what an earlier run knew: no shell, no tables, no home.
void ResetNetServices();
// Module start-up: ResetNetServices, then InitNetServices.
void StartNetServices();

}  // namespace tq
