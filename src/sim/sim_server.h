// A simulated file server: its configuration, its persistent state, the
// connections of workstations, the rights it grants, and its answers to the
// shell's requests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/login_crypt.h"
#include "sim/net_types.h"
#include "sim/server_state.h"

namespace tq::sim {

class SimNetwork;

struct ServerConfig {
  std::string name;            // upper case
  uint8_t version = 3, revision = 11;
  NetAddress address{};
  bool encryptedLogin = true;  // offers the keyed login (and then refuses clear passwords)
  std::map<std::string, std::string> volumes;  // name -> host directory
  std::string stateFile;
  uint16_t maxConnections = 250;
};

// A directory handle: a temporary one names a fixed directory; a drive's
// handle follows that drive's current directory below the drive's root.
struct DirHandle {
  std::string volume;
  std::string dir;  // volume-relative, upper case, "\"-separated
  char drive = 0;   // 'A' to 'Z' for a drive's handle
};

struct ServerConnection {
  uint8_t number = 0;
  uint32_t loggedIn = 0;  // object ID, 0 = not logged in
  std::optional<LoginKey> loginKey;
  std::map<uint8_t, DirHandle> handles;
};

// Completion codes the simulated server answers with.
namespace cc {
constexpr uint8_t Ok = 0x00, NoModifyPrivileges = 0x8C, InvalidVolume = 0x98, AccessDenied = 0xA8,
                  BadDirectoryHandle = 0x9B, InvalidPath = 0x9C, NoPropertyRead = 0xF9,
                  NoSuchProperty = 0xFB, UnknownRequest = 0xFB, NoSuchObject = 0xFC,
                  BadStation = 0xFD, Failure = 0xFF;
}

class SimServer {
 public:
  SimServer(ServerConfig config, const SimNetwork* network);

  const ServerConfig& Config() const { return config_; }
  const std::string& Name() const { return config_.name; }
  bool IsNetWare3() const { return config_.version >= 3; }
  StateFile& State() { return state_; }

  // A connection number this server hands out: 1 to its maximum, and at
  // most 250.
  bool GivesNumber(unsigned number) const {
    return number >= 1 && number <= config_.maxConnections && number <= 250;
  }
  // A new connection of a workstation; nullptr when the server is full.
  ServerConnection* Connect();
  // The connection with this number, made when there is none: a
  // workstation's connection that another process of the same workstation
  // holds. nullptr for a number the server does not give.
  ServerConnection* ConnectAs(uint8_t number);
  void Disconnect(uint8_t number);
  ServerConnection* Connection(uint8_t number);

  // The drive's current directory below its root, as the DOS layer keeps it
  // ("TQ\DATA", empty at the root), for the handles that follow a drive.
  void SetDriveDirectorySource(std::function<std::string(char)> source) {
    driveDir_ = std::move(source);
  }
  // Where login keys come from (random by default); a key whose halves are
  // equal is never handed out.
  void SetLoginKeySource(std::function<LoginKey()> source) { keySource_ = std::move(source); }

  // Answers an E2h/E3h request or a raw NCP request of the connection.
  uint8_t Request(ServerConnection& c, uint8_t function, std::span<const uint8_t> request,
                  std::span<uint8_t> reply);
  uint8_t NcpRequest(ServerConnection& c, uint8_t function, std::span<const uint8_t> request,
                     std::span<uint8_t> reply);

  // Rights of an object at a volume-relative path, in the server's own
  // form: a byte on older servers, on 3.x a word without the open bit.
  uint16_t EffectiveRights(uint32_t objectId, std::string_view volume, std::string_view path);
  // Every right this server knows.
  uint16_t AllRights() const { return IsNetWare3() ? 0x1FB : 0xFF; }
  // The host directory of a volume.
  bool VolumeRoot(std::string_view volume, std::string& hostRoot) const;
  // Access level of a connection's login (0 when not logged in).
  uint8_t AccessLevel(uint32_t objectId);
  // Sets a user's password hash; false when there is no such user or the
  // state cannot be written.
  bool SetPassword(std::string_view user, std::string_view password);

 private:
  // The handlers of the requests, one per request (sim_server_requests.cpp).
  struct Requests;
  struct Path {
    std::string volume;
    std::vector<std::string> parts;
    std::string Key() const;  // VOLUME:DIR\SUB
    std::string Dir() const;  // DIR\SUB
  };
  // Resolves a handle and a NetWare path (VOLUME:DIR, or relative to the
  // handle) to a volume path; a completion code on failure.
  uint8_t ResolvePath(ServerConnection& c, uint8_t handle, std::string_view text, Path& out);
  // Ok when the path names a directory (or, unless directoryOnly, a file)
  // on the host; InvalidPath when it names nothing there, AccessDenied for
  // a symbolic link that leads out of the volume.
  uint8_t CheckEntry(const Path& p, bool directoryOnly);
  uint8_t AddTrustee(ServerConnection& c, uint8_t handle, uint32_t id, uint16_t rights,
                     std::string_view path, bool filesToo);
  LoginKey NewLoginKey();
  bool CheckAnswer(uint32_t id, const LoginKey& key, std::span<const uint8_t> answer);

  ServerConfig config_;
  const SimNetwork* network_;
  StateFile state_;
  std::map<uint8_t, ServerConnection> connections_;
  std::function<std::string(char)> driveDir_;
  std::function<LoginKey()> keySource_;
};

}  // namespace tq::sim
