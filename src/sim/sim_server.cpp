#include "sim/sim_server.h"

#include <sys/stat.h>

#include <cstring>
#include <random>

#include "core/ascii.h"
#include "dos/host_paths.h"
#include "sim/sim_network.h"

namespace tq::sim {

namespace {

struct Reader {
  std::span<const uint8_t> d;
  std::size_t pos = 0;
  bool ok = true;

  uint8_t Byte() {
    if (pos >= d.size()) {
      ok = false;
      return 0;
    }
    return d[pos++];
  }
  uint16_t WordHiLo() {
    uint16_t hi = Byte();
    return static_cast<uint16_t>((hi << 8) | Byte());
  }
  uint16_t WordLoHi() {
    uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  uint32_t LongHiLo() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  std::span<const uint8_t> Bytes(std::size_t n) {
    if (d.size() - pos < n || pos > d.size()) {
      ok = false;
      pos = d.size();
      return {};
    }
    auto s = d.subspan(pos, n);
    pos += n;
    return s;
  }
  std::string Text() {
    std::size_t n = Byte();
    auto s = Bytes(n);
    return std::string(s.begin(), s.end());
  }
};

struct Writer {
  std::span<uint8_t> d;
  std::size_t pos = 0;
  void Byte(uint8_t b) {
    if (pos < d.size()) d[pos] = b;
    ++pos;
  }
  void WordHiLo(uint16_t w) {
    Byte(static_cast<uint8_t>(w >> 8));
    Byte(static_cast<uint8_t>(w));
  }
  void WordLoHi(uint16_t w) {
    Byte(static_cast<uint8_t>(w));
    Byte(static_cast<uint8_t>(w >> 8));
  }
  void LongHiLo(uint32_t v) {
    for (int i = 3; i >= 0; --i) Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Field(std::string_view s, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Byte(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void Zeros(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Byte(0);
  }
};

// The payload of an E2h/E3h request (after its length word) and the room
// of its reply.
bool ServicePayload(std::span<const uint8_t> request, std::span<const uint8_t>& payload) {
  if (request.size() < 3) return false;
  std::size_t n = request[0] | (request[1] << 8);
  if (n < 1 || n > request.size() - 2) return false;
  payload = request.subspan(2, n);
  return true;
}

std::span<uint8_t> ServiceReplyRoom(std::span<uint8_t> reply) {
  if (reply.size() < 2) return {};
  std::size_t n = reply[0] | (reply[1] << 8);
  return reply.subspan(2, std::min(n, reply.size() - 2));
}

bool NcpPayload(std::span<const uint8_t> request, std::span<const uint8_t>& payload) {
  if (request.size() < 3) return false;
  std::size_t n = (request[0] << 8) | request[1];
  if (n < 1 || n > request.size() - 2) return false;
  payload = request.subspan(2, n);
  return true;
}

bool SameName(std::string_view a, std::string_view b) { return AsciiEqualNoCase(a, b); }

std::vector<std::string> SplitDir(std::string_view dir) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= dir.size()) {
    std::size_t end = dir.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = dir.size();
    if (end > start) parts.push_back(Upper(dir.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string SimServer::Path::Dir() const {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : "\\") + p;
  return s;
}

std::string SimServer::Path::Key() const { return volume + ":" + Dir(); }

SimServer::SimServer(ServerConfig config, const SimNetwork* network)
    : config_(std::move(config)), network_(network), state_(config_.stateFile, config_.name) {}

ServerConnection* SimServer::Connect() {
  for (unsigned n = 1; n <= config_.maxConnections && n <= 250; ++n) {
    if (connections_.count(static_cast<uint8_t>(n))) continue;
    ServerConnection& c = connections_[static_cast<uint8_t>(n)];
    c.number = static_cast<uint8_t>(n);
    return &c;
  }
  return nullptr;
}

ServerConnection* SimServer::ConnectAs(uint8_t number) {
  if (number == 0 || number > config_.maxConnections || number > 250) return nullptr;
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
      std::string key = vol + ":";
      for (std::size_t i = 0; i < depth; ++i) key += (i ? "\\" : "") + parts[i];
      auto dir = st.trustees.find(key);
      if (dir == st.trustees.end()) continue;
      auto a = dir->second.find(id);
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
      if (!SameName(vol.substr(0, sep), config_.name)) return cc::InvalidPath;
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
    if (h.drive != 0 && driveDir_)
      for (const std::string& p : SplitDir(driveDir_(h.drive))) parts.push_back(p);
  }
  for (const std::string& p : SplitDir(s)) {
    if (p == ".") continue;
    if (p == "..") {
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
  std::string root, hostPath;
  struct stat st;
  if (!VolumeRoot(p.volume, root)) return cc::InvalidPath;
  HostLookup r = FindHostPath(root, p.parts, hostPath, st);
  if (r == HostLookup::Refused) return cc::AccessDenied;
  if (r == HostLookup::Missing || (directoryOnly && !S_ISDIR(st.st_mode))) return cc::InvalidPath;
  return cc::Ok;
}

LoginKey SimServer::NewLoginKey() {
  LoginKey key{};
  for (int tries = 0; tries < 64; ++tries) {
    if (keySource_) {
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
  if (!o || o->type != 1 || !o->passwordHash || answer.size() != 8) return false;
  LoginAnswer expected = LoginKeyAnswer(*o->passwordHash, key);
  uint8_t diff = 0;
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
  uint8_t code = cc::Ok;
  bool done = state_.Mutate([&](ServerState& st) {
    const BinderyObject* o = st.Find(id);
    if (!o || (o->type != 1 && o->type != 2)) {
      code = cc::NoSuchObject;
      return false;
    }
    st.trustees[p.Key()][id] = rights;
    return true;
  });
  if (!done && code == cc::Ok) code = cc::Failure;
  return code;
}

uint8_t SimServer::Request(ServerConnection& c, uint8_t function,
                           std::span<const uint8_t> request, std::span<uint8_t> reply) {
  std::span<const uint8_t> payload;
  if (!ServicePayload(request, payload)) return cc::Failure;
  Reader in{payload};
  uint8_t sub = in.Byte();
  Writer out{ServiceReplyRoom(reply)};
  const ServerState& st = state_.Get();

  if (function == 0xE2) {
    switch (sub) {
      case 0x01: {  // Get Directory Path
        uint8_t handle = in.Byte();
        if (!in.ok) return cc::Failure;
        auto it = c.handles.find(handle);
        if (it == c.handles.end()) return cc::BadDirectoryHandle;
        Path p;
        if (uint8_t code = ResolvePath(c, handle, "", p)) return code;
        std::string text = p.volume + ":";
        for (std::size_t i = 0; i < p.parts.size(); ++i) text += (i ? "/" : "") + p.parts[i];
        if (text.size() > 255) text.resize(255);
        out.Byte(static_cast<uint8_t>(text.size()));
        out.Field(text, text.size());
        return cc::Ok;
      }
      case 0x03: {  // Get Effective Directory Rights
        uint8_t handle = in.Byte();
        std::string path = in.Text();
        if (!in.ok) return cc::Failure;
        Path p;
        if (uint8_t code = ResolvePath(c, handle, path, p)) return code;
        if (uint8_t code = CheckEntry(p, true)) return code;
        uint16_t r = EffectiveRights(c.loggedIn, p.volume, p.Dir());
        if (IsNetWare3() && (r & (right::Read | right::Write))) r |= right::Open;
        out.Byte(static_cast<uint8_t>(r));
        return cc::Ok;
      }
      case 0x0D: {  // Add Trustee To Directory
        uint8_t handle = in.Byte();
        uint32_t id = in.LongHiLo();
        uint8_t rights = in.Byte();
        std::string path = in.Text();
        if (!in.ok) return cc::Failure;
        return AddTrustee(c, handle, id, rights, path, false);
      }
      case 0x13: {  // Allocate Temporary Directory Handle
        uint8_t source = in.Byte();
        in.Byte();  // drive letter: only a name for the handle
        std::string path = in.Text();
        if (!in.ok) return cc::Failure;
        Path p;
        if (uint8_t code = ResolvePath(c, source, path, p)) return code;
        if (uint8_t code = CheckEntry(p, true)) return code;
        uint8_t h = 1;
        while (h != 0 && c.handles.count(h)) ++h;
        if (h == 0) return 0x9D;  // no more directory handles
        c.handles[h] = DirHandle{p.volume, p.Dir(), 0};
        out.Byte(h);
        out.Byte(static_cast<uint8_t>(EffectiveRights(c.loggedIn, p.volume, p.Dir())));
        return cc::Ok;
      }
      case 0x14: {  // Deallocate Directory Handle
        uint8_t handle = in.Byte();
        if (!in.ok) return cc::Failure;
        if (!c.handles.erase(handle)) return cc::BadDirectoryHandle;
        return cc::Ok;
      }
    }
    return cc::UnknownRequest;
  }

  if (function != 0xE3) return cc::UnknownRequest;
  switch (sub) {
    case 0x11: {  // Get File Server Information
      out.Field(config_.name, 48);
      out.Byte(config_.version);
      out.Byte(config_.revision);
      out.WordHiLo(config_.maxConnections);
      out.WordHiLo(static_cast<uint16_t>(connections_.size()));
      out.WordHiLo(static_cast<uint16_t>(config_.volumes.size()));
      out.Zeros(128 - 56);
      return cc::Ok;
    }
    case 0x14: {  // Login To File Server, password in the clear
      uint16_t type = in.WordHiLo();
      std::string name = in.Text();
      std::string password = in.Text();
      if (!in.ok) return cc::Failure;
      c.loggedIn = 0;
      c.loginKey.reset();
      const BinderyObject* o = st.Find(name, type);
      bool ok = false;
      // A server that offers the keyed login does not take clear passwords.
      if (!config_.encryptedLogin && o && o->type == 1 && o->passwordHash) {
        PasswordHash h = HashPassword(o->IdBytes(), password);
        ok = h == *o->passwordHash;
        WipeSecret(h.data(), h.size());
      }
      WipeSecret(password.data(), password.size());
      if (!ok) return cc::Failure;
      c.loggedIn = o->id;
      return cc::Ok;
    }
    case 0x16: {  // Get Connection Information
      uint8_t number = in.Byte();
      if (!in.ok) return cc::Failure;
      if (number == 0) return cc::BadStation;
      ServerConnection* other = Connection(number);
      const BinderyObject* o = other && other->loggedIn ? st.Find(other->loggedIn) : nullptr;
      out.LongHiLo(o ? o->id : 0);
      out.WordHiLo(o ? o->type : 0);
      out.Field(o ? o->name : "", 48);
      out.Zeros(8);
      return cc::Ok;
    }
    case 0x35:    // Get Bindery Object ID
    case 0x36: {  // Get Bindery Object Name
      uint32_t id = 0;
      uint16_t type = 0;
      std::string name;
      if (sub == 0x35) {
        type = in.WordHiLo();
        std::string wanted = Upper(in.Text());
        if (!in.ok) return cc::Failure;
        if (type == 4) {
          const SimServer* s = network_ ? network_->FindServer(wanted) : nullptr;
          auto known = st.fileServers.find(wanted);
          if (!s || (known != st.fileServers.end() && !known->second.known))
            return cc::NoSuchObject;
          id = SimNetwork::FileServerObjectId(wanted);
          name = s->Name();
        } else {
          const BinderyObject* o = st.Find(wanted, type);
          if (!o) return cc::NoSuchObject;
          id = o->id;
          name = o->name;
        }
      } else {
        id = in.LongHiLo();
        if (!in.ok) return cc::Failure;
        if (const BinderyObject* o = st.Find(id)) {
          type = o->type;
          name = o->name;
        } else {
          bool found = false;
          if (network_) {
            for (const auto& s : network_->Servers()) {
              auto known = st.fileServers.find(s->Name());
              if (SimNetwork::FileServerObjectId(s->Name()) == id &&
                  (known == st.fileServers.end() || known->second.known)) {
                type = 4;
                name = s->Name();
                found = true;
              }
            }
          }
          if (!found) return cc::NoSuchObject;
        }
      }
      out.LongHiLo(id);
      out.WordHiLo(type);
      out.Field(name, 48);
      return cc::Ok;
    }
    case 0x3D: {  // Read Property Value
      uint16_t type = in.WordHiLo();
      std::string object = Upper(in.Text());
      uint8_t segment = in.Byte();
      std::string property = Upper(in.Text());
      if (!in.ok) return cc::Failure;
      if (type != 4) return cc::NoSuchProperty;
      const SimServer* s = network_ ? network_->FindServer(object) : nullptr;
      auto known = st.fileServers.find(object);
      if (!s || (known != st.fileServers.end() && !known->second.known)) return cc::NoSuchObject;
      if (property != "NET_ADDRESS" || segment != 1) return cc::NoSuchProperty;
      if (known != st.fileServers.end() && !known->second.addressReadable) return cc::NoPropertyRead;
      for (uint8_t b : s->Config().address) out.Byte(b);
      out.Zeros(128 - 12);
      out.Byte(0);  // no more segments
      out.Byte(0);  // property flags: static item
      return cc::Ok;
    }
    case 0x46: {  // Get Bindery Access Level
      out.Byte(AccessLevel(c.loggedIn));
      out.LongHiLo(c.loggedIn);
      return cc::Ok;
    }
  }
  return cc::UnknownRequest;
}

uint8_t SimServer::NcpRequest(ServerConnection& c, uint8_t function,
                              std::span<const uint8_t> request, std::span<uint8_t> reply) {
  std::span<const uint8_t> payload;
  if (!NcpPayload(request, payload)) return cc::Failure;
  Reader in{payload};
  uint8_t sub = in.Byte();
  Writer out{reply};

  if (function == 0x16 && IsNetWare3()) {
    if (sub == 0x27) {  // Add Extended Trustee To Directory Or File
      uint8_t handle = in.Byte();
      uint32_t id = in.LongHiLo();
      uint16_t rights = in.WordLoHi();
      std::string path = in.Text();
      if (!in.ok) return cc::Failure;
      return AddTrustee(c, handle, id, rights, path, true);
    }
    if (sub == 0x2A) {  // Get Effective Rights For Directory Entry
      uint8_t handle = in.Byte();
      std::string path = in.Text();
      if (!in.ok) return cc::Failure;
      Path p;
      if (uint8_t code = ResolvePath(c, handle, path, p)) return code;
      if (uint8_t code = CheckEntry(p, false)) return code;
      out.WordLoHi(EffectiveRights(c.loggedIn, p.volume, p.Dir()));
      return cc::Ok;
    }
  }
  if (function == 0x17 && config_.encryptedLogin) {
    if (sub == 0x17) {  // Get Login Key
      LoginKey key = NewLoginKey();
      c.loginKey = key;
      for (uint8_t b : key) out.Byte(b);
      WipeSecret(key.data(), key.size());
      return cc::Ok;
    }
    if (sub == 0x18) {  // Keyed Object Login
      auto answer = in.Bytes(8);
      uint16_t type = in.WordHiLo();
      std::string name = in.Text();
      if (!in.ok) return cc::Failure;
      std::optional<LoginKey> key = c.loginKey;
      c.loginKey.reset();  // a key serves one attempt only
      c.loggedIn = 0;
      if (!key) return cc::Failure;
      const BinderyObject* o = state_.Get().Find(name, type);
      uint32_t id = o ? o->id : 0;
      bool ok = id != 0 && CheckAnswer(id, *key, answer);
      WipeSecret(key->data(), key->size());
      if (!ok) return cc::Failure;
      c.loggedIn = id;
      return cc::Ok;
    }
  }
  return cc::UnknownRequest;
}

}  // namespace tq::sim
