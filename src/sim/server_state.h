// What a simulated file server keeps between runs: its bindery (users,
// groups, what it knows of other file servers), the password hashes, the
// trustee assignments and the attribute bits of its files. Kept in one TOML
// file per server, which is written atomically and re-read when another
// process (nwsim, a second workstation) has changed it.
#pragma once

#include <array>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/login_crypt.h"
#include "dos/host_paths.h"
#include "sim/file_stamp.h"

namespace tq::sim {

struct BinderyObject {
  uint32_t id = 0;
  uint16_t type = 0;  // 1 user, 2 group
  std::string name;   // upper case
  // Users only.
  std::optional<PasswordHash> passwordHash;  // none: the user cannot log in
  std::vector<std::string> groups;           // names of groups
  bool supervisorEquivalent = false;         // SUPERVISOR always is
  std::optional<uint8_t> accessLevel;        // bindery access level when logged in

  // The object ID in the order the server sends it (most significant first).
  std::array<uint8_t, 4> IdBytes() const {
    return {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
            static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  }
  // Keeps only the hash of the password, as the keyed login needs it.
  void SetPassword(std::string_view password);
  bool operator==(const BinderyObject&) const = default;
};

// How the server's bindery shows another file server (by default every
// server of the network is known, with a readable address).
struct KnownServer {
  bool known = true;
  bool addressReadable = true;
  bool operator==(const KnownServer&) const = default;
};

struct ServerState {
  std::vector<BinderyObject> objects;
  std::map<std::string, KnownServer> fileServers;
  // "VOLUME:DIR\SUB" (upper case, the volume root as "VOLUME:") -> object
  // ID -> rights word.
  std::map<std::string, std::map<uint32_t, uint16_t>> trustees;
  // "VOLUME:DIR\FILE" -> attribute bits kept beyond the host file's.
  std::map<std::string, uint8_t> attributes;

  const BinderyObject* Find(uint32_t id) const;
  const BinderyObject* Find(std::string_view name, uint16_t type) const;
  BinderyObject* Find(std::string_view name, uint16_t type);
  // An ID not yet used, for a new object.
  uint32_t FreeId(uint16_t type) const;
  bool operator==(const ServerState&) const = default;
};

// The bindery's rules that both readers of a state file keep.
// An object ID a state may hold: neither 00000000 nor FFFFFFFF.
bool ValidStateObjectId(uint32_t id);
// The user, or else the group, of that name; what a trustee names.
const BinderyObject* FindUserOrGroup(const ServerState& st, std::string_view name);
// A user in a group the bindery does not hold.
struct MissingGroup {
  std::string user, group;
};
// Once every object is read: SUPERVISOR is supervisor equivalent, the
// objects are in StateOrder, and every group a user is in must exist; the
// first user (in that order) in a group that does not is returned.
std::optional<MissingGroup> KeepBinderyRules(ServerState& st);

// A key of a persisted path: VOLUME: then "\"-separated names of printable
// ASCII characters.
bool ValidStatePath(std::string_view key);

// The order of objects in a state file and after reading one: users, then
// groups, each by name (byte order of the upper-case names).
bool StateOrder(const BinderyObject& a, const BinderyObject& b);

// Reads a state file; throws SimError naming the file, the line and the
// fault. A file that does not exist is an empty state; anything else that
// is not a regular file is a fault.
ServerState LoadServerState(const std::string& file);
// The state a file's text describes, read as TOML; throws SimError naming
// file, the line and the fault.
ServerState ParseServerState(std::string_view text, const std::string& file);
// The same, for a text as FormatServerState writes it (any order of its
// tables and entries), read line by line; nullopt for every other text,
// and for one that ParseServerState would refuse. Where it gives a state,
// it is the one ParseServerState gives.
std::optional<ServerState> ParseFormattedState(std::string_view text);
// The 32 hexadecimal digits of a password hash.
std::optional<PasswordHash> ParseStateHash(std::string_view text);
// The TOML text of a state.
std::string FormatServerState(const ServerState& state, const std::string& serverName);
// Writes the file atomically (a temporary file renamed over it).
void SaveServerState(const std::string& file, const ServerState& state,
                     const std::string& serverName);

// A state bound to its file.
class StateFile {
 public:
  StateFile(std::string file, std::string serverName);
  // First load; throws SimError.
  void Load();
  // The state, re-read first when the file has changed on disk. A file
  // that has become unreadable keeps the last good state.
  const ServerState& Get();
  // Under an exclusive lock: re-reads the file, applies the change and, when
  // it returns true, writes the file. False when the change refused, the
  // file could not be read or written; nothing is then changed.
  bool Mutate(const std::function<bool(ServerState&)>& change);
  const std::string& Path() const { return file_; }

 private:
  FileStamp Current() const;
  // The file as it is now, held open: while it is held, no other file can
  // take its inode number, so an equal stamp later means this very file.
  struct Pinned {
    FileStamp stamp;
    HostFd fd;
  };
  Pinned Pin() const;
  void Remember(Pinned pinned);

  std::string file_, serverName_;
  ServerState state_;
  FileStamp stamp_;
  HostFd pin_;
  bool loaded_ = false;  // state_ is the file as stamp_ saw it
};

}  // namespace tq::sim
