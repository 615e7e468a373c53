/*
 * Builds the simulated network from a parsed workstation description and joins it to the DOS
 * layer. Parse runs the helpers in a fixed order, each needing the one before: state directory,
 * servers, their state files, connections with logins, then mapped drives. A session file, when
 * set, replaces the start-up connections after the description has been checked. Faults leave as
 * WorkstationError with a file and line, and the finished objects are stored in the members only
 * at the end. Connect comes after Parse and does nothing when there are no servers.
 */
#include "sim/network_setup.h"

#include <filesystem>

#include "dos/host_dos.h"
#include "dos/host_paths.h"
#include "sim/net_types.h"
#include "sim/session.h"
#include "sim/sim_error.h"

namespace tq::sim {

namespace {

// This and the two readers below rely on WorkstationFault not returning: the value is dereferenced
// right after the check.
std::string Str(const Workstation& ws, const toml::node& n, const std::string& what) {
  if (!n.is_string()) WorkstationFault(ws, LineOf(n), what + " must be a string");
  return std::string(*n.value<std::string>());
}

bool Bool(const Workstation& ws, const toml::node& n, const std::string& what) {
  if (!n.is_boolean()) WorkstationFault(ws, LineOf(n), what + " must be true or false");
  return *n.value<bool>();
}

const toml::table& Table(const Workstation& ws, const toml::node& n, const std::string& what) {
  if (!n.is_table()) WorkstationFault(ws, LineOf(n), what + " must be a table");
  return *n.as_table();
}

// "3.11" -> version 3, revision 11; "2.2" -> 2, 2.
bool ParseVersion(std::string_view text, uint8_t& version, uint8_t& revision) {
  std::size_t dot = text.find('.');
  // Accepts one digit, a dot and one or two digits, nothing else. The upper limit of four
  // characters also keeps the revision at 99 or less, so it fits in a byte.
  if (dot != 1 || text.size() < 3 || text.size() > 4) return false;
  if (text[0] < '1' || text[0] > '9') return false;
  unsigned r = 0;
  for (char c : text.substr(2)) {
    if (c < '0' || c > '9') return false;
    // The revision is read as a whole number, not as a decimal fraction: 2.2 gives 2 and 2.15
    // gives 15, so 3.1 and 3.10 are different versions.
    r = r * 10 + static_cast<unsigned>(c - '0');
  }
  version = static_cast<uint8_t>(text[0] - '0');
  revision = static_cast<uint8_t>(r);
  return true;
}

// The primary server as [network] or a [[connections]] entry names it.
struct Primary {
  std::string server;
  int line = 0;
};

// [network]: where the state files are, and the primary server.
void ReadNetworkTable(const toml::table& doc, const Workstation& ws, std::string& stateDir,
                      Primary& primary) {
  const toml::node* n = doc.get("network");
  // Without the section the caller's values stand: the state directory stays the description's own
  // base directory and no primary server is named.
  if (!n) return;
  for (auto&& [k, v] : Table(ws, *n, "network")) {
    if (k == "state_dir") {
      stateDir = HostPathFrom(ws, Str(ws, v, "state_dir"));
      if (!IsHostDirectory(stateDir))
        WorkstationFault(ws, LineOf(v), "state directory \"" + stateDir + "\" does not exist");
    } else if (k == "primary") {
      // Stored upper case because AttachConnections compares it with upper-cased server names. The
      // line is kept for a fault that can only be found once the connections are made.
      primary.server = Upper(Str(ws, v, "primary"));
      primary.line = LineOf(v);
    } else {
      WorkstationFault(ws, LineOf(k), "unknown key \"" + std::string(k.str()) + "\" in [network]");
    }
  }
}

// One [servers.NAME] table.
ServerConfig ReadServer(const Workstation& ws, const toml::key& k, const toml::node& v, int line) {
  ServerConfig cfg;
  cfg.name = Upper(k.str());
  // Tracks whether the key was present, so that a missing address is told apart from any address
  // value that was written out.
  bool haveAddress = false;
  for (auto&& [sk, sv] : Table(ws, v, "servers." + cfg.name)) {
    std::string_view key = sk.str();
    if (key == "version") {
      std::string text = Str(ws, sv, "version");
      if (!ParseVersion(text, cfg.version, cfg.revision))
        WorkstationFault(ws, LineOf(sv), "version \"" + text + "\" of server " + cfg.name +
                                             " is not a NetWare version such as 2.15 or 3.11");
    } else if (key == "address") {
      std::string text = Str(ws, sv, "address");
      auto a = ParseNetAddress(text);
      if (!a)
        WorkstationFault(ws, LineOf(sv), "bad address \"" + text + "\" of server " + cfg.name +
                                             " (network:node:socket in hexadecimal, "
                                             "e.g. 00000001:000000000001:0451)");
      cfg.address = *a;
      haveAddress = true;
    } else if (key == "encrypted_login") {
      cfg.encryptedLogin = Bool(ws, sv, "encrypted_login");
    } else if (key == "volumes") {
      for (auto&& [vk, vv] : Table(ws, sv, "volumes of server " + cfg.name)) {
        std::string vol = Upper(vk.str());
        // Volume names follow the bindery rule but with a tighter limit, 15 characters instead of
        // 47.
        if (!ValidBinderyName(vol) || vol.size() > 15)
          WorkstationFault(ws, LineOf(vk), "\"" + std::string(vk.str()) + "\" is not a volume name");
        std::string host = HostPathFrom(ws, Str(ws, vv, "volume " + vol));
        if (!IsHostDirectory(host))
          WorkstationFault(ws, LineOf(vv), "host directory \"" + host + "\" of volume " +
                                               cfg.name + "\\" + vol + ": does not exist");
        // TOML keys differ by case, volume names here do not: sys and SYS are two keys in the
        // table but one volume, so the second is refused instead of replacing the first.
        if (cfg.volumes.count(vol)) WorkstationFault(ws, LineOf(vk), "duplicate volume " + vol);
        cfg.volumes[vol] = host;
      }
    } else {
      WorkstationFault(ws, LineOf(sk), "unknown key \"" + std::string(key) + "\" for server " + cfg.name);
    }
  }
  // Checked after the loop because the keys may come in any order. The fault gets the line of the
  // server's own heading, as there is no key to point at.
  if (!haveAddress) WorkstationFault(ws, line, "server " + cfg.name + " has no address");
  if (cfg.volumes.empty()) WorkstationFault(ws, line, "server " + cfg.name + " has no volumes");
  return cfg;
}

// [servers]: every server with its state file in stateDir.
void AddServers(const toml::table& doc, const Workstation& ws, const std::string& stateDir,
                SimNetwork& network) {
  const toml::node* n = doc.get("servers");
  if (!n) return;
  std::map<std::string, int> serverLines;
  for (auto&& [k, v] : Table(ws, *n, "servers")) {
    const std::string name = Upper(k.str());
    int line = LineOf(k);
    if (!ValidBinderyName(name))
      WorkstationFault(ws, line, "\"" + std::string(k.str()) + "\" is not a file server name");
    // Catches names that differ only in case, such as fs1 and FS1, which would otherwise share one
    // state file.
    if (serverLines.count(name)) WorkstationFault(ws, line, "duplicate server " + name);
    serverLines[name] = line;
    ServerConfig cfg = ReadServer(ws, k, v, line);
    // The file name is built from the checked upper-case name, which can hold neither / nor \, so
    // it stays directly inside stateDir.
    cfg.stateFile = stateDir + "/" + cfg.name + ".toml";
    try {
      network.AddServer(cfg);
    } catch (const SimError& e) {
      // The network knows nothing of the description, so its fault text is raised again with the
      // line where the server is named.
      WorkstationFault(ws, line, e.fault);
    }
  }
}

// Every server's state file; its faults name the state file, not the
// description.
void LoadServerStates(SimNetwork& network) {
  // Runs before any connection is made, since the logins of AttachConnections depend on the users
  // these files hold.
  for (const auto& server : network.Servers()) {
    try {
      server->State().Load();
    } catch (const SimError& e) {
      throw WorkstationError(e.file, e.line, e.fault);
    }
  }
}

// [[connections]]: the attachments and logins at start, then the primary
// connection.
void AttachConnections(const toml::table& doc, const Workstation& ws, SimShell& shell,
                       Primary primary) {
  if (const toml::node* n = doc.get("connections")) {
    const toml::array* list = n->as_array();
    if (!list) WorkstationFault(ws, LineOf(*n), "connections must be a list of [[connections]] tables");
    for (const toml::node& item : *list) {
      std::string server, user;
      bool isPrimary = false;
      for (auto&& [k, v] : Table(ws, item, "a connection")) {
        if (k == "server")
          server = Str(ws, v, "server");
        else if (k == "user")
          user = Str(ws, v, "user");
        else if (k == "primary")
          isPrimary = Bool(ws, v, "primary");
        else
          WorkstationFault(ws, LineOf(k), "unknown key \"" + std::string(k.str()) + "\" in [[connections]]");
      }
      // Also refuses an entry whose server is an empty string, since both cases leave the variable
      // empty.
      if (server.empty()) WorkstationFault(ws, LineOf(item), "a connection names no server");
      std::string fault;
      // Connection numbers start above 0; 0 means the attachment or login was refused and fault
      // says why.
      uint8_t id = shell.AttachAtStart(server, user, fault);
      if (id == 0) WorkstationFault(ws, LineOf(item), fault);
      if (isPrimary) {
        // An entry may repeat the server that [network] or an earlier entry made primary. Only a
        // different server is a conflict.
        if (!primary.server.empty() && primary.server != Upper(server))
          WorkstationFault(ws, LineOf(item), "two primary connections");
        primary.server = Upper(server);
        primary.line = LineOf(item);
      }
    }
  }
  if (!primary.server.empty()) {
    // Looked up after the loop, so the primary server named in [network] can be attached by any
    // entry. With no primary named, the shell's own choice is left alone.
    uint8_t id = shell.SlotOf(primary.server);
    if (id == 0) WorkstationFault(ws, primary.line, "primary server " + primary.server + " is not attached");
    shell.SetPrimaryConnection(id);
  }
}

// Drives that the base tables left to us: mapped to a server volume.
void MapNetworkDrives(const toml::table& doc, Workstation& ws, SimShell& shell) {
  const toml::table* drives = doc.get("drives") ? doc.get("drives")->as_table() : nullptr;
  for (auto& [letter, drive] : ws.drives) {
    // A drive that already has a host directory is a local one and is not touched here.
    if (!drive.hostDir.empty() || !drives) continue;
    const toml::table* d = nullptr;
    // The description may write the drive letter in either case, while ws.drives is keyed by the
    // letter itself, so the keys are searched instead of looked up directly.
    for (auto&& [k, v] : *drives)
      if (Upper(k.str()) == std::string(1, letter)) d = v.as_table();
    if (!d) continue;
    const int line = ws.driveLines[letter];
    std::string server, volume, dir;
    for (auto&& [k, v] : *d) {
      if (k == "server") server = Str(ws, v, "server");
      if (k == "volume") volume = Str(ws, v, "volume");
      if (k == "dir") dir = Str(ws, v, "dir");
    }
    // Also catches a drive that gives only dir, or only one of the two names. dir may be left out
    // and is then empty.
    if (server.empty() || volume.empty())
      WorkstationFault(ws, line,
                       "network drive " + std::string(1, letter) + ": needs both server and volume");
    std::string fault;
    if (!shell.MapDrive(letter, server, volume, dir, fault)) WorkstationFault(ws, line, fault);
    // The mapped directory and the drive's current directory must be there,
    // inside the volume: any refusal of the DOS layer is a fault.
    HostDos probe;
    // A throwaway DOS layer joined to this shell, so the check follows the same path resolution a
    // running program will meet. The mapping must already be in place for the drive letter to
    // resolve.
    probe.SetNetwork(&shell);
    std::string where = std::string(1, letter) + ":\\" + drive.currentDir;
    if (probe.ChangeDirectory(where) != 0) {
      std::string server1, volume1, rootDir;
      // From here on only the message is put together. The mapping is read back from the shell, so
      // the text names the root directory the shell holds for the drive.
      shell.DriveMapping(letter, server1, volume1, rootDir);
      const std::string volumeName = Upper(server1) + "\\" + Upper(volume1);
      std::string volPath = rootDir;
      // Joins root and current directory without a stray separator: PUBLIC and SUB give
      // PUBLIC\SUB, while an empty root gives just SUB.
      if (!drive.currentDir.empty()) volPath += (volPath.empty() ? "" : "\\") + drive.currentDir;
      std::string hostRoot, link;
      // A link is looked for only when the volume resolves. If none is found, link stays empty and
      // the message says that the directory does not exist.
      if (shell.ResolveVolume(server1, volume1, hostRoot))
        link = LinkOutOfRoot(hostRoot, volPath);
      WorkstationFault(ws, line,
                       "directory " + volumeName + ":" + volPath + " of drive " +
                           std::string(1, letter) + ": " +
                           (link.empty() ? "does not exist"
                                         : "leads out of volume " + volumeName + " (" + link +
                                               " is a symbolic link to a place outside it)"));
    }
  }
}

}  // namespace

NetworkSetup::NetworkSetup() = default;
NetworkSetup::~NetworkSetup() = default;

// Names the sections that Parse reads whole. The drives table is not among them because it is
// shared with the base tables; OwnsDriveKey claims just the three keys used for a server volume.
bool NetworkSetup::OwnsTopLevelKey(std::string_view key) const {
  return key == "network" || key == "servers" || key == "connections";
}

bool NetworkSetup::OwnsDriveKey(std::string_view key) const {
  return key == "server" || key == "volume" || key == "dir";
}

void NetworkSetup::Parse(const toml::table& doc, Workstation& ws) {
  // The default when [network] gives no state_dir. It must be set before ReadNetworkTable, which
  // overwrites it only if the key is there.
  stateDir_ = ws.baseDir;
  workstationFile_ = std::filesystem::absolute(ws.file).lexically_normal().string();
  Primary primary;
  ReadNetworkTable(doc, ws, stateDir_, primary);

  // Built in locals, so a fault thrown on the way leaves network_ and shell_ as they were. Being
  // on the heap, the network keeps its address when the pointer is moved into the member, and the
  // shell built on it stays valid.
  auto network = std::make_unique<SimNetwork>();
  AddServers(doc, ws, stateDir_, *network);
  LoadServerStates(*network);

  auto shell = std::make_unique<SimShell>(*network);
  AttachConnections(doc, ws, *shell, primary);
  MapNetworkDrives(doc, ws, *shell);

  if (!sessionFile_.empty()) {
    // The description's own start-up connections end first, so that the
    // session's connections are the workstation's only ones.
    shell = std::make_unique<SimShell>(*network);
    try {
      // Without servers the session is adopted with a null shell, because the shell is dropped
      // just below.
      AdoptSession(ReadSessionFile(sessionFile_), ws,
                   network->Servers().empty() ? nullptr : shell.get(), sessionFile_);
    } catch (const SimError& e) {
      throw WorkstationError(e.file, e.line, e.fault);
    }
  }
  // A description without servers means plain DOS. The shell goes before the network it was built
  // on.
  if (network->Servers().empty()) {
    shell.reset();
    network.reset();
  }
  // Shell first here too: if Parse runs again, the old shell is destroyed while its network still
  // exists.
  shell_ = std::move(shell);
  network_ = std::move(network);
}

// Each side is given the other: the DOS layer asks the shell about network paths, and the shell
// follows the DOS layer's drive and directories.
void NetworkSetup::Connect(HostDos& dos) {
  if (!shell_) return;
  dos.SetNetwork(shell_.get());
  shell_->SetDos(&dos);
}

}  // namespace tq::sim
