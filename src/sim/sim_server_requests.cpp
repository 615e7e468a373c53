// The requests a simulated file server answers: the buffers of the E2h, E3h
// and raw NCP requests, one handler per request, and the tables that give
// each function and subfunction its handler.
#include <algorithm>
#include <string>

#include "sim/sim_network.h"
#include "sim/sim_server.h"

namespace tq::sim {

namespace fields {

// The fields of a request, read in order; a request too short leaves ok
// false.
struct Reader {
  std::span<const uint8_t> d;
  std::size_t pos = 0;
  bool ok = true;

  // Past the end a field reads as 0 and ok stays false from then on, so a handler can read all its
  // fields and test ok once before using them.
  uint8_t Byte() {
    if (pos >= d.size()) {
      ok = false;
      return 0;
    }
    return d[pos++];
  }
  uint16_t WordHiLo() {
    // hi is read in a statement of its own because the operands of | have no fixed order of
    // evaluation; the bytes 12 34 give 0x1234.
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
    // pos does not pass the end in these methods, so the subtraction cannot wrap. A run that is
    // too long yields nothing and moves pos to the end, so that later bytes fail as well.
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

// The fields of a reply, written in order; what does not fit the room the
// caller gave is dropped.
struct Writer {
  std::span<uint8_t> d;
  std::size_t pos = 0;
  void Byte(uint8_t b) {
    if (pos < d.size()) d[pos] = b;
    // pos also counts dropped bytes; the handler is not told and can still answer Ok.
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
  // Writes exactly size bytes: a short text is filled up with zeros, a long one is cut, and one of
  // full length gets no closing zero. Field("ABC", 5) writes A, B, C, 0, 0.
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
  // The length comes low byte first and does not count itself: 02 00 01 05 holds the payload 01
  // 05. It must be at least 1, for the subfunction; bytes beyond it are ignored.
  std::size_t n = request[0] | (request[1] << 8);
  if (n < 1 || n > request.size() - 2) return false;
  payload = request.subspan(2, n);
  return true;
}

std::span<uint8_t> ServiceReplyRoom(std::span<uint8_t> reply) {
  if (reply.size() < 2) return {};
  // The caller announces its room in the reply's first word, which is left as it stands. The real
  // buffer still bounds it: 200 announced in a buffer of 130 bytes gives 128.
  std::size_t n = reply[0] | (reply[1] << 8);
  return reply.subspan(2, std::min(n, reply.size() - 2));
}

bool NcpPayload(std::span<const uint8_t> request, std::span<const uint8_t>& payload) {
  if (request.size() < 3) return false;
  // High byte first here, unlike ServicePayload: 00 02 is a length of 2.
  std::size_t n = (request[0] << 8) | request[1];
  if (n < 1 || n > request.size() - 2) return false;
  payload = request.subspan(2, n);
  return true;
}

}  // namespace fields

using fields::Reader;
using fields::Writer;

// Nested in SimServer so that the handlers reach its private members. They take their fields from
// in, write the reply to out and return the completion code.
struct SimServer::Requests {
  using Handler = uint8_t (*)(SimServer& s, ServerConnection& c, Reader& in, Writer& out);
  // Which servers answer a request at all.
  enum class Offered { Always, NetWare3, KeyedLogin };
  struct Entry {
    uint8_t function, sub;
    Offered offered;
    Handler handler;
  };
  static const Entry Services[];  // E2h and E3h
  static const Entry Ncp[];       // F2h

  static Handler Find(const Entry* table, const SimServer& s, uint8_t function, uint8_t sub) {
    // The null handler of the closing entry ends the walk, so each table must keep one.
    for (const Entry* e = table; e->handler; ++e) {
      if (e->function != function || e->sub != sub) continue;
      bool offered = e->offered == Offered::Always ||
                     (e->offered == Offered::NetWare3 && s.IsNetWare3()) ||
                     (e->offered == Offered::KeyedLogin && s.config_.encryptedLogin);
      // The first entry with both numbers decides. One the server does not offer gives nullptr, so
      // the caller gets the same answer as for a request not listed.
      return offered ? e->handler : nullptr;
    }
    return nullptr;
  }

  // E2h: directory services.

  static uint8_t GetDirectoryPath(SimServer& s, ServerConnection& c, Reader& in, Writer& out) {
    uint8_t handle = in.Byte();
    if (!in.ok) return cc::Failure;
    auto it = c.handles.find(handle);
    if (it == c.handles.end()) return cc::BadDirectoryHandle;
    Path p;
    if (uint8_t code = s.ResolvePath(c, handle, "", p)) return code;
    std::string text = p.volume + ":";
    // The reply separates with "/" where Dir() uses "\", as in "SYS:TQ/DATA". Its length must fit
    // one byte, hence the cut at 255 below.
    for (std::size_t i = 0; i < p.parts.size(); ++i) text += (i ? "/" : "") + p.parts[i];
    if (text.size() > 255) text.resize(255);
    out.Byte(static_cast<uint8_t>(text.size()));
    out.Field(text, text.size());
    return cc::Ok;
  }

  static uint8_t GetEffectiveDirectoryRights(SimServer& s, ServerConnection& c, Reader& in,
                                             Writer& out) {
    uint8_t handle = in.Byte();
    std::string path = in.Text();
    if (!in.ok) return cc::Failure;
    Path p;
    if (uint8_t code = s.ResolvePath(c, handle, path, p)) return code;
    if (uint8_t code = s.CheckEntry(p, true)) return code;
    uint16_t r = s.EffectiveRights(c.loggedIn, p.volume, p.Dir());
    // EffectiveRights leaves the open bit out on 3.x; this one-byte form gets it back when reading
    // or writing is allowed. The cast below drops bit 0x100.
    if (s.IsNetWare3() && (r & (right::Read | right::Write))) r |= right::Open;
    out.Byte(static_cast<uint8_t>(r));
    return cc::Ok;
  }

  static uint8_t AddTrusteeToDirectory(SimServer& s, ServerConnection& c, Reader& in, Writer&) {
    uint8_t handle = in.Byte();
    uint32_t id = in.LongHiLo();
    uint8_t rights = in.Byte();
    std::string path = in.Text();
    if (!in.ok) return cc::Failure;
    return s.AddTrustee(c, handle, id, rights, path, false);
  }

  static uint8_t AllocateTemporaryHandle(SimServer& s, ServerConnection& c, Reader& in,
                                         Writer& out) {
    uint8_t source = in.Byte();
    in.Byte();  // drive letter: only a name for the handle
    std::string path = in.Text();
    if (!in.ok) return cc::Failure;
    Path p;
    if (uint8_t code = s.ResolvePath(c, source, path, p)) return code;
    if (uint8_t code = s.CheckEntry(p, true)) return code;
    // h is a byte, so counting past 255 wraps to 0, which here means that all 255 handles are
    // taken. ResolvePath treats 0 as no handle, so it must not be given out.
    uint8_t h = 1;
    while (h != 0 && c.handles.count(h)) ++h;
    if (h == 0) return 0x9D;  // no more directory handles
    // Drive 0 fixes the directory: a handle made from a drive's handle keeps the place where the
    // drive stood and does not follow it later.
    c.handles[h] = DirHandle{p.volume, p.Dir(), 0};
    out.Byte(h);
    out.Byte(static_cast<uint8_t>(s.EffectiveRights(c.loggedIn, p.volume, p.Dir())));
    return cc::Ok;
  }

  static uint8_t DeallocateHandle(SimServer&, ServerConnection& c, Reader& in, Writer&) {
    uint8_t handle = in.Byte();
    if (!in.ok) return cc::Failure;
    if (!c.handles.erase(handle)) return cc::BadDirectoryHandle;
    return cc::Ok;
  }

  // E3h: connection and bindery services.

  static uint8_t GetFileServerInformation(SimServer& s, ServerConnection&, Reader&, Writer& out) {
    out.Field(s.config_.name, 48);
    out.Byte(s.config_.version);
    out.Byte(s.config_.revision);
    out.WordHiLo(s.config_.maxConnections);
    out.WordHiLo(static_cast<uint16_t>(s.connections_.size()));
    out.WordHiLo(static_cast<uint16_t>(s.config_.volumes.size()));
    // The fields above take 48 + 1 + 1 + 2 + 2 + 2 = 56 bytes; the zeros fill the reply up to 128.
    out.Zeros(128 - 56);
    return cc::Ok;
  }

  // Login To File Server, the password in the clear.
  static uint8_t LoginToFileServer(SimServer& s, ServerConnection& c, Reader& in, Writer&) {
    uint16_t type = in.WordHiLo();
    std::string name = in.Text();
    std::string password = in.Text();
    if (!in.ok) return cc::Failure;
    // A well-formed attempt first ends the connection's login and drops its pending key, so a
    // failed one leaves it logged out.
    c.loggedIn = 0;
    c.loginKey.reset();
    const BinderyObject* o = s.state_.Get().Find(name, type);
    bool ok = false;
    // A server that offers the keyed login does not take clear passwords.
    if (!s.config_.encryptedLogin && o && o->type == 1 && o->passwordHash) {
      // The object's ID goes into the hash together with the password, so the stored hash can be
      // matched only with both.
      PasswordHash h = HashPassword(o->IdBytes(), password);
      ok = h == *o->passwordHash;
      WipeSecret(h.data(), h.size());
    }
    WipeSecret(password.data(), password.size());
    if (!ok) return cc::Failure;
    c.loggedIn = o->id;
    return cc::Ok;
  }

  static uint8_t GetConnectionInformation(SimServer& s, ServerConnection&, Reader& in,
                                          Writer& out) {
    uint8_t number = in.Byte();
    if (!in.ok) return cc::Failure;
    if (number == 0) return cc::BadStation;
    ServerConnection* other = s.Connection(number);
    // A number not in use, a connection without a login and a login whose object is gone all
    // answer Ok with ID 0, type 0 and an empty name.
    const BinderyObject* o = other && other->loggedIn ? s.state_.Get().Find(other->loggedIn) : nullptr;
    out.LongHiLo(o ? o->id : 0);
    out.WordHiLo(o ? o->type : 0);
    out.Field(o ? o->name : "", 48);
    out.Zeros(8);
    return cc::Ok;
  }

  // Whether the server's bindery shows another file server as an object.
  static bool Knows(const ServerState& st, const std::string& server) {
    auto known = st.fileServers.find(server);
    // A server without an entry counts as known; only an entry with known set to false hides it.
    return known == st.fileServers.end() || known->second.known;
  }

  static uint8_t GetBinderyObjectId(SimServer& s, ServerConnection&, Reader& in, Writer& out) {
    const ServerState& st = s.state_.Get();
    uint16_t type = in.WordHiLo();
    std::string wanted = Upper(in.Text());
    if (!in.ok) return cc::Failure;
    uint32_t id = 0;
    std::string name;
    if (type == 4) {
      // File servers (type 4) are looked up in the network, not among the state's objects; Knows
      // then decides whether this server shows them.
      const SimServer* other = s.network_ ? s.network_->FindServer(wanted) : nullptr;
      if (!other || !Knows(st, wanted)) return cc::NoSuchObject;
      id = SimNetwork::FileServerObjectId(wanted);
      name = other->Name();
    } else {
      const BinderyObject* o = st.Find(wanted, type);
      if (!o) return cc::NoSuchObject;
      id = o->id;
      name = o->name;
    }
    out.LongHiLo(id);
    out.WordHiLo(type);
    out.Field(name, 48);
    return cc::Ok;
  }

  static uint8_t GetBinderyObjectName(SimServer& s, ServerConnection&, Reader& in, Writer& out) {
    const ServerState& st = s.state_.Get();
    uint32_t id = in.LongHiLo();
    if (!in.ok) return cc::Failure;
    uint16_t type = 0;
    std::string name;
    if (const BinderyObject* o = st.Find(id)) {
      type = o->type;
      name = o->name;
    } else {
      bool found = false;
      if (s.network_) {
        // The ID is a hash of the name and cannot be turned back, so the servers' names are hashed
        // in turn and compared. An object of the state with this ID has already won above.
        for (const auto& other : s.network_->Servers()) {
          if (SimNetwork::FileServerObjectId(other->Name()) == id && Knows(st, other->Name())) {
            type = 4;
            name = other->Name();
            found = true;
          }
        }
      }
      if (!found) return cc::NoSuchObject;
    }
    out.LongHiLo(id);
    out.WordHiLo(type);
    out.Field(name, 48);
    return cc::Ok;
  }

  static uint8_t ReadPropertyValue(SimServer& s, ServerConnection&, Reader& in, Writer& out) {
    const ServerState& st = s.state_.Get();
    uint16_t type = in.WordHiLo();
    std::string object = Upper(in.Text());
    uint8_t segment = in.Byte();
    std::string property = Upper(in.Text());
    if (!in.ok) return cc::Failure;
    if (type != 4) return cc::NoSuchProperty;
    const SimServer* other = s.network_ ? s.network_->FindServer(object) : nullptr;
    auto known = st.fileServers.find(object);
    // The order of the tests sets the code: a missing or hidden server gives NoSuchObject whatever
    // the property, and NoPropertyRead comes only for the right property and segment.
    if (!other || !Knows(st, object)) return cc::NoSuchObject;
    if (property != "NET_ADDRESS" || segment != 1) return cc::NoSuchProperty;
    if (known != st.fileServers.end() && !known->second.addressReadable) return cc::NoPropertyRead;
    for (uint8_t b : other->Config().address) out.Byte(b);
    out.Zeros(128 - 12);
    out.Byte(0);  // no more segments
    out.Byte(0);  // property flags: static item
    return cc::Ok;
  }

  static uint8_t GetBinderyAccessLevel(SimServer& s, ServerConnection& c, Reader&, Writer& out) {
    out.Byte(s.AccessLevel(c.loggedIn));
    out.LongHiLo(c.loggedIn);
    return cc::Ok;
  }

  // Raw NCP requests of function 16h (NetWare 3) and 17h (the keyed login).

  static uint8_t AddExtendedTrustee(SimServer& s, ServerConnection& c, Reader& in, Writer&) {
    uint8_t handle = in.Byte();
    uint32_t id = in.LongHiLo();
    // The rights come low byte first, although the ID before them comes high byte first.
    uint16_t rights = in.WordLoHi();
    std::string path = in.Text();
    if (!in.ok) return cc::Failure;
    return s.AddTrustee(c, handle, id, rights, path, true);
  }

  static uint8_t GetEffectiveRightsForEntry(SimServer& s, ServerConnection& c, Reader& in,
                                            Writer& out) {
    uint8_t handle = in.Byte();
    std::string path = in.Text();
    if (!in.ok) return cc::Failure;
    Path p;
    if (uint8_t code = s.ResolvePath(c, handle, path, p)) return code;
    if (uint8_t code = s.CheckEntry(p, false)) return code;
    // When p names a file, Dir() ends in the file's name, so an assignment to the file itself is
    // found before those of its directories.
    out.WordLoHi(s.EffectiveRights(c.loggedIn, p.volume, p.Dir()));
    return cc::Ok;
  }

  static uint8_t GetLoginKey(SimServer& s, ServerConnection& c, Reader&, Writer& out) {
    LoginKey key = s.NewLoginKey();
    // Kept for KeyedObjectLogin; asking again replaces a key not yet used. The wipe below clears
    // only the local copy.
    c.loginKey = key;
    for (uint8_t b : key) out.Byte(b);
    WipeSecret(key.data(), key.size());
    return cc::Ok;
  }

  static uint8_t KeyedObjectLogin(SimServer& s, ServerConnection& c, Reader& in, Writer&) {
    auto answer = in.Bytes(8);
    uint16_t type = in.WordHiLo();
    std::string name = in.Text();
    if (!in.ok) return cc::Failure;
    // The key is copied out before the connection drops it. Key and login are both cleared before
    // anything is tested, so a failed attempt leaves the connection logged out and needs a new
    // GetLoginKey.
    std::optional<LoginKey> key = c.loginKey;
    c.loginKey.reset();  // a key serves one attempt only
    c.loggedIn = 0;
    if (!key) return cc::Failure;
    const BinderyObject* o = s.state_.Get().Find(name, type);
    // Kept by value because CheckAnswer fetches the state again; 0 stands for an unknown name.
    // CheckAnswer itself refuses objects that are not users.
    uint32_t id = o ? o->id : 0;
    bool ok = id != 0 && s.CheckAnswer(id, *key, answer);
    WipeSecret(key->data(), key->size());
    if (!ok) return cc::Failure;
    c.loggedIn = id;
    return cc::Ok;
  }
};

// Every request the servers answer: function, subfunction, which servers
// offer it, and its handler. A request not listed, or not offered by the
// server, is unknown.
const SimServer::Requests::Entry SimServer::Requests::Services[] = {
    {0xE2, 0x01, Offered::Always, GetDirectoryPath},
    {0xE2, 0x03, Offered::Always, GetEffectiveDirectoryRights},
    {0xE2, 0x0D, Offered::Always, AddTrusteeToDirectory},
    {0xE2, 0x13, Offered::Always, AllocateTemporaryHandle},
    {0xE2, 0x14, Offered::Always, DeallocateHandle},
    {0xE3, 0x11, Offered::Always, GetFileServerInformation},
    {0xE3, 0x14, Offered::Always, LoginToFileServer},
    {0xE3, 0x16, Offered::Always, GetConnectionInformation},
    {0xE3, 0x35, Offered::Always, GetBinderyObjectId},
    {0xE3, 0x36, Offered::Always, GetBinderyObjectName},
    {0xE3, 0x3D, Offered::Always, ReadPropertyValue},
    {0xE3, 0x46, Offered::Always, GetBinderyAccessLevel},
    {0, 0, Offered::Always, nullptr},
};

// The 16h requests need version 3 or later, the 17h ones encryptedLogin; otherwise they answer
// UnknownRequest. New entries go before the closing one, or Find does not reach them.
const SimServer::Requests::Entry SimServer::Requests::Ncp[] = {
    {0x16, 0x27, Offered::NetWare3, AddExtendedTrustee},
    {0x16, 0x2A, Offered::NetWare3, GetEffectiveRightsForEntry},
    {0x17, 0x17, Offered::KeyedLogin, GetLoginKey},
    {0x17, 0x18, Offered::KeyedLogin, KeyedObjectLogin},
    {0, 0, Offered::Always, nullptr},
};

uint8_t SimServer::Request(ServerConnection& c, uint8_t function,
                           std::span<const uint8_t> request, std::span<uint8_t> reply) {
  std::span<const uint8_t> payload;
  if (!fields::ServicePayload(request, payload)) return cc::Failure;
  Reader in{payload};
  // Taken from the same Reader, so the handler starts at the first field after it. The payload
  // holds at least one byte, so this read cannot fail.
  uint8_t sub = in.Byte();
  Writer out{fields::ServiceReplyRoom(reply)};
  Requests::Handler handler = Requests::Find(Requests::Services, *this, function, sub);
  return handler ? handler(*this, c, in, out) : cc::UnknownRequest;
}

uint8_t SimServer::NcpRequest(ServerConnection& c, uint8_t function,
                              std::span<const uint8_t> request, std::span<uint8_t> reply) {
  std::span<const uint8_t> payload;
  if (!fields::NcpPayload(request, payload)) return cc::Failure;
  Reader in{payload};
  uint8_t sub = in.Byte();
  // The whole buffer is room for data: unlike an E2h/E3h reply, this one has no length word in
  // front.
  Writer out{reply};
  Requests::Handler handler = Requests::Find(Requests::Ncp, *this, function, sub);
  return handler ? handler(*this, c, in, out) : cc::UnknownRequest;
}

}  // namespace tq::sim
