// The simulated workstation shell: the shell's tables, the connections to
// simulated servers, the drive mappings and the routing of requests; and,
// for the DOS layer, the network paths and rights those connections give.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/netware_shell.h"
#include "dos/network_files.h"
#include "sim/sim_network.h"

namespace tq {
class Dos;
}

namespace tq::sim {

// What a workstation shell holds, for a child program of the same
// workstation: the connection tables as the program left them, which server
// each slot is attached to with which connection and login, the network
// drives, and the preferred and primary connections.
struct ShellSnapshot {
  struct Connection {
    uint8_t id = 0;  // 1 to 8
    std::array<uint8_t, nwshell::ConnectionEntrySize> entry{};
    std::array<uint8_t, nwshell::NameEntrySize> name{};
    std::string server;  // empty: the entry is filled in, not attached
    uint8_t number = 0;  // the connection number on that server
    uint32_t loggedIn = 0;
    bool operator==(const Connection&) const = default;
  };
  struct Drive {
    char letter = 0;
    std::string server, volume, rootDir;
    bool operator==(const Drive&) const = default;
  };
  std::vector<Connection> connections;  // slots in use or attached
  std::vector<Drive> drives;            // drives mapped to a volume
  uint8_t preferred = 0, primary = 0;
  bool operator==(const ShellSnapshot&) const = default;
};

class SimShell : public NetWareShell, public NetworkFiles {
 public:
  explicit SimShell(SimNetwork& network);
  ~SimShell() override;

  // Set-up before a run.
  // Attaches the server in the first free slot, logged in as user (empty:
  // attached only), as a login made before the program started. 0 and a
  // fault when that cannot be done.
  uint8_t AttachAtStart(std::string_view server, std::string_view user, std::string& fault);
  // Maps a drive ('A' to 'Z') to a directory of a volume of an attached
  // server (the drive's root stands for that directory).
  bool MapDrive(char letter, std::string_view server, std::string_view volume,
                std::string_view dir, std::string& fault);
  void SetPrimaryConnection(uint8_t id) { primary_ = id; }
  // The DOS layer whose current drive and directories the shell follows.
  void SetDos(Dos* dos) { dos_ = dos; }

  ShellSnapshot Snapshot() const;
  // Takes the snapshot's state over: its tables, its connections (ending
  // those it does not hold) with their logins, its drives, its preferred
  // and primary connections. Checked first: a snapshot naming a server, a
  // connection, a user or a volume this network does not have changes
  // nothing and gives false and the fault.
  bool Restore(const ShellSnapshot& snapshot, std::string& fault);

  // What the shell knows itself (not the tables, which the program may
  // write): the slot attached to a server, and the server of a slot.
  uint8_t SlotOf(std::string_view server) const;
  SimServer* ServerOf(uint8_t id) const;
  ServerConnection* ConnectionOf(uint8_t id) const;
  // The slot a request without a preferred connection goes to: the current
  // drive's server when it is a network drive, else the primary connection.
  uint8_t DefaultSlot() const;
  // How many E2h, E3h and F2h requests reached the shell, for tests that
  // must show whether a request was made.
  int RequestCount() const { return requests_; }

  // NetWareShell.
  uint8_t GetConnectionNumber() override;
  DriveTableSpan GetDriveHandleTable() override { return DriveTableSpan(driveHandle_); }
  DriveTableSpan GetDriveConnectionIdTable() override { return DriveTableSpan(driveConn_); }
  ConnectionTableSpan GetConnectionIdTable() override { return ConnectionTableSpan(connTable_); }
  NameTableSpan GetFileServerNameTable() override { return NameTableSpan(nameTable_); }
  void SetPreferredConnectionId(uint8_t id) override;
  uint8_t GetPreferredConnectionId() override { return preferred_; }
  uint8_t AttachToFileServer(uint8_t id) override;
  uint8_t DetachFromFileServer(uint8_t id) override;
  uint8_t Request(uint8_t function, std::span<const uint8_t> request,
                  std::span<uint8_t> reply) override;
  uint8_t NcpRequest(uint8_t function, std::span<const uint8_t> request,
                     std::span<uint8_t> reply) override;

  // NetworkFiles.
  bool ResolveVolume(std::string_view server, std::string_view volume,
                     std::string& hostRoot) override;
  bool DriveMapping(char letter, std::string& server, std::string& volume,
                    std::string& rootDir) override;
  int CheckRight(std::string_view server, std::string_view volume, std::string_view dir,
                 Right right) override;
  std::optional<uint8_t> GetStoredAttributes(std::string_view server, std::string_view volume,
                                             std::string_view path) override;
  int SetStoredAttributes(std::string_view server, std::string_view volume,
                          std::string_view path, std::optional<uint8_t> attr) override;
  int MoveStoredAttributes(std::string_view server, std::string_view volume, std::string_view from,
                           std::string_view to) override;
  int RemapDrive(char letter, std::string_view server, std::string_view volume) override;

 private:
  struct Slot {
    SimServer* server = nullptr;
    uint8_t number = 0;  // the connection number on that server
  };
  struct DriveRoot {
    std::string volume, dir;
  };
  uint8_t* Entry(uint8_t id) { return connTable_.data() + (id - 1) * nwshell::ConnectionEntrySize; }
  uint8_t* NameEntry(uint8_t id) { return nameTable_.data() + (id - 1) * nwshell::NameEntrySize; }
  uint8_t Connect(uint8_t id, SimServer& server);
  // Lets the server's drive handles follow the DOS layer's directories.
  void Follow(SimServer& server);
  void RenumberByAddress();
  uint8_t SlotFor(std::string_view server) const;  // empty name: default slot
  void ClearDrive(int d);

  SimNetwork& network_;
  Dos* dos_ = nullptr;
  std::array<Slot, nwshell::Slots + 1> slots_{};
  std::array<uint8_t, nwshell::DriveTableSize> driveHandle_{}, driveConn_{};
  std::array<uint8_t, nwshell::Slots * nwshell::ConnectionEntrySize> connTable_{};
  std::array<uint8_t, nwshell::Slots * nwshell::NameEntrySize> nameTable_{};
  std::array<DriveRoot, nwshell::DriveTableSize> driveRoots_{};
  uint8_t preferred_ = 0, primary_ = 0;
  int requests_ = 0;
};

}  // namespace tq::sim
