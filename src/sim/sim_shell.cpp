/*
 * Keeps a simulated workstation's table of up to 8 server attachments and routes its requests to
 * simulated servers. An attachment lives in two places: slots_ holds what the shell itself knows,
 * while the connection, name and drive tables are byte arrays that the program can write through
 * the spans it gets. Server lookups therefore go through slots_, with slot 0 meaning none. A
 * server must be attached before a drive can be mapped to it, and a mapping adds a directory
 * handle to that server's connection. Requests go to the preferred slot if one is set, else to the
 * slot of the current drive or the primary one. The file-side methods turn the same slots and
 * logins into host paths, DOS error codes and stored attributes.
 */
#include "sim/sim_shell.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/dos.h"
#include "sim/net_types.h"

namespace tq::sim {

namespace {
// Shell result codes next to 0 for success. NoAnswer also stands for a bad slot number, an
// unfilled table entry and a request with no connection to go to.
constexpr uint8_t AlreadyAttached = 0xF8, ServerFull = 0xF9, NoAnswer = 0xFF;
}

SimShell::SimShell(SimNetwork& network) : network_(network) {}

// Gives the connection numbers back to the servers, which belong to the network and not to the
// shell. The network must therefore outlive this object.
SimShell::~SimShell() {
  for (uint8_t id = 1; id <= nwshell::Slots; ++id)
    if (slots_[id].server) slots_[id].server->Disconnect(slots_[id].number);
}

// Compares the upper-cased argument with the server's own name, so the caller's case does not
// matter. 0 means not attached.
uint8_t SimShell::SlotOf(std::string_view server) const {
  std::string u = Upper(server);
  for (uint8_t id = 1; id <= nwshell::Slots; ++id)
    if (slots_[id].server && slots_[id].server->Name() == u) return id;
  return 0;
}

// The range check matters because callers pass bytes from driveConn_, which the program may have
// overwritten. A value such as 0 or 200 gives null instead of an index outside slots_.
SimServer* SimShell::ServerOf(uint8_t id) const {
  return id >= 1 && id <= nwshell::Slots ? slots_[id].server : nullptr;
}

ServerConnection* SimShell::ConnectionOf(uint8_t id) const {
  SimServer* s = ServerOf(id);
  return s ? s->Connection(slots_[id].number) : nullptr;
}

// The drive table is consulted at the time of the call, so a change of the current drive in DOS
// can redirect the next request. A local drive has no server in its entry and falls through to the
// primary connection.
uint8_t SimShell::DefaultSlot() const {
  if (dos_) {
    uint8_t d = dos_->CurrentDrive();
    if (d < nwshell::DriveTableSize && ServerOf(driveConn_[d])) return driveConn_[d];
  }
  // A primary number whose slot has no server counts as none, so a nonzero result always names an
  // attached slot.
  return ServerOf(primary_) ? primary_ : 0;
}

uint8_t SimShell::SlotFor(std::string_view server) const {
  return server.empty() ? DefaultSlot() : SlotOf(server);
}

// The callback reads dos_ when it runs, so SetDos may come after the attachment. Without a DOS
// layer, or when DOS reports an error, the directory is empty.
void SimShell::Follow(SimServer& server) {
  server.SetDriveDirectorySource([this](char letter) {
    std::string dir;
    // DOS numbers drives from 1 here: 'A' gives 1 and 'C' gives 3, since 0 would mean the current
    // drive.
    if (dos_ && dos_->GetCurrentDirectory(static_cast<uint8_t>(letter - 'A' + 1), dir) != 0)
      dir.clear();
    return dir;
  });
}

// Shared last step of both ways to attach. The caller has already chosen the slot and filled in
// its table entry; this takes a connection on the server and records it in slots_ and in the
// entry. Both refusals come before the slot or the tables change.
uint8_t SimShell::Connect(uint8_t id, SimServer& server) {
  if (SlotOf(server.Name())) return AlreadyAttached;
  ServerConnection* c = server.Connect();
  if (!c) return ServerFull;
  Follow(server);
  slots_[id] = Slot{&server, c->number};
  Entry(id)[nwshell::ConnectionNumberOffset] = c->number;
  // A name the program has already put in the table is kept. Otherwise the server's name goes in,
  // cut to the size of the entry.
  if (NameEntry(id)[0] == 0) {
    std::string_view name = std::string_view(server.Name()).substr(0, nwshell::NameEntrySize);
    std::memcpy(NameEntry(id), name.data(), name.size());
  }
  return 0;
}

// Sets the order bytes from 1 upwards by ascending network address. With slots 1, 2 and 3 holding
// addresses ranked third, first and second, they get orders 3, 1 and 2. AttachToFileServer does
// not call this, so order bytes written by a program stay as they are.
void SimShell::RenumberByAddress() {
  std::vector<uint8_t> used;
  for (uint8_t id = 1; id <= nwshell::Slots; ++id)
    if (Entry(id)[nwshell::InUseOffset] != 0) used.push_back(id);
  // memcmp compares unsigned bytes from the first on, so the leading address byte weighs most.
  // Equal addresses keep their slot order.
  std::stable_sort(used.begin(), used.end(), [this](uint8_t a, uint8_t b) {
    return std::memcmp(Entry(a) + nwshell::AddressOffset, Entry(b) + nwshell::AddressOffset,
                       nwshell::AddressSize) < 0;
  });
  for (std::size_t i = 0; i < used.size(); ++i)
    Entry(used[i])[nwshell::OrderOffset] = static_cast<uint8_t>(i + 1);
}

uint8_t SimShell::AttachAtStart(std::string_view serverName, std::string_view user,
                                std::string& fault) {
  SimServer* server = network_.FindServer(serverName);
  if (!server) {
    fault = "unknown server " + Upper(serverName);
    return 0;
  }
  if (SlotOf(server->Name())) {
    fault = "server " + server->Name() + " is attached twice";
    return 0;
  }
  // Free is judged by the table's in-use byte, and the lowest such slot wins.
  uint8_t id = 0;
  for (uint8_t s = 1; s <= nwshell::Slots && id == 0; ++s)
    if (Entry(s)[nwshell::InUseOffset] == 0) id = s;
  if (id == 0) {
    fault = "more than 8 servers attached";
    return 0;
  }
  // Object id 0 stands for attached without a login. The user is looked up, as bindery type 1,
  // before the tables are touched, so an unknown user leaves them unchanged.
  uint32_t object = 0;
  if (!user.empty()) {
    const BinderyObject* o = server->State().Get().Find(user, 1);
    if (!o) {
      fault = "user " + Upper(user) + " does not exist on server " + server->Name();
      return 0;
    }
    object = o->id;
  }
  // Clearing the entry and the name first removes leftovers of an earlier use; the empty name also
  // makes Connect fill in the server's name.
  uint8_t* e = Entry(id);
  std::memset(e, 0, nwshell::ConnectionEntrySize);
  e[nwshell::InUseOffset] = 0xFF;
  std::memcpy(e + nwshell::AddressOffset, server->Config().address.data(), nwshell::AddressSize);
  std::memset(NameEntry(id), 0, nwshell::NameEntrySize);
  // The entry was marked in use before connecting, so a refusal must clear it again or the slot
  // would look taken.
  if (Connect(id, *server) != 0) {
    std::memset(e, 0, nwshell::ConnectionEntrySize);
    fault = "server " + server->Name() + " has no free connection";
    return 0;
  }
  ConnectionOf(id)->loggedIn = object;
  RenumberByAddress();
  // The first server attached becomes primary; later ones leave that choice alone.
  if (primary_ == 0) primary_ = id;
  return id;
}

// Checks the letter, server, volume and directory before the old mapping is dropped, so a fault in
// any of these leaves the drive as it was. Letters must already be upper case.
bool SimShell::MapDrive(char letter, std::string_view server, std::string_view volume,
                        std::string_view dir, std::string& fault) {
  if (letter < 'A' || letter > 'Z') {
    fault = "bad drive letter";
    return false;
  }
  uint8_t id = SlotOf(server);
  if (id == 0) {
    fault = "drive " + std::string(1, letter) + ": is mapped to server " + Upper(server) +
            ", which is not attached";
    return false;
  }
  std::string root;
  if (!slots_[id].server->VolumeRoot(volume, root)) {
    fault = "drive " + std::string(1, letter) + ": is mapped to unknown volume " +
            slots_[id].server->Name() + "\\" + Upper(volume);
    return false;
  }
  // Brings the directory to the form used in state paths: "/apps/bin/" becomes "APPS\BIN", and "/"
  // becomes empty, the volume's root.
  std::string rootDir = Upper(dir);
  std::replace(rootDir.begin(), rootDir.end(), '/', '\\');
  while (!rootDir.empty() && rootDir.front() == '\\') rootDir.erase(0, 1);
  while (!rootDir.empty() && rootDir.back() == '\\') rootDir.pop_back();
  // The drive's root must be a directory of the volume: "." or ".." parts
  // would lead the drive's paths out of it.
  if (!ValidStatePath(Upper(volume) + ":" + rootDir)) {
    fault = "drive " + std::string(1, letter) + ": is mapped to \"" + std::string(dir) +
            "\", which is not a directory of volume " + Upper(volume);
    return false;
  }
  int d = letter - 'A';
  // Dropping the old mapping first releases its handle, so its number can be given out again.
  ClearDrive(d);
  ServerConnection* c = ConnectionOf(id);
  // Takes the lowest free handle: with 1, 2 and 4 in use it is 3. When 1 to 255 are all taken, the
  // 8-bit counter wraps to 0, which ends the loop and means no handle.
  uint8_t h = 1;
  while (h != 0 && c->handles.count(h)) ++h;
  if (h == 0) {
    fault = "no directory handle left";
    return false;
  }
  c->handles[h] = DirHandle{Upper(volume), rootDir, letter};
  driveConn_[d] = id;
  driveHandle_[d] = h;
  driveRoots_[d] = DriveRoot{Upper(volume), rootDir};
  return true;
}

// The handle must be erased while the two table bytes still tell where it is. For an unmapped
// drive there is no connection to find, and only the reset happens.
void SimShell::ClearDrive(int d) {
  if (ServerConnection* c = ConnectionOf(driveConn_[d])) c->handles.erase(driveHandle_[d]);
  driveConn_[d] = 0;
  driveHandle_[d] = 0;
  driveRoots_[d] = DriveRoot{};
}

// Asks for the default slot and takes no account of the preferred connection, unlike Request.
uint8_t SimShell::GetConnectionNumber() {
  uint8_t id = DefaultSlot();
  return id ? slots_[id].number : 0;
}

// A number above 8 clears the preference. A slot in range is accepted even if nothing is attached
// to it; requests then get NoAnswer and do not fall back to the default slot.
void SimShell::SetPreferredConnectionId(uint8_t id) {
  preferred_ = id <= nwshell::Slots ? id : 0;
}

// The program must first fill in the slot's table entry, with the in-use byte and the server's
// address; the server is found by that address, not by name. AlreadyAttached can mean that this
// slot is taken or, through Connect, that the server is attached in another slot.
uint8_t SimShell::AttachToFileServer(uint8_t id) {
  if (id < 1 || id > nwshell::Slots) return NoAnswer;
  if (slots_[id].server) return AlreadyAttached;
  uint8_t* e = Entry(id);
  if (e[nwshell::InUseOffset] == 0) return NoAnswer;
  NetAddress address;
  std::memcpy(address.data(), e + nwshell::AddressOffset, address.size());
  SimServer* server = network_.FindByAddress(address);
  if (!server) return NoAnswer;
  return Connect(id, *server);
}

// Ends the connection, then removes what refers to the slot: drives, table entries, the preferred
// and the primary number.
uint8_t SimShell::DetachFromFileServer(uint8_t id) {
  if (!ServerOf(id)) return NoAnswer;
  slots_[id].server->Disconnect(slots_[id].number);
  for (int d = 0; d < nwshell::DriveTableSize; ++d)
    if (driveConn_[d] == id) {
      driveConn_[d] = 0;
      driveHandle_[d] = 0;
      driveRoots_[d] = DriveRoot{};
    }
  // Must be emptied before the search for a new primary below, which would otherwise find this
  // slot again.
  slots_[id] = Slot{};
  // The shell frees the entry and closes the gap in the order numbers.
  uint8_t order = Entry(id)[nwshell::OrderOffset];
  // With orders 1, 2 and 3, detaching the second turns 3 into 2 and leaves 1. The order byte is
  // read above because the entry is wiped afterwards.
  for (uint8_t s = 1; s <= nwshell::Slots; ++s) {
    uint8_t* e = Entry(s);
    if (s != id && e[nwshell::InUseOffset] != 0 && e[nwshell::OrderOffset] > order)
      --e[nwshell::OrderOffset];
  }
  std::memset(Entry(id), 0, nwshell::ConnectionEntrySize);
  std::memset(NameEntry(id), 0, nwshell::NameEntrySize);
  if (preferred_ == id) preferred_ = 0;
  if (primary_ == id) {
    primary_ = 0;
    // The lowest slot still attached takes over; with none left, primary_ stays 0.
    for (uint8_t s = 1; s <= nwshell::Slots && primary_ == 0; ++s)
      if (slots_[s].server) primary_ = s;
  }
  return 0;
}

uint8_t SimShell::Request(uint8_t function, std::span<const uint8_t> request,
                          std::span<uint8_t> reply) {
  // Counted before routing, so a request that ends in NoAnswer counts too.
  ++requests_;
  uint8_t id = preferred_ ? preferred_ : DefaultSlot();
  ServerConnection* c = ConnectionOf(id);
  if (!c) return NoAnswer;
  return slots_[id].server->Request(*c, function, request, reply);
}

uint8_t SimShell::NcpRequest(uint8_t function, std::span<const uint8_t> request,
                             std::span<uint8_t> reply) {
  ++requests_;
  uint8_t id = preferred_ ? preferred_ : DefaultSlot();
  ServerConnection* c = ConnectionOf(id);
  if (!c) return NoAnswer;
  return slots_[id].server->NcpRequest(*c, function, request, reply);
}

// An empty server name means the default slot. False covers both a server that is not attached and
// a volume it does not have.
bool SimShell::ResolveVolume(std::string_view server, std::string_view volume,
                             std::string& hostRoot) {
  SimServer* s = ServerOf(SlotFor(server));
  return s && s->VolumeRoot(volume, hostRoot);
}

// False marks a drive that is not on the network and leaves the outputs untouched. The directory
// given is the drive's root on the volume, not its current directory.
bool SimShell::DriveMapping(char letter, std::string& server, std::string& volume,
                            std::string& rootDir) {
  if (letter < 'A' || letter > 'Z') return false;
  int d = letter - 'A';
  SimServer* s = ServerOf(driveConn_[d]);
  if (!s) return false;
  server = s->Name();
  volume = driveRoots_[d].volume;
  rootDir = driveRoots_[d].dir;
  return true;
}

// Translates one file operation into the server's rights bits and compares them with what the
// slot's login has in that directory. The result is a DOS error code, 0 when allowed.
int SimShell::CheckRight(std::string_view server, std::string_view volume, std::string_view dir,
                         Right right) {
  uint8_t id = SlotFor(server);
  ServerConnection* c = ConnectionOf(id);
  if (!c) return doserr::PathNotFound;
  SimServer& s = *slots_[id].server;
  uint16_t have = s.EffectiveRights(c->loggedIn, volume, dir);
  uint16_t need = 0;
  switch (right) {
    case Right::Read: need = right::Read; break;
    case Right::Write: need = right::Write; break;
    case Right::Create: need = right::Create; break;
    case Right::Erase: need = right::Erase; break;
    case Right::Modify: need = right::Modify; break;
    case Right::Search: need = right::FileScan; break;
  }
  // Servers before 3.0 also want the open right to open a file at all.
  if (!s.IsNetWare3() && (right == Right::Read || right == Right::Write)) need |= right::Open;
  // Every needed bit must be there. A user with Read but not Open may read on a 3.x server, but
  // gets AccessDenied on an older one.
  return (have & need) == need ? 0 : doserr::AccessDenied;
}

namespace {

// The state file's key of a volume's entry: "VOLUME:PATH", upper case.
std::string AttributeKey(std::string_view volume, std::string_view path) {
  return Upper(volume) + ":" + Upper(path);
}

}  // namespace

// No record and no attached server both give nullopt, so the caller cannot tell them apart.
std::optional<uint8_t> SimShell::GetStoredAttributes(std::string_view server,
                                                     std::string_view volume,
                                                     std::string_view path) {
  SimServer* s = ServerOf(SlotFor(server));
  if (!s) return std::nullopt;
  const ServerState& st = s->State().Get();
  auto it = st.attributes.find(AttributeKey(volume, path));
  if (it == st.attributes.end()) return std::nullopt;
  return it->second;
}

// An empty attr removes the record. Changes that would have no effect return 0 before Mutate is
// reached, and a failed Mutate is reported as AccessDenied.
int SimShell::SetStoredAttributes(std::string_view server, std::string_view volume,
                                  std::string_view path, std::optional<uint8_t> attr) {
  SimServer* s = ServerOf(SlotFor(server));
  if (!s) return doserr::PathNotFound;
  const std::string key = AttributeKey(volume, path);
  if (!ValidStatePath(key)) return doserr::AccessDenied;
  const ServerState& now = s->State().Get();
  auto it = now.attributes.find(key);
  if (!attr && it == now.attributes.end()) return 0;
  if (attr && it != now.attributes.end() && it->second == *attr) return 0;
  // The change looks the entry up by key in the state it is handed and does not reuse the iterator
  // found in the state read before.
  bool ok = s->State().Mutate([&](ServerState& st) {
    if (attr)
      st.attributes[key] = *attr;
    else
      st.attributes.erase(key);
    return true;
  });
  return ok ? 0 : doserr::AccessDenied;
}

// Carries a file's record along with a rename. If the source has none, a record under the new name
// is removed, since it described the file that was replaced.
int SimShell::MoveStoredAttributes(std::string_view server, std::string_view volume,
                                   std::string_view from, std::string_view to) {
  SimServer* s = ServerOf(SlotFor(server));
  if (!s) return doserr::PathNotFound;
  const std::string fromKey = AttributeKey(volume, from), toKey = AttributeKey(volume, to);
  if (!ValidStatePath(fromKey) || !ValidStatePath(toKey)) return doserr::AccessDenied;
  // The net effect only: a rename of a file without a record over a name
  // without one leaves the state file as it is.
  const ServerState& now = s->State().Get();
  const auto f = now.attributes.find(fromKey), t = now.attributes.find(toKey);
  if (f == now.attributes.end() && t == now.attributes.end()) return 0;
  // Keys are upper case, so a rename that changes only the case ends here with its record intact.
  if (fromKey == toKey) return 0;
  bool ok = s->State().Mutate([&](ServerState& st) {
    const auto it = st.attributes.find(fromKey);
    // The value is copied out before the erase, which makes the iterator invalid.
    std::optional<uint8_t> kept;
    if (it != st.attributes.end()) {
      kept = it->second;
      st.attributes.erase(it);
    }
    if (kept)
      st.attributes[toKey] = *kept;
    else
      st.attributes.erase(toKey);
    return true;
  });
  return ok ? 0 : doserr::AccessDenied;
}

// Maps the drive to the root of a volume. Server and volume are checked here although MapDrive
// does so too, because this caller wants a DOS error code and not a fault text.
int SimShell::RemapDrive(char letter, std::string_view server, std::string_view volume) {
  if (letter < 'A' || letter > 'Z') return doserr::InvalidDrive;
  uint8_t id = SlotOf(server);
  std::string root;
  if (id == 0 || !slots_[id].server->VolumeRoot(volume, root)) return doserr::PathNotFound;
  std::string fault;
  return MapDrive(letter, server, volume, "", fault) ? 0 : doserr::PathNotFound;
}

// Copies the tables byte for byte, including what the program wrote into them. Directory handles
// are not recorded, as Restore makes new ones.
ShellSnapshot SimShell::Snapshot() const {
  ShellSnapshot snap;
  for (uint8_t id = 1; id <= nwshell::Slots; ++id) {
    const uint8_t* e = connTable_.data() + (id - 1) * nwshell::ConnectionEntrySize;
    // Either sign is enough: an entry may be filled in without an attachment, or the program may
    // have cleared the in-use byte of an attached slot.
    if (e[nwshell::InUseOffset] == 0 && !slots_[id].server) continue;
    ShellSnapshot::Connection c;
    c.id = id;
    std::memcpy(c.entry.data(), e, c.entry.size());
    std::memcpy(c.name.data(), nameTable_.data() + (id - 1) * nwshell::NameEntrySize, c.name.size());
    if (ServerConnection* conn = ConnectionOf(id)) {
      c.server = slots_[id].server->Name();
      c.number = slots_[id].number;
      c.loggedIn = conn->loggedIn;
    }
    snap.connections.push_back(c);
  }
  for (int d = 0; d < 26; ++d)
    if (SimServer* s = ServerOf(driveConn_[d]))
      snap.drives.push_back(
          ShellSnapshot::Drive{char('A' + d), s->Name(), driveRoots_[d].volume, driveRoots_[d].dir});
  snap.preferred = preferred_;
  snap.primary = primary_;
  return snap;
}

// Works in two passes: the first only reads and may fail, the second changes the shell. The order
// in the second pass matters: drives are cleared, unwanted connections ended, tables and
// connections set, and drives mapped last, because MapDrive needs the slots attached.
bool SimShell::Restore(const ShellSnapshot& snap, std::string& fault) {
  // Everything is checked before anything changes.
  std::array<const ShellSnapshot::Connection*, nwshell::Slots + 1> want{};
  std::array<SimServer*, nwshell::Slots + 1> servers{};
  std::vector<std::string> attached;
  for (const auto& c : snap.connections) {
    // A pointer already in want means that the slot number came up before.
    if (c.id < 1 || c.id > nwshell::Slots || want[c.id]) {
      fault = "connection " + std::to_string(c.id) + " is not a slot 1 to 8, or is given twice";
      return false;
    }
    want[c.id] = &c;
    if (c.server.empty()) continue;
    SimServer* server = network_.FindServer(c.server);
    if (!server) {
      fault = "connection " + std::to_string(c.id) + " names unknown server " + c.server;
      return false;
    }
    // Compares the name the found server reports, so two spellings of one server count as the
    // same.
    if (std::find(attached.begin(), attached.end(), server->Name()) != attached.end()) {
      fault = "server " + server->Name() + " is attached twice";
      return false;
    }
    attached.push_back(server->Name());
    if (!server->GivesNumber(c.number)) {
      fault = "connection " + std::to_string(c.id) + " has no valid connection number";
      return false;
    }
    if (c.loggedIn != 0) {
      const BinderyObject* o = server->State().Get().Find(c.loggedIn);
      if (!o || o->type != 1) {
        fault = "connection " + std::to_string(c.id) + " is logged in as an unknown user of " +
                server->Name();
        return false;
      }
    }
    servers[c.id] = server;
  }
  for (const auto& d : snap.drives) {
    // Compares addresses to skip the entry itself, so only another entry with the same letter
    // counts as a duplicate.
    bool mapped = std::any_of(snap.drives.begin(), snap.drives.end(), [&](const auto& o) {
      return &o != &d && o.letter == d.letter;
    });
    SimServer* server = network_.FindServer(d.server);
    std::string root;
    if (d.letter < 'A' || d.letter > 'Z' || mapped || !server ||
        std::find(attached.begin(), attached.end(), server->Name()) == attached.end() ||
        !server->VolumeRoot(d.volume, root) ||
        !ValidStatePath(Upper(d.volume) + ":" + Upper(d.rootDir))) {
      fault = std::string("drive ") + d.letter + ": is mapped to a volume not attached or not there";
      return false;
    }
  }
  // 0 is allowed and means none.
  if (snap.preferred > nwshell::Slots || snap.primary > nwshell::Slots) {
    fault = "the preferred or primary connection is not a slot 1 to 8";
    return false;
  }

  // Has to run while slots_ and the drive tables are still the old ones, since ClearDrive finds
  // the handles through them. Connections that are kept would otherwise hold on to stale handles.
  for (int d = 0; d < nwshell::DriveTableSize; ++d) ClearDrive(d);
  // Connections the snapshot does not hold end first, so that a server
  // moved to another slot is connected afresh.
  for (uint8_t id = 1; id <= nwshell::Slots; ++id) {
    Slot& slot = slots_[id];
    const ShellSnapshot::Connection* c = want[id];
    // Kept only if the slot has the same server and the same number. If a server moves from slot 1
    // to slot 2, slot 1 is disconnected here and the loop below connects it again for slot 2.
    if (slot.server && !(c && c->server == slot.server->Name() && c->number == slot.number)) {
      slot.server->Disconnect(slot.number);
      slot = Slot{};
    }
  }
  connTable_.fill(0);
  nameTable_.fill(0);
  for (uint8_t id = 1; id <= nwshell::Slots; ++id) {
    const ShellSnapshot::Connection* c = want[id];
    if (!c) continue;
    // The table bytes are restored even for a slot without a server, so an entry that was filled
    // in but not yet attached survives.
    std::memcpy(Entry(id), c->entry.data(), c->entry.size());
    std::memcpy(NameEntry(id), c->name.data(), c->name.size());
    SimServer* server = servers[id];
    // Null only for a slot without a server: the number was checked above.
    ServerConnection* conn = server ? server->ConnectAs(c->number) : nullptr;
    if (!conn) continue;
    Follow(*server);
    slots_[id] = Slot{server, c->number};
    conn->loggedIn = c->loggedIn;
  }
  // Handles get fresh numbers in the order of the snapshot's drives.
  for (const auto& d : snap.drives) {
    std::string ignored;
    MapDrive(d.letter, d.server, d.volume, d.rootDir, ignored);
  }
  preferred_ = snap.preferred;
  primary_ = snap.primary;
  return true;
}

}  // namespace tq::sim
