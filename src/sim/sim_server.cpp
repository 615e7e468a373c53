// A simulated file server: its connections, the paths and rights it
// resolves, and its logins (the requests it answers are in
// sim_server_requests.cpp).
#include "sim/sim_server.h"

#include <sys/stat.h>

#include <algorithm>
#include <random>

#include "core/ascii.h"
#include "dos/dos.h"
#include "dos/host_paths.h"
#include "sim/sim_network.h"

namespace tq::sim {

namespace {

// The path's components, upper-cased as the bindery keeps them.
std::vector<std::string> SplitDir(std::string_view dir) {
  std::vector<std::string> parts = SplitDosDir(dir);
  for (std::string& p : parts) p = Upper(p);
  return parts;
}

}  // namespace

std::string SimServer::Path::Dir() const {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : "\\") + p;
  return s;
}

// AddTrustee stores an assignment under this key. EffectiveRights builds the same form by itself,
// so the two must stay alike; the root of volume SYS is "SYS:", with nothing after the colon.
std::string SimServer::Path::Key() const { return volume + ":" + Dir(); }

// state_ is built from the member config_, since the parameter is already moved from. This relies
// on config_ being declared before state_ in the class.
SimServer::SimServer(ServerConfig config, const SimNetwork* network)
    : config_(std::move(config)), network_(network), state_(config_.stateFile, config_.name) {}

// Hands out the lowest free number. The pointer stays good while other connections come and go,
// since a std::map does not move its elements; Disconnect of this number ends it.
ServerConnection* SimServer::Connect() {
  for (unsigned n = 1; GivesNumber(n); ++n) {
    if (connections_.count(static_cast<uint8_t>(n))) continue;
    ServerConnection& c = connections_[static_cast<uint8_t>(n)];
    c.number = static_cast<uint8_t>(n);
    return &c;
  }
  return nullptr;
}

// A connection that exists is returned as it is, with its login and handles; operator[] makes an
// empty one only when the number is free.
ServerConnection* SimServer::ConnectAs(uint8_t number) {
  if (!GivesNumber(number)) return nullptr;
  ServerConnection& c = connections_[number];
  c.number = number;
  return &c;
}

void SimServer::Disconnect(uint8_t number) { connections_.erase(number); }

ServerConnection* SimServer::Connection(uint8_t number) {
  auto it = connections_.find(number);
  return it == connections_.end() ? nullptr : &it->second;
}

bool SimServer::VolumeRoot(std::string_view volume, std::string& hostRoot) const {
  auto it = config_.volumes.find(Upper(volume));
  if (it == config_.volumes.end()) return false;
  hostRoot = it->second;
  return true;
}

uint8_t SimServer::AccessLevel(uint32_t objectId) {
  if (objectId == 0) return 0;
  const BinderyObject* o = state_.Get().Find(objectId);
  if (!o) return 0;
  if (o->accessLevel) return *o->accessLevel;
  return o->supervisorEquivalent ? 0x33 : 0x11;
}

uint16_t SimServer::EffectiveRights(uint32_t objectId, std::string_view volume,
                                    std::string_view path) {
  if (objectId == 0) return 0;
  const ServerState& st = state_.Get();
  const BinderyObject* who = st.Find(objectId);
  if (!who) return 0;
  if (who->supervisorEquivalent) return AllRights();

  // The object and its groups are searched for separately and their rights joined; a group name
  // the state does not hold is skipped.
  std::vector<uint32_t> ids = {who->id};
  for (const std::string& g : who->groups)
    if (const BinderyObject* group = st.Find(g, 2)) ids.push_back(group->id);

  std::vector<std::string> parts = SplitDir(path);
  std::string vol = Upper(volume);
  uint16_t rights = 0;
  for (uint32_t id : ids) {
    // The nearest assignment on the way up to the root counts; a lower one
    // overrides what it would inherit, also with fewer rights.
    for (std::size_t depth = parts.size() + 1; depth-- > 0;) {
      // For TQ\DATA on SYS the keys tried are "SYS:TQ\DATA", "SYS:TQ" and, at depth 0, "SYS:".
      std::string key = vol + ":";
      for (std::size_t i = 0; i < depth; ++i) key += (i ? "\\" : "") + parts[i];
      auto dir = st.trustees.find(key);
      if (dir == st.trustees.end()) continue;
      auto a = dir->second.find(id);
      // Trustees with other IDs in this directory do not end the search; only an entry for this ID
      // does.
      if (a == dir->second.end()) continue;
      rights |= a->second;
      break;
    }
  }
  if (IsNetWare3()) {
    if (rights & right::Supervisory) return AllRights();
    return rights & ~right::Open & 0x1FF;
  }
  return rights & 0xFF;
}

