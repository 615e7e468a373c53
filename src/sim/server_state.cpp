/*
 * Turns a simulated server's bindery, trustees and file attributes into TOML text and back, and
 * keeps a copy in memory in step with the file. Reading collects users and groups first, because
 * memberships and trustees refer to them by name; writing goes through a temporary file. StateFile
 * joins the two: Get compares the file's stamp with the remembered one to decide whether to read
 * again, while Mutate changes a copy under a directory lock, saves it and only then takes it over.
 * Faults travel as SimError; Get and Mutate absorb them, Load passes them on.
 */
#include "sim/server_state.h"

#include "contracts/login_crypt.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <toml++/toml.h>

#include "sim/host_io.h"
#include "sim/net_types.h"
#include "sim/sim_error.h"
#include "sim/workstation_file.h"

namespace tq::sim {

namespace fs = std::filesystem;

// The pointer leads into objects, so it holds only until that vector grows or is sorted.
const BinderyObject* ServerState::Find(uint32_t id) const {
  for (const BinderyObject& o : objects)
    if (o.id == id) return &o;
  return nullptr;
}

const BinderyObject* ServerState::Find(std::string_view name, uint16_t type) const {
  // Stored names are upper case, so a caller may pass any case.
  std::string u = Upper(name);
  for (const BinderyObject& o : objects)
    if (o.type == type && o.name == u) return &o;
  return nullptr;
}

BinderyObject* ServerState::Find(std::string_view name, uint16_t type) {
  return const_cast<BinderyObject*>(std::as_const(*this).Find(name, type));
}

// Counts up from the start of the type's range until no object of either type has the ID: with
// groups 02000001 and 02000002 present, the next is 02000003. Nothing is reserved, so a second
// call before the object is added gives the same ID.
uint32_t ServerState::FreeId(uint16_t type) const {
  // Users and groups in their own ranges, as the IDs of a real bindery look.
  uint32_t id = type == 2 ? 0x02000001u : 0x0A000001u;
  while (Find(id) != nullptr) ++id;
  return id;
}

namespace {

[[noreturn]] void Fail(const std::string& file, int line, const std::string& fault) {
  throw SimError(file, line, fault);
}

}  // namespace

// Splits the part after the colon at each backslash and checks every piece. "SYS:" alone passes as
// the volume root and "SYS:A\B" passes; "SYS:A\" fails, because the piece after the last backslash
// is empty. Letter case is not checked, so callers upper-case the key themselves.
bool ValidStatePath(std::string_view key) {
  std::size_t colon = key.find(':');
  if (colon == std::string_view::npos || !ValidBinderyName(key.substr(0, colon))) return false;
  std::string_view rest = key.substr(colon + 1);
  if (rest.empty()) return true;
  std::size_t start = 0;
  while (true) {
    std::size_t end = rest.find('\\', start);
    std::string_view part = rest.substr(start, end == std::string_view::npos ? rest.npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7F || c == '/' || c == ':') return false;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

namespace {

// Only the quote and the backslash are escaped, so the text must hold no control characters:
// SYS:A\B is written as "SYS:A\\B".
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A key as TOML writes it: bare when it can be.
std::string Key(std::string_view s) {
  // An empty key starts as not bare, since TOML allows an empty key only in quotes.
  bool bare = !s.empty();
  for (char c : s)
    bare = bare && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-');
  return bare ? std::string(s) : Quote(s);
}

// Holds what must be remembered between the objects of one text, besides the checked conversions
// of single nodes. It refers to the caller's file name, which must outlive it.
struct Parser {
  const std::string& file;

  std::string String(const toml::node& n, const char* what) {
    auto s = n.value<std::string>();
    if (!s) Fail(file, LineOf(n), std::string(what) + " must be a string");
    return *s;
  }
  bool Bool(const toml::node& n, const char* what) {
    auto b = n.value<bool>();
    // toml++ would also convert an integer to a bool, so the node's own type is tested too.
    if (!n.is_boolean() || !b) Fail(file, LineOf(n), std::string(what) + " must be true or false");
    return *b;
  }
  int64_t Int(const toml::node& n, const char* what, int64_t lo, int64_t hi) {
    // Tested before the value is taken, as toml++ would also give an integer for a float such as
    // 2.0.
    if (!n.is_integer()) Fail(file, LineOf(n), std::string(what) + " must be a number");
    int64_t v = *n.value<int64_t>();
    if (v < lo || v > hi)
      Fail(file, LineOf(n), std::string(what) + " must be from " + std::to_string(lo) + " to " +
                                std::to_string(hi));
    return v;
  }
  const toml::table& Table(const toml::node& n, const std::string& what) {
    if (!n.is_table()) Fail(file, LineOf(n), what + " must be a table");
    return *n.as_table();
  }
  std::string Name(const toml::key& k, const char* what) {
    std::string name = Upper(k.str());
    // The fault quotes the name as it stands in the file, not in upper case.
    if (!ValidBinderyName(name)) Fail(file, LineOf(k), std::string("bad ") + what + " '" + std::string(k.str()) + "'");
    return name;
  }

  std::map<std::string, int> groupLines;  // user -> line of its groups
  // The names read so far, by type: a bindery of a thousand users is not
  // searched through for each of them.
  std::set<std::pair<uint16_t, std::string>> names;

  // Reads one table of users or groups and appends it to the state. The ids set is shared by both
  // types, so a user and a group cannot have the same ID, while names are compared within a type
  // and may repeat across the two.
  void Object(ServerState& st, const toml::key& key, const toml::node& node, uint16_t type,
              std::set<uint32_t>& ids) {
    const char* kind = type == 1 ? "user" : "group";
    BinderyObject o;
    o.type = type;
    o.name = Name(key, kind);
    if (!names.emplace(type, o.name).second) Fail(file, LineOf(key), std::string("duplicate ") + kind + " " + o.name);
    const toml::table& t = Table(node, std::string(kind) + " " + o.name);
    bool haveId = false;
    for (auto&& [k, v] : t) {
      std::string_view name = k.str();
      if (name == "id") {
        auto id = ParseObjectId(String(v, "id"));
        if (!id || !ValidStateObjectId(*id))
          Fail(file, LineOf(v), "id must be 8 hexadecimal digits, not 00000000 or FFFFFFFF");
        if (!ids.insert(*id).second) Fail(file, LineOf(v), "duplicate object ID " + FormatObjectId(*id));
        o.id = *id;
        haveId = true;
      } else if (type == 1 && name == "password_hash") {
        o.passwordHash = ParseStateHash(String(v, "password_hash"));
        if (!o.passwordHash) Fail(file, LineOf(v), "password_hash must be 32 hexadecimal digits");
      } else if (type == 1 && name == "groups") {
        // The groups are only collected here, since they may not have been read yet.
        // KeepBinderyRules checks them later, and the line is kept so that its fault can still
        // point at this list.
        const toml::array* a = v.as_array();
        if (!a) Fail(file, LineOf(v), "groups must be a list of group names");
        groupLines[o.name] = LineOf(v);
        for (const toml::node& g : *a) o.groups.push_back(Upper(String(g, "a group name")));
      } else if (type == 1 && name == "supervisor_equivalent") {
        o.supervisorEquivalent = Bool(v, "supervisor_equivalent");
      } else if (type == 1 && name == "access_level") {
        o.accessLevel = static_cast<uint8_t>(Int(v, "access_level", 0, 255));
      } else {
        // A group comes here for everything but id, as the other keys are tested together with
        // type 1.
        Fail(file, LineOf(k), "unknown key '" + std::string(name) + "' in " + kind + " " + o.name);
      }
    }
    // Without this an object would keep ID 0, which a state may not hold.
    if (!haveId) Fail(file, LineOf(key), std::string(kind) + " " + o.name + " has no id");
    st.objects.push_back(std::move(o));
  }
};

}  // namespace

bool StateOrder(const BinderyObject& a, const BinderyObject& b) {
  if (a.type != b.type) return a.type < b.type;
  return a.name < b.name;
}

bool ValidStateObjectId(uint32_t id) { return id != 0 && id != 0xFFFFFFFFu; }

// Where a user and a group share a name, the user is the one found.
const BinderyObject* FindUserOrGroup(const ServerState& st, std::string_view name) {
  const BinderyObject* o = st.Find(name, 1);
  return o ? o : st.Find(name, 2);
}

// Changes the state even when it reports a missing group: by then the objects are sorted and
// SUPERVISOR has its flag.
std::optional<MissingGroup> KeepBinderyRules(ServerState& st) {
  // A file as it is written holds them in this order already.
  if (!std::is_sorted(st.objects.begin(), st.objects.end(), StateOrder))
    std::stable_sort(st.objects.begin(), st.objects.end(), StateOrder);
  // The views point into the names in st.objects, so the sort must come before this; moving the
  // objects afterwards would leave them dangling.
  std::set<std::string_view> groups;  // a thousand users are not each searched for
  for (BinderyObject& o : st.objects) {
    if (o.type == 1 && o.name == "SUPERVISOR") o.supervisorEquivalent = true;
    if (o.type == 2) groups.insert(o.name);
  }
  // Needs a loop of its own: users sort before groups, so the set is complete only after the first
  // loop.
  for (const BinderyObject& o : st.objects)
    for (const std::string& g : o.groups)
      if (!groups.count(g)) return MissingGroup{o.name, g};
  return std::nullopt;
}

ServerState LoadServerState(const std::string& file) {
  std::string text, fault;
  bool missing = false;
  // Only a file that does not exist gives the empty state; every other failure to read is thrown,
  // so that it is not mistaken for a new server.
  if (!ReadRegularFile(file, text, fault, &missing)) {
    if (missing) return ServerState{};  // a server that has kept nothing yet
    Fail(file, 0, fault);
  }
  // As the file is written, it is read without the general parser.
  if (std::optional<ServerState> st = ParseFormattedState(text)) return std::move(*st);
  // Reached for a text in another layout and for a faulty one alike; this reader then gives the
  // line and the fault.
  return ParseServerState(text, file);
}

std::optional<PasswordHash> ParseStateHash(std::string_view text) {
  PasswordHash h{};
  if (!ParseHexBytes(text, h.data(), h.size())) return std::nullopt;
  return h;
}

// Works in three steps: objects and file servers, then the bindery's rules, then trustees and
// attributes.
ServerState ParseServerState(std::string_view text, const std::string& file) {
  ServerState st;
  toml::table root;
  try {
    root = toml::parse(text, file);
  } catch (const toml::parse_error& e) {
    Fail(file, static_cast<int>(e.source().begin.line), std::string(e.description()));
  }
  Parser p{file, {}, {}};
  // One set for users and groups together.
  std::set<uint32_t> ids;
  for (auto&& [key, node] : root) {
    std::string_view k = key.str();
    if (k == "users" || k == "groups") {
      uint16_t type = k == "users" ? 1 : 2;
      for (auto&& [name, obj] : p.Table(node, std::string(k))) p.Object(st, name, obj, type, ids);
    } else if (k == "file_servers") {
      for (auto&& [name, entry] : p.Table(node, "file_servers")) {
        std::string server = p.Name(name, "file server name");
        KnownServer ks;
        for (auto&& [kk, v] : p.Table(entry, "file server " + server)) {
          if (kk.str() == "known")
            ks.known = p.Bool(v, "known");
          else if (kk.str() == "address_readable")
            ks.addressReadable = p.Bool(v, "address_readable");
          else
            Fail(file, LineOf(kk), "unknown key '" + std::string(kk.str()) + "' in file server " + server);
        }
        st.fileServers[server] = ks;
      }
    } else if (k != "trustees" && k != "attributes") {
      // The keys trustees and attributes are let through here and read further down, once every
      // object is known.
      Fail(file, LineOf(key), "unknown key '" + std::string(k) + "'");
    }
  }
  // Group memberships and trustees name objects, which must all be read first.
  if (const std::optional<MissingGroup> m = KeepBinderyRules(st))
    Fail(file, p.groupLines[m->user], "user " + m->user + " is in group " + m->group + ", which does not exist");
  if (const toml::node* t = root.get("trustees")) {
    for (auto&& [path, entry] : p.Table(*t, "trustees")) {
      std::string dir = Upper(path.str());
      // A single closing backslash is forgiven: "SYS:PUBLIC\" becomes "SYS:PUBLIC" and "SYS:\"
      // becomes "SYS:". After two of them an empty piece remains, and ValidStatePath refuses it.
      if (!dir.empty() && dir.back() == '\\') dir.pop_back();
      if (!ValidStatePath(dir)) Fail(file, LineOf(path), "bad path '" + std::string(path.str()) + "'");
      // Spellings that come to the same directory, such as "sys:public" and "SYS:PUBLIC\", add to
      // one map.
      auto& assigned = st.trustees[dir];
      for (auto&& [who, rights] : p.Table(entry, "trustees of " + dir)) {
        std::string name = Upper(who.str());
        const BinderyObject* o = FindUserOrGroup(st, name);
        if (!o) Fail(file, LineOf(who), "trustee " + name + " is no user or group");
        auto r = ParseRights(p.String(rights, "rights"));
        if (!r) Fail(file, LineOf(rights), "rights must be letters of RWOCEAFMS or ALL");
        // The file names a trustee, the state keeps its ID; FormatServerState turns it back into a
        // name.
        assigned[o->id] = *r;
      }
    }
  }
  if (const toml::node* a = root.get("attributes")) {
    for (auto&& [path, bits] : p.Table(*a, "attributes")) {
      std::string name = Upper(path.str());
      // Attributes belong to something below the root, so a key ending in the colon is refused. An
      // empty name has already failed the first test, which keeps back() valid.
      if (!ValidStatePath(name) || name.back() == ':')
        Fail(file, LineOf(path), "bad path '" + std::string(path.str()) + "'");
      st.attributes[name] = static_cast<uint8_t>(p.Int(bits, "attributes", 0, 255));
    }
  }
  return st;
}

std::string FormatServerState(const ServerState& st, const std::string& serverName) {
  // Built by appending: a bindery of a thousand users is written at every
  // change of an attribute or a right.
  std::string out;
  // An estimate that spares reallocations: 1000 objects without attributes reserve 56064 bytes. A
  // longer text still fits, as the string grows.
  out.reserve(64 + 56 * st.objects.size() + 48 * st.attributes.size());
  out += "# State of simulated file server ";
  out += serverName;
  out += ": bindery, trustees, file attributes.\n"
         "# Passwords are kept only as their hash; set them with nwsim passwd.\n";
  // One order, whatever order the objects came in, so that a rewrite never
  // moves one.
  std::vector<const BinderyObject*> ordered;
  // The state is const, so pointers are sorted in place of the objects.
  for (const BinderyObject& o : st.objects) ordered.push_back(&o);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const BinderyObject* a, const BinderyObject* b) { return StateOrder(*a, *b); });
  for (uint16_t type : {uint16_t{1}, uint16_t{2}}) {
    for (const BinderyObject* po : ordered) {
      const BinderyObject& o = *po;
      if (o.type != type) continue;
      out += type == 1 ? "\n[users." : "\n[groups.";
      out += Key(o.name);
      out += "]\nid = ";
      out += Quote(FormatObjectId(o.id));
      out += '\n';
      // A group has no key but its id, and the reader would refuse more.
      if (type != 1) continue;
      if (o.passwordHash) {
        out += "password_hash = ";
        out += Quote(HexBytes(o.passwordHash->data(), o.passwordHash->size()));
        out += '\n';
      }
      if (!o.groups.empty()) {
        out += "groups = [";
        for (std::size_t i = 0; i < o.groups.size(); ++i) {
          if (i) out += ", ";
          out += Quote(o.groups[i]);
        }
        out += "]\n";
      }
      // Left out for SUPERVISOR, because KeepBinderyRules sets it again at every read.
      if (o.supervisorEquivalent && o.name != "SUPERVISOR") out += "supervisor_equivalent = true\n";
      // Tests whether there is a level, not its value, so level 0 is written too.
      if (o.accessLevel) out += "access_level = " + std::to_string(int{*o.accessLevel}) + "\n";
    }
  }
  for (const auto& [name, ks] : st.fileServers) {
    out += "\n[file_servers." + Key(name) + "]\n";
    out += ks.known ? "known = true\n" : "known = false\n";
    out += ks.addressReadable ? "address_readable = true\n" : "address_readable = false\n";
  }
  for (const auto& [dir, assigned] : st.trustees) {
    // A directory without trustees gets no table and is gone from the map after the next read.
    if (assigned.empty()) continue;
    out += "\n[trustees." + Quote(dir) + "]\n";
    for (const auto& [id, rights] : assigned) {
      // An ID whose object was deleted has no name to write, so its rights are dropped here.
      const BinderyObject* o = st.Find(id);
      if (o) out += Key(o->name) + " = " + Quote(FormatRights(rights)) + "\n";
    }
  }
  if (!st.attributes.empty()) {
    out += "\n[attributes]\n";
    for (const auto& [path, bits] : st.attributes) out += Quote(path) + " = " + std::to_string(int{bits}) + "\n";
  }
  return out;
}

void SaveServerState(const std::string& file, const ServerState& state,
                     const std::string& serverName) {
  std::string text = FormatServerState(state, serverName);
  // In the same directory as the file, since a rename is atomic only within one file system. The
  // process number keeps two processes apart, and RemoveLeftoversOfEndedProcesses reads it back
  // from the name.
  std::string tmp = file + ".tmp" + std::to_string(getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw SimError(file, 0, std::string("cannot write: ") + std::strerror(errno));
  if (int err = WriteFully(fd, text)) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw SimError(file, 0, std::string("cannot write: ") + std::strerror(err));
  }
  // The order matters: the text must be on the disk before the rename shows it under the real
  // name, or a crash could leave a cut-off file there. The first step that fails stops the rest.
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
    // Saved first, as unlink may change errno.
    int err = errno;
    ::unlink(tmp.c_str());
    throw SimError(file, 0, std::string("cannot write: ") + std::strerror(err));
  }
}

