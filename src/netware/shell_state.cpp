/*
 * Keeps the program's picture of the NetWare shell and sends each request to the server it names.
 * Start-up first clears the shared state, then finds the program's directory, takes over the
 * shell's tables and reads the attached servers. Only then can the home directory be normalised,
 * because that looks up the drive's server and may itself send a request. The current server is
 * cut from the normalised result. Each request to a named server looks it up afresh, makes it the
 * preferred connection for that one call and then restores the previous one.
 */
#include "netware/shell_state.h"

#include <cstring>

#include "core/platform.h"
#include "dos/dos.h"
#include "netware/paths_rights.h"

namespace tq {

bool NetworkPresent = false;
uint8_t* DriveHandleTable = nullptr;
uint8_t* DriveConnectionIdTable = nullptr;
uint8_t* ConnectionIdTable = nullptr;
uint8_t* FileServerNameTable = nullptr;
std::array<ConnectionEntry, nwshell::Slots + 1> ConnectionList;
uint8_t ConnectionCount = 0;
String255 HomePath;
PString<50> CurrentServer;

namespace {

// Slots count from 1, and 0 stands for no connection, so the id - 1 in the functions below cannot
// go negative.
bool ValidSlot(uint8_t id) { return id >= 1 && id <= nwshell::Slots; }

}  // namespace

uint8_t* ConnectionSlot(uint8_t id) {
  if (ConnectionIdTable == nullptr || !ValidSlot(id)) return nullptr;
  return ConnectionIdTable + (id - 1) * nwshell::ConnectionEntrySize;
}

uint8_t* ServerNameSlot(uint8_t id) {
  if (FileServerNameTable == nullptr || !ValidSlot(id)) return nullptr;
  return FileServerNameTable + (id - 1) * nwshell::NameEntrySize;
}

PString<48> SlotServerName(uint8_t id) {
  const uint8_t* entry = ServerNameSlot(id);
  if (entry == nullptr) return {};
  // A name that fills all 48 bytes has no NUL, so the search stops at the entry's end and takes
  // the whole entry.
  const void* nul = std::memchr(entry, 0, nwshell::NameEntrySize);
  std::size_t n = nul ? static_cast<const uint8_t*>(nul) - entry : nwshell::NameEntrySize;
  return PString<48>(std::string_view(reinterpret_cast<const char*>(entry), n));
}

void InitNetServices() {
  Dos& dos = *Sys().dos;
  std::string path = dos.ProgramPath();
  // Keep the directory: a drive root keeps only its colon.
  std::size_t i = path.size();
  while (i > 1 && path[i - 1] != '\\' && path[i - 1] != ':') --i;
  // i is now the length up to and including the last separator. C:\TQ\TQ.EXE gives 6 and C:\TQ,
  // while C:\TQ.EXE gives 3 and C:. A name without a separator gives an empty home.
  if (i == 0)
    HomePath = "";
  else if (path[i - 1] == ':')
    HomePath = path.substr(0, i);
  else
    HomePath = path.substr(0, i - 1);
  // X:\PROGRAM.EXE leaves X: alone, which stands for the drive's root here
  // (as the search below takes it), not for its current directory.
  bool driveRoot = i == 3 && path.size() > 2 && path[1] == ':' && path[2] == '\\';

  SearchRec rec;
  std::string sub = HomePath.str() + "\\TESSIMAL";
  // A DOS search with these attributes also finds ordinary files, so the directory bit is tested
  // before the name is taken as a subdirectory.
  if (dos.FindFirst(sub, dosattr::Hidden | dosattr::Directory, rec) == 0 &&
      (rec.attr & dosattr::Directory) != 0) {
    HomePath += "\\TESSIMAL";
    driveRoot = false;
  }

  NetWareShell* shell = Sys().shell;
  // A loaded shell that reports connection number 0 is treated like no network at all.
  NetworkPresent = shell != nullptr && shell->GetConnectionNumber() != 0;
  if (NetworkPresent) {
    DriveHandleTable = shell->GetDriveHandleTable().data();
    DriveConnectionIdTable = shell->GetDriveConnectionIdTable().data();
    ConnectionIdTable = shell->GetConnectionIdTable().data();
    FileServerNameTable = shell->GetFileServerNameTable().data();
    // The list has to be filled from the tables just set. The backslash must also be added before
    // NormalizePath, which would read a bare F: as the drive's current directory.
    RefreshConnectionList();
    if (driveRoot) HomePath += "\\";
    NormalizePath(HomePath);
  } else {
    DriveHandleTable = DriveConnectionIdTable = ConnectionIdTable = FileServerNameTable = nullptr;
    ConnectionCount = 0;
  }

  // A home that still has its drive letter lies on no server. SERVER\SYS:TQ gives SERVER.
  if (HomePath.size() >= 2 && HomePath[1] == ':') {
    CurrentServer = "";
  } else {
    std::string_view home = HomePath.view();
    CurrentServer = home.substr(0, home.find('\\'));
  }
}

void RefreshConnectionList() {
  ConnectionCount = 0;
  // A gap in the shell's order numbers must read as no server, not as the
  // server an earlier refresh found there.
  ConnectionList.fill(ConnectionEntry{});
  if (ConnectionIdTable == nullptr) return;
  for (uint8_t slot = 1; slot <= nwshell::Slots; ++slot) {
    const uint8_t* entry = ConnectionSlot(slot);
    if (entry[nwshell::InUseOffset] == 0) continue;
    uint8_t k = entry[nwshell::OrderOffset];
    // An order number outside 1 to 8 cannot index the list.
    if (k < 1 || k > nwshell::Slots) continue;
    ConnectionEntry& e = ConnectionList[k];
    e.Name = SlotServerName(slot);
    e.ConnectionId = slot;
    std::memcpy(e.Address.data(), entry + nwshell::AddressOffset, nwshell::AddressSize);
    // This is the highest order number, not the number of servers: orders 1 and 3 give 3, with
    // entry 2 left empty.
    if (k > ConnectionCount) ConnectionCount = k;
  }
}

uint8_t FindConnection(std::string_view serverName) {
  if (ConnectionIdTable == nullptr || FileServerNameTable == nullptr) return 0;
  serverName = serverName.substr(0, serverName.find('\\'));
  // The list is read again for each lookup, so a server attached or detached since the last one is
  // noticed. Names are compared exactly, upper and lower case included.
  RefreshConnectionList();
  for (uint8_t k = 1; k <= ConnectionCount; ++k)
    if (ConnectionList[k].Name.view() == serverName) return ConnectionList[k].ConnectionId;
  return 0;
}

uint8_t GetPreferredConnection() {
  NetWareShell* shell = Sys().shell;
  return shell ? shell->GetPreferredConnectionId() : 0;
}

void SetPreferredConnection(uint8_t id) {
  if (NetWareShell* shell = Sys().shell) shell->SetPreferredConnectionId(id);
}

namespace {

// Runs one shell call with the named server as preferred connection. An unattached server returns
// FFh before anything is changed, and an empty name leaves the preferred connection as it is.
template <typename Issue>
uint8_t Routed(std::string_view serverName, Issue issue) {
  NetWareShell* shell = Sys().shell;
  if (shell == nullptr) return 0xFF;
  uint8_t id = 0;
  if (!serverName.empty()) {
    id = FindConnection(serverName);
    if (id == 0) return 0xFF;
  }
  uint8_t previous = shell->GetPreferredConnectionId();
  if (!serverName.empty()) shell->SetPreferredConnectionId(id);
  uint8_t code = issue(*shell);
  // The preferred connection is the shell's own state and outlives this call; left changed, it
  // would send later requests without a server name to the wrong server.
  if (!serverName.empty()) shell->SetPreferredConnectionId(previous);
  return code;
}

}  // namespace

uint8_t ServerRequest(uint8_t service, std::string_view serverName,
                      std::span<const uint8_t> request, std::span<uint8_t> reply) {
  return Routed(serverName,
                [&](NetWareShell& shell) { return shell.Request(service, request, reply); });
}

uint8_t ServerNcpRequest(uint8_t function, std::string_view serverName,
                         std::span<const uint8_t> request, std::span<uint8_t> reply) {
  return Routed(serverName, [&](NetWareShell& shell) {
    return shell.NcpRequest(function, request, reply);
  });
}

void ResetNetServices() {
  NetworkPresent = false;
  DriveHandleTable = DriveConnectionIdTable = ConnectionIdTable = FileServerNameTable = nullptr;
  ConnectionList = {};
  ConnectionCount = 0;
  HomePath = "";
  CurrentServer = "";
}

// The reset is needed because InitNetServices, when it finds no network, clears the count but not
// the old entries of ConnectionList.
void StartNetServices() {
  ResetNetServices();
  InitNetServices();
}

}  // namespace tq
