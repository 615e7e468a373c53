/*
 * Brings the workstation onto a file server by writing an entry into the shell's connection
 * tables, attaching through it and logging a user in. AttachAndLogin runs these steps in order and
 * takes back the entry or the attachment when the next step fails. The entry has to exist first,
 * as the later steps find their slot by server name. Attaching and logging in each make that slot
 * the preferred connection for one call and then put the previous one back.
 */
#include "netware/attach_login.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "contracts/login_crypt.h"
#include "contracts/netware_shell.h"
#include "core/platform.h"
#include "netware/ncp_buffer.h"
#include "netware/shell_state.h"

namespace tq {

std::array<uint8_t, 2 + 1 + 2 + 1 + 48 + 1 + 255> ClearLoginRequest{};

bool AttachAndLogin(std::string_view serverName, std::string_view userName,
                    std::string_view password) {
  if (!NetworkPresent) return false;
  PString<48> current = UserOnServer(serverName);
  if (!current.empty()) {
    // A login under the same name counts as success without the password being tried.
    if (current.view() == userName) return true;
    DetachServer(serverName);
  }
  ServerAddress address;
  if (!GetServerAddress(serverName, address)) return false;
  // The count of the last refresh, made before any detach above.
  if (ConnectionCount >= nwshell::Slots) return false;
  // InsertConnection returns without a sign when no slot is free, so this is found out beforehand.
  bool freeSlot = false;
  for (uint8_t slot = 1; slot <= nwshell::Slots && !freeSlot; ++slot)
    freeSlot = ConnectionSlot(slot)[nwshell::InUseOffset] == 0;
  if (!freeSlot) return false;

  InsertConnection(serverName, address);
  if (!AttachServer(serverName)) {
    RemoveConnection(serverName);
    return false;
  }
  if (!LoginToServer(serverName, userName, password)) {
    DetachServer(serverName);
    return false;
  }
  return true;
}

void InsertConnection(std::string_view serverName, const ServerAddress& address) {
  uint8_t slot = 0;
  for (uint8_t s = 1; s <= nwshell::Slots && slot == 0; ++s)
    if (ConnectionSlot(s)[nwshell::InUseOffset] == 0) slot = s;
  if (slot == 0) return;

  RefreshConnectionList();
  // With attached addresses beginning 10, 20 and 40, a new 30 moves order from 1 to 2 and then 3;
  // the loop after this one raises the 40 from 3 to 4.
  uint8_t order = 1;
  // Place the server among the attached ones by ascending address.
  for (uint8_t k = 1; k <= ConnectionCount; ++k) {
    if (ConnectionList[k].ConnectionId == 0) continue;  // a gap in the order numbers
    const ServerAddress& other = ConnectionList[k].Address;
    for (std::size_t i = 0; i < other.size(); ++i) {
      if (other[i] == address[i]) continue;
      if (other[i] < address[i]) order = static_cast<uint8_t>(k + 1);
      break;
    }
  }
  for (uint8_t k = order; k <= ConnectionCount; ++k)
    if (uint8_t* other = ConnectionSlot(ConnectionList[k].ConnectionId))
      ++other[nwshell::OrderOffset];

  uint8_t* entry = ConnectionSlot(slot);
  std::memset(entry, 0, nwshell::ConnectionEntrySize);
  entry[nwshell::InUseOffset] = 0xFF;
  entry[nwshell::OrderOffset] = order;
  std::memcpy(entry + nwshell::AddressOffset, address.data(), address.size());
  uint8_t* name = ServerNameSlot(slot);
  std::memset(name, 0, nwshell::NameEntrySize);
  // A name as long as the field or longer fills it, with no zero at the end.
  serverName = serverName.substr(0, nwshell::NameEntrySize);
  std::memcpy(name, serverName.data(), serverName.size());
}

void RemoveConnection(std::string_view serverName) {
  uint8_t slot = FindConnection(serverName);
  if (slot == 0) return;
  // Read before the slot is zeroed: entries with higher numbers move down by one to close the gap,
  // so after removing 2 of 1, 2, 3 the old 3 becomes 2.
  uint8_t order = ConnectionSlot(slot)[nwshell::OrderOffset];
  for (uint8_t s = 1; s <= nwshell::Slots; ++s) {
    uint8_t* entry = ConnectionSlot(s);
    if (entry[nwshell::InUseOffset] != 0 && entry[nwshell::OrderOffset] > order)
      --entry[nwshell::OrderOffset];
  }
  std::memset(ServerNameSlot(slot), 0, nwshell::NameEntrySize);
  std::memset(ConnectionSlot(slot), 0, nwshell::ConnectionEntrySize);
}

bool AttachServer(std::string_view serverName) {
  uint8_t slot = FindConnection(serverName);
  if (slot == 0) return false;
  NetWareShell& shell = *Sys().shell;
  uint8_t previous = GetPreferredConnection();
  SetPreferredConnection(slot);
  uint8_t code = shell.AttachToFileServer(slot);
  SetPreferredConnection(previous);
  return code == 0;
}

void DetachServer(std::string_view serverName) {
  uint8_t slot = FindConnection(serverName);
  // Unlike RemoveConnection, this goes through the shell, since the slot may hold a live
  // connection.
  if (slot != 0) Sys().shell->DetachFromFileServer(slot);
}

bool LoginToServer(std::string_view serverName, std::string_view userName,
                   std::string_view password) {
  uint8_t slot = FindConnection(serverName);
  if (slot == 0) return false;
  uint8_t previous = GetPreferredConnection();
  // LoginObject names no server in its requests, so the preferred connection decides where the
  // login goes.
  SetPreferredConnection(slot);
  uint8_t code = LoginObject(userName, password, nwobject::User);
  SetPreferredConnection(previous);
  return code == 0;
}

uint8_t LoginObject(std::string_view name, std::string_view password, uint16_t objectType) {
  LoginKey key{};
  {
    ncp::Request req(ncp::Request::Kind::Ncp, 0x17);
    uint8_t code = ServerNcpRequest(0x17, "", req.Span(), key);
    if (code != 0) {
      // No encrypted login on this server: the password goes in the clear,
      // and the buffer that held it is wiped at once.
      std::size_t size;
      {
        ncp::Request login(ncp::Request::Kind::Service, 0x14);
        login.WordHiLo(objectType).Text(name, 48).Text(password);
        size = login.Data().size();
        // The builder's copy is gone after this block, so the request is sent from this buffer,
        // and only its first size bytes.
        std::copy(login.Data().begin(), login.Data().end(), ClearLoginRequest.begin());
      }  // the builder wipes its own copy
      std::vector<uint8_t> reply = ncp::ServiceReply(0);
      code = ServerRequest(nwshell::BinderyServices, "",
                           std::span<const uint8_t>(ClearLoginRequest.data(), size), reply);
      WipeSecret(ClearLoginRequest.data(), ClearLoginRequest.size());
      return code;
    }
  }
  ObjectId id;
  // The hash depends on the object ID as well as the password, so a name the server does not know
  // ends the login here.
  uint8_t code = GetObjectIdCode("", name, objectType, id);
  if (code != 0) return code;
  PasswordHash hash = HashPassword(id, password);
  LoginAnswer answer = LoginKeyAnswer(hash, key);
  WipeSecret(hash.data(), hash.size());
  WipeSecret(key.data(), key.size());
  // The answer computed from the hash and the server's key goes out in place of the password.
  ncp::Request login(ncp::Request::Kind::Ncp, 0x18);
  login.Bytes(answer).WordHiLo(objectType).Text(name, 48);
  WipeSecret(answer.data(), answer.size());
  code = ServerNcpRequest(0x17, "", login.Span(), {});
  return code;
}

}  // namespace tq