StateFile::StateFile(std::string file, std::string serverName)
    : file_(std::move(file)), serverName_(std::move(serverName)) {}

// A file that cannot be examined has the empty stamp, as in Pin(), so one that stays absent counts
// as unchanged.
FileStamp StateFile::Current() const {
  struct stat st;
  if (::stat(file_.c_str(), &st) != 0) return {};
  return StampOf(st);
}

// The stamp is taken from the descriptor and not from the path, so that both describe the same
// file even if the path is replaced in between. O_PATH needs no right to read the file.
StateFile::Pinned StateFile::Pin() const {
  Pinned p;
  p.fd = HostFd(::open(file_.c_str(), O_PATH | O_CLOEXEC));
  struct stat st;
  if (p.fd && ::fstat(p.fd.Get(), &st) == 0) p.stamp = StampOf(st);
  return p;
}

void StateFile::Remember(Pinned pinned) {
  stamp_ = pinned.stamp;
  pin_ = std::move(pinned.fd);
}

void StateFile::Load() {
  // Pinned before reading: if the file is replaced meanwhile, the old stamp differs from the new
  // file and Get() reads again. A stamp taken afterwards could hide that change.
  Pinned before = Pin();
  state_ = LoadServerState(file_);
  Remember(std::move(before));
  loaded_ = true;
}