uint8_t SimServer::ResolvePath(ServerConnection& c, uint8_t handle, std::string_view text,
                               Path& out) {
  std::string s(text);
  std::size_t colon = s.find(':');
  std::vector<std::string> parts;
  if (colon != std::string::npos) {
    std::string vol = s.substr(0, colon);
    // A server in front (SERVER\VOLUME: or SERVER/VOLUME:) must be this one.
    std::size_t sep = vol.find_first_of("\\/");
    if (sep != std::string::npos) {
      if (!AsciiEqualNoCase(vol.substr(0, sep), config_.name)) return cc::InvalidPath;
      vol = vol.substr(sep + 1);
    }
    out.volume = Upper(vol);
    std::string root;
    if (!VolumeRoot(out.volume, root)) return cc::InvalidVolume;
    s = s.substr(colon + 1);
  } else {
    if (handle == 0) return cc::BadDirectoryHandle;
    auto it = c.handles.find(handle);
    if (it == c.handles.end()) return cc::BadDirectoryHandle;
    const DirHandle& h = it->second;
    out.volume = h.volume;
    parts = SplitDir(h.dir);
    // With h.dir "TQ" and the drive at "DATA" the path starts from TQ\DATA; without a source it
    // starts from the drive's root.
    if (h.drive != 0 && driveDir_)
      for (const std::string& p : SplitDir(driveDir_(h.drive))) parts.push_back(p);
  }
  for (const std::string& p : SplitDir(s)) {
    if (p == ".") continue;
    if (p == "..") {
      // ".." may climb above the handle's directory but not above the volume's root: from TQ\DATA
      // two of them reach the root and a third fails.
      if (parts.empty()) return cc::InvalidPath;
      parts.pop_back();
      continue;
    }
    parts.push_back(p);
  }
  out.parts = std::move(parts);
  return cc::Ok;
}

uint8_t SimServer::CheckEntry(const Path& p, bool directoryOnly) {
  std::string root;
  struct stat st;
  if (!VolumeRoot(p.volume, root)) return cc::InvalidPath;
  HostLookup r = FindHostPath(root, p.parts, st);
  if (r == HostLookup::Refused) return cc::AccessDenied;
  if (r == HostLookup::Missing || (directoryOnly && !S_ISDIR(st.st_mode))) return cc::InvalidPath;
  return cc::Ok;
}

LoginKey SimServer::NewLoginKey() {
  LoginKey key{};
  for (int tries = 0; tries < 64; ++tries) {
    if (keySource_) {
      // A source that is set replaces the random device, but its keys pass the same test below.
      // The 64 tries bound the loop for a source that repeats a bad key.
      key = keySource_();
    } else {
      std::random_device rd;
      for (uint8_t& b : key) b = static_cast<uint8_t>(rd());
    }
    // A key whose halves are equal makes every password's answer zero.
    if (!std::equal(key.begin(), key.begin() + 4, key.begin() + 4)) return key;
  }
  key = {1, 2, 3, 4, 5, 6, 7, 8};  // a source that keeps failing: still never equal halves
  return key;
}

bool SimServer::CheckAnswer(uint32_t id, const LoginKey& key, std::span<const uint8_t> answer) {
  const BinderyObject* o = state_.Get().Find(id);
  // The size is tested before the loop below reads eight bytes of answer. Only a user (type 1)
  // with a password hash can pass.
  if (!o || o->type != 1 || !o->passwordHash || answer.size() != 8) return false;
  LoginAnswer expected = LoginKeyAnswer(*o->passwordHash, key);
  uint8_t diff = 0;
  // Differences are gathered over all eight bytes instead of stopping at the first, so the number
  // of steps does not depend on where the answer goes wrong.
  for (int i = 0; i < 8; ++i) diff |= static_cast<uint8_t>(expected[i] ^ answer[i]);
  WipeSecret(expected.data(), expected.size());
  return diff == 0;
}

bool SimServer::SetPassword(std::string_view user, std::string_view password) {
  return state_.Mutate([&](ServerState& st) {
    BinderyObject* o = st.Find(user, 1);
    if (!o) return false;
    o->SetPassword(password);
    return true;
  });
}

uint8_t SimServer::AddTrustee(ServerConnection& c, uint8_t handle, uint32_t id, uint16_t rights,
                              std::string_view pathText, bool filesToo) {
  Path p;
  if (uint8_t code = ResolvePath(c, handle, pathText, p)) return code;
  if (uint8_t code = CheckEntry(p, !filesToo)) return code;
  if (!ValidStatePath(p.Key())) return cc::InvalidPath;
  // Granting rights needs the parental (access control) right there.
  uint16_t mine = EffectiveRights(c.loggedIn, p.volume, p.Dir());
  if (!(mine & (right::AccessControl | right::Supervisory))) return cc::NoModifyPrivileges;
  if (!IsNetWare3()) rights &= 0xFF;
  else rights &= static_cast<uint16_t>(~right::Open & 0x1FF);
  // The callback sets code when the object is missing or of the wrong type, so a failed Mutate
  // with code still Ok is reported as Failure.
  uint8_t code = cc::Ok;
  bool done = state_.Mutate([&](ServerState& st) {
    const BinderyObject* o = st.Find(id);
    if (!o || (o->type != 1 && o->type != 2)) {
      code = cc::NoSuchObject;
      return false;
    }
    // Replaces an earlier assignment instead of adding to it. Rights of 0 are stored too and
    // differ from no entry: EffectiveRights stops at them, which cuts off what this ID would
    // inherit here.
    st.trustees[p.Key()][id] = rights;
    return true;
  });
  if (!done && code == cc::Ok) code = cc::Failure;
  return code;
}

}  // namespace tq::sim