// The reference is to state_ itself, so a later Get, Load or Mutate can change what it shows.
const ServerState& StateFile::Get() {
  if (!(Current() == stamp_)) {
    try {
      Pinned now = Pin();
      state_ = LoadServerState(file_);
      // Not reached when loading throws, so the old stamp stays and the next call tries again.
      Remember(std::move(now));
      loaded_ = true;
    } catch (const SimError&) {
      // Keep the last good state while the file is being edited or broken.
    }
  }
  return state_;
}

namespace {

// An exclusive lock on the state file's directory, which a rename does not
// replace (as it would a lock on the file itself).
class DirLock {
 public:
  explicit DirLock(const std::string& file) {
    fs::path dir = fs::path(file).parent_path();
    // A bare file name has no parent path and lies in the current directory.
    if (dir.empty()) dir = ".";
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      // Waits until the lock is free, and starts again when a signal interrupts the wait.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~DirLock() {
    // Closing the descriptor gives up the lock.
    if (fd_ >= 0) ::close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

// The change works on a copy, so a refusal or a failed write leaves state_ as it was. Only
// SimError becomes false; another exception from the callback passes through to the caller.
bool StateFile::Mutate(const std::function<bool(ServerState&)>& change) {
  DirLock lock(file_);
  if (!lock.Held()) return false;
  try {
    // Under the lock, the file is read again only when it has changed
    // since it was last read or written here, as Get() decides too.
    const FileStamp now = Current();
    // The stamp alone is not enough: before the first load it is empty and may equal that of an
    // absent file.
    ServerState fresh = now == stamp_ && loaded_ ? state_ : LoadServerState(file_);
    if (!change(fresh)) return false;
    SaveServerState(file_, fresh, serverName_);
    state_ = std::move(fresh);
    Remember(Pin());  // under the lock: the file just written
    loaded_ = true;
    return true;
  } catch (const SimError&) {
    return false;
  }
}

// The object ID goes into the hash, so id must be set first, and a hash does not fit the object
// after its ID changes.
void BinderyObject::SetPassword(std::string_view password) {
  passwordHash = HashPassword(IdBytes(), password);
}

}  // namespace tq::sim
