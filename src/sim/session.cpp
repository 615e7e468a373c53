// Session files: what a workstation holds, written for a child program,
// checked and read back, adopted by the child and taken back by the parent.
#include "sim/session.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>

#include <toml++/toml.h>

#include "core/ascii.h"
#include "dos/host_dos.h"
#include "dos/host_paths.h"
#include "sim/host_io.h"
#include "sim/net_types.h"
#include "sim/server_state.h"
#include "sim/sim_error.h"
#include "sim/workstation_file.h"

namespace tq::sim {

namespace {

// 1048576 bytes, applied by ReadSessionFile both to the reported size and to what is really read.
constexpr std::size_t MaxSessionSize = 1 << 20;

// A directory below a drive's root as the DOS layer keeps it.
bool ValidDirectory(std::string_view dir) { return dir.empty() || ValidStatePath("D:" + std::string(dir)); }

// Checks the nodes of one session text and fills the Session it is handed. Every fault is thrown
// with the line of the node or key concerned, so a Session is complete only when nothing was
// thrown.
struct Reader {
  const std::string& file;

  [[noreturn]] void Fail(int line, const std::string& fault) const { throw SimError(file, line, fault); }
  std::string String(const toml::node& n, const std::string& what) const {
    if (!n.is_string()) Fail(LineOf(n), what + " must be a string");
    return *n.value<std::string>();
  }
  // The range is checked in 64 bits, before callers narrow the value to uint8_t, where 256 would
  // turn into 0.
  int64_t Int(const toml::node& n, const std::string& what, int64_t lo, int64_t hi) const {
    if (!n.is_integer()) Fail(LineOf(n), what + " must be a number");
    int64_t v = *n.value<int64_t>();
    if (v < lo || v > hi)
      Fail(LineOf(n), what + " must be " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
  }
  const toml::table& Table(const toml::node& n, const std::string& what) const {
    if (!n.is_table()) Fail(LineOf(n), what + " must be a table");
    return *n.as_table();
  }
  char Letter(std::string_view text, int line, const std::string& what) const {
    // The length is tested first, so text[0] is read only when there is exactly one character.
    if (text.size() != 1 || AsciiUpper(text[0]) < 'A' || AsciiUpper(text[0]) > 'Z')
      Fail(line, what + " \"" + std::string(text) + "\" is not a drive letter A to Z");
    return AsciiUpper(text[0]);
  }
  // An empty text is the root and passes. Other names are checked as a path on a made-up volume:
  // PUBLIC\BIN as D:PUBLIC\BIN.
  std::string Directory(const toml::node& n, const std::string& what) const {
    std::string dir = AsciiUpper(String(n, what));
    if (!ValidDirectory(dir)) Fail(LineOf(n), what + " \"" + dir + "\" is not a directory name");
    return dir;
  }

  void Drive(const toml::key& k, const toml::node& v, Session& s) const {
    char letter = Letter(k.str(), LineOf(k), "drive");
    // TOML keeps "c" and "C" apart as keys, but both mean drive C, so the second is caught here.
    if (s.currentDirs.count(letter)) Fail(LineOf(k), std::string("drive ") + letter + ": given twice");
    std::string where = std::string("drive ") + letter + ":";
    ShellSnapshot::Drive mapping;
    mapping.letter = letter;
    std::string dir;
    for (auto&& [dk, dv] : Table(v, where)) {
      if (dk == "current_dir") dir = Directory(dv, "current_dir of " + where);
      else if (dk == "server") mapping.server = Upper(String(dv, "server of " + where));
      else if (dk == "volume") mapping.volume = Upper(String(dv, "volume of " + where));
      else if (dk == "root") mapping.rootDir = Directory(dv, "root of " + where);
      else Fail(LineOf(dk), "unknown key \"" + std::string(dk.str()) + "\" for " + where);
    }
    // The two must be both there or both absent; a server without a volume gives false != true and
    // is refused.
    if (mapping.server.empty() != mapping.volume.empty())
      Fail(LineOf(k), where + " needs both server and volume");
    // Every drive gets a current directory, but only one with a server is also a mapping of the
    // shell. CheckUnmappedDrives relies on this difference.
    s.currentDirs[letter] = dir;
    if (!mapping.server.empty()) s.shell.drives.push_back(mapping);
  }

  // The flags record which keys were present, because a default value in the snapshot would look
  // the same as one that was read.
  void Connection(const toml::node& n, Session& s) const {
    const toml::table& t = Table(n, "a connection");
    ShellSnapshot::Connection c;
    bool haveId = false, haveEntry = false, haveNumber = false;
    for (auto&& [k, v] : t) {
      if (k == "id") {
        c.id = static_cast<uint8_t>(Int(v, "id", 1, 8));
        haveId = true;
      } else if (k == "entry") {
        if (!ParseHexBytes(String(v, "entry"), c.entry.data(), c.entry.size()))
          Fail(LineOf(v), "entry must be 32 bytes in hexadecimal");
        haveEntry = true;
      } else if (k == "name") {
        if (!ParseHexBytes(String(v, "name"), c.name.data(), c.name.size()))
          Fail(LineOf(v), "name must be 48 bytes in hexadecimal");
      } else if (k == "server") {
        c.server = Upper(String(v, "server"));
        if (!ValidBinderyName(c.server)) Fail(LineOf(v), "\"" + c.server + "\" is not a server name");
      } else if (k == "number") {
        c.number = static_cast<uint8_t>(Int(v, "number", 1, 250));
        haveNumber = true;
      } else if (k == "user") {
        // Unlike in a state file, 00000000 is accepted: FormatSession writes a user for each
        // attached connection, also when loggedIn is 0.
        auto id = ParseObjectId(String(v, "user"));
        if (!id) Fail(LineOf(v), "user must be an object ID of 8 hexadecimal digits");
        c.loggedIn = *id;
      } else {
        Fail(LineOf(k), "unknown key \"" + std::string(k.str()) + "\" in [[connections]]");
      }
    }
    if (!haveId || !haveEntry) Fail(LineOf(n), "a connection needs id and entry");
    // Without a server, a number or a user other than 0 is refused; with a server the number is
    // required and the user may be left out.
    if (c.server.empty() ? (haveNumber || c.loggedIn) : !haveNumber)
      Fail(LineOf(n), "a connection has both server and number (attached) or neither (filled in only)");
    s.shell.connections.push_back(c);
  }
};

[[noreturn]] void Refuse(const std::string& file, const std::string& fault) {
  throw SimError(file, 0, fault);
}

// On failure the descriptor is closed and path removed before the throw; on success the descriptor
// stays open and the caller must close it. The fault names file, which differs from path when a
// temporary file is being written.
void WriteAll(int fd, const std::string& text, const std::string& file, const std::string& path) {
  if (int err = WriteFully(fd, text)) {
    ::close(fd);
    ::unlink(path.c_str());
    Refuse(file, std::string("cannot write the session: ") + std::strerror(err));
  }
}

// Compares the resolved paths, so different spellings of one file match. An empty result matches
// nothing, or two paths that both gave none would count as the same file.
bool SameFile(const std::string& a, const std::string& b) {
  std::string ra = HostRealPath(a), rb = HostRealPath(b);
  return !ra.empty() && ra == rb;
}

}  // namespace

Session CaptureSession(const std::string& workstation, HostDos& dos, const SimShell* shell) {
  Session s;
  s.workstation = workstation;
  // This number counts from 0 for A, while GetCurrentDirectory below counts from 1, so drive C is
  // 2 here and 3 there.
  s.currentDrive = static_cast<char>('A' + dos.CurrentDrive());
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string dir;
    // A drive for which the call fails gets no entry, and so is not part of the session.
    if (dos.GetCurrentDirectory(static_cast<uint8_t>(letter - 'A' + 1), dir) == 0)
      s.currentDirs[letter] = dir;
  }
  // Without a shell the snapshot keeps its defaults, with no connections or mapped drives.
  if (shell) s.shell = shell->Snapshot();
  return s;
}

// Writes what ParseSession accepts, and gives the same text for the same session;
// RewriteSessionFile depends on that to see that nothing changed.
std::string FormatSession(const Session& s) {
  toml::table t;
  t.insert("workstation", s.workstation);
  t.insert("current_drive", std::string(1, s.currentDrive));
  t.insert("preferred", int64_t{s.shell.preferred});
  t.insert("primary", int64_t{s.shell.primary});
  toml::table drives;
  for (const auto& [letter, dir] : s.currentDirs) {
    toml::table d;
    d.insert("current_dir", dir);
    // A mapping is joined to its drive by letter. An unmapped drive is written with its current
    // directory alone.
    for (const auto& m : s.shell.drives)
      if (m.letter == letter) {
        d.insert("server", m.server);
        d.insert("volume", m.volume);
        d.insert("root", m.rootDir);
      }
    drives.insert(std::string(1, letter), std::move(d));
  }
  t.insert("drives", std::move(drives));
  toml::array connections;
  for (const auto& c : s.shell.connections) {
    toml::table e;
    e.insert("id", int64_t{c.id});
    e.insert("entry", HexBytes(c.entry.data(), c.entry.size()));
    e.insert("name", HexBytes(c.name.data(), c.name.size()));
    // An entry that is only filled in gets none of these three keys, which is the rule
    // Reader::Connection enforces.
    if (!c.server.empty()) {
      e.insert("server", c.server);
      e.insert("number", int64_t{c.number});
      e.insert("user", FormatObjectId(c.loggedIn));
    }
    connections.push_back(std::move(e));
  }
  t.insert("connections", std::move(connections));
  std::ostringstream out;
  out << "# The session of a running program's workstation, for its child program.\n" << t << "\n";
  return out.str();
}

// The keys may come in any order, so the rules that join several of them are checked after the
// loop.
Session ParseSession(std::string_view text, const std::string& file) {
  toml::table doc;
  try {
    doc = toml::parse(text, file);
  } catch (const toml::parse_error& e) {
    throw SimError(file, static_cast<int>(e.source().begin.line), std::string(e.description()));
  }
  Reader r{file};
  Session s;
  bool haveWorkstation = false;
  // Stays 0 when the text has no current_drive; the default drive is then the one looked up among
  // the drives.
  int driveLine = 0;
  for (auto&& [k, v] : doc) {
    if (k == "workstation") {
      s.workstation = r.String(v, "workstation");
      haveWorkstation = true;
    } else if (k == "current_drive") {
      s.currentDrive = r.Letter(r.String(v, "current_drive"), LineOf(v), "current_drive");
      driveLine = LineOf(v);
    } else if (k == "preferred") {
      // Connection ids run from 1 to 8, and here 0 is allowed besides.
      s.shell.preferred = static_cast<uint8_t>(r.Int(v, "preferred", 0, 8));
    } else if (k == "primary") {
      s.shell.primary = static_cast<uint8_t>(r.Int(v, "primary", 0, 8));
    } else if (k == "drives") {
      for (auto&& [dk, dv] : r.Table(v, "drives")) r.Drive(dk, dv, s);
    } else if (k == "connections") {
      const toml::array* a = v.as_array();
      if (!a) r.Fail(LineOf(v), "connections must be a list of tables");
      for (const toml::node& n : *a) r.Connection(n, s);
    } else {
      r.Fail(LineOf(k), "unknown key \"" + std::string(k.str()) + "\"");
    }
  }
  if (!haveWorkstation) r.Fail(0, "the session names no workstation");
  if (!s.currentDirs.count(s.currentDrive))
    r.Fail(driveLine, std::string("current drive ") + s.currentDrive + ": is not among the drives");
  return s;
}

Session ReadSessionFile(const std::string& file) {
  // Never blocks (a FIFO) and never follows a link.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // With O_NOFOLLOW a link as the last part of the path fails with ELOOP, which deserves a
    // clearer message than the system's.
    if (errno == ELOOP) Refuse(file, "the session file is a symbolic link, not a regular file");
    Refuse(file, std::string("cannot read the session file: ") + std::strerror(errno));
  }
  struct stat st;
  std::string fault;
  // All tests ask the open descriptor, so they hold for the very file that is read below, even if
  // the path is replaced meanwhile. The first that fails gives the fault, and the size is looked
  // at only for a regular file.
  if (::fstat(fd, &st) != 0)
    fault = std::string("cannot read the session file: ") + std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    fault = "the session file is not a regular file";
  else if (st.st_uid != ::geteuid())
    fault = "the session file belongs to another user";
  else if (st.st_mode & (S_IWGRP | S_IWOTH))
    fault = "the session file may be written by other users (it must be mode 0600)";
  else if (static_cast<std::size_t>(st.st_size) > MaxSessionSize)
    fault = "the session file is too large to be a session";
  std::string text;
  if (fault.empty()) {
    char buf[8192];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        fault = std::string("cannot read the session file: ") + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      // Checked again while reading, since the file may have grown after fstat.
      if (text.size() > MaxSessionSize) {
        fault = "the session file is too large to be a session";
        break;
      }
    }
  }
  ::close(fd);
  // Faults are collected up to here so that the descriptor is closed on every way out.
  if (!fault.empty()) Refuse(file, fault);
  return ParseSession(text, file);
}

namespace {

// The process a leftover name belongs to, 0 when the name is none of ours.
pid_t LeftoverOwner(std::string_view name) {
  auto number = [](std::string_view digits) -> pid_t {
    // At most nine digits, so the largest is 999999999, which neither stol nor a 32-bit pid_t
    // overflows. Anything but digits gives 0.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return 0;
    return static_cast<pid_t>(std::stol(std::string(digits)));
  };
  // A session file carries its maker first: session-4711-3.nwsim belongs to 4711. The 8 is the
  // length of "session-".
  if (name.starts_with("session-") && name.ends_with(".nwsim")) {
    const std::string_view rest = name.substr(8);
    return number(rest.substr(0, rest.find('-')));
  }
  // The temporary name of RewriteSessionFile: session-4711-3.nwsim.812.new belongs to 812, the
  // process that was rewriting it, not to 4711.
  if (name.ends_with(".new")) {
    const std::string_view stem = name.substr(0, name.size() - 4);
    const std::size_t dot = stem.rfind('.');
    return dot == std::string_view::npos ? 0 : number(stem.substr(dot + 1));
  }
  // The temporary name of SaveServerState, with the process number after the last ".tmp".
  const std::size_t tmp = name.rfind(".tmp");
  return tmp == std::string_view::npos ? 0 : number(name.substr(tmp + 4));
}

}  // namespace

// Does its work quietly: a directory that cannot be opened or a file that cannot be removed is
// passed over.
void RemoveLeftoversOfEndedProcesses(const std::string& stateDir) {
  DIR* dir = ::opendir(stateDir.c_str());
  if (!dir) return;
  const int fd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const pid_t pid = LeftoverOwner(e->d_name);
    // Zero must not reach kill, where it would mean the whole process group. This process's own
    // files may still be in use.
    if (pid <= 0 || pid == ::getpid()) continue;
    // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH proves that it
    // has ended; a refusal for lack of rights means that it is there.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // still running, or not ours to judge
    struct stat st;
    // The link itself is examined and not its target, so links and directories with such a name
    // stay.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(dir);
}

std::string CreateSessionFile(const std::string& dir, const Session& session) {
  // Shared by all threads and atomic, so two calls at once in this process get different numbers.
  static std::atomic<unsigned> sequence{0};
  std::string text = FormatSession(session);
  for (int tries = 0; tries < 1000; ++tries) {
    std::string path = dir + "/session-" + std::to_string(::getpid()) + "-" +
                       std::to_string(++sequence) + ".nwsim";
    // O_EXCL makes the call fail on an existing name, so no other file is ever overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a taken name is worth another try; any other error would meet the next number too.
      if (errno == EEXIST) continue;  // left by an earlier run of the same number
      Refuse(path, std::string("cannot make a session file: ") + std::strerror(errno));
    }
    ::fchmod(fd, 0600);  // whatever the umask
    WriteAll(fd, text, path, path);
    // Closing can still report a failed write, and a session that may be incomplete is not handed
    // out.
    if (::close(fd) != 0) {
      int err = errno;
      ::unlink(path.c_str());
      Refuse(path, std::string("cannot write the session: ") + std::strerror(err));
    }
    return path;
  }
  Refuse(dir, "cannot make a session file: every name is taken");
}

namespace {

// What a file holds, when it can be read as a small regular file.
bool HoldsText(const std::string& file, const std::string& text) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The sizes are compared first, so a file of another length is never read.
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == text.size();
  if (same) {
    std::string now(text.size(), '\0');
    std::size_t done = 0;
    while (done < now.size()) {
      ssize_t n = ::read(fd, now.data() + done, now.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // An early end, when the file has shrunk, leaves done too small, and the answer is then
      // false.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    same = done == now.size() && now == text;
  }
  ::close(fd);
  return same;
}

}  // namespace

// Writes a new file beside the old one and renames it over, so a reader finds either the old
// session or the whole new one.
void RewriteSessionFile(const std::string& file, const Session& session) {
  std::string text = FormatSession(session);
  // A child that changed nothing leaves the file as its parent made it.
  if (HoldsText(file, text)) return;
  std::string tmp = file + "." + std::to_string(::getpid()) + ".new";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // One more try after removing the leftover. The name holds this process's number, so no other
  // running process is using it.
  if (fd < 0 && errno == EEXIST) {
    ::unlink(tmp.c_str());  // left by a run that ended half-way
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) Refuse(file, std::string("cannot write the session: ") + std::strerror(errno));
  ::fchmod(fd, 0600);
  WriteAll(fd, text, file, tmp);
  // Not synchronised to the disk: the file lives only as long as the
  // parent's wait for this child, and the rename alone makes it whole.
  if (::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
    // Kept before unlink can change it.
    int err = errno;
    ::unlink(tmp.c_str());
    Refuse(file, std::string("cannot write the session: ") + std::strerror(err));
  }
}

namespace {

// Called first by both AdoptSession and TakeBackSession, so a session of another workstation
// changes nothing.
void CheckWorkstation(const Session& s, const std::string& workstation, const std::string& file) {
  if (!SameFile(s.workstation, workstation))
    Refuse(file, "the session belongs to the workstation " + s.workstation + ", not to " + workstation);
}

bool Mapped(const Session& s, char letter) {
  for (const auto& d : s.shell.drives)
    if (d.letter == letter) return true;
  return false;
}

// A drive the session lists without a mapping must stand for a host
// directory: a network drive left without its mapping would be no drive at
// all, and the session written at the end could not be read again.
void CheckUnmappedDrives(const Session& s, const std::function<bool(char)>& isLocal, const std::string& file) {
  for (const auto& [letter, dir] : s.currentDirs)
    if (!Mapped(s, letter) && !isLocal(letter))
      Refuse(file, std::string("drive ") + letter + ": of the session is no local drive of the workstation, "
                                                   "and the session maps it to no volume");
}

}  // namespace

// The child's side: puts the session into the workstation's configuration. All refusals come
// before the drives are touched, and the shell is restored before them, as it can refuse too.
void AdoptSession(const Session& s, Workstation& ws, SimShell* shell, const std::string& file) {
  CheckWorkstation(s, ws.file, file);
  CheckUnmappedDrives(s, [&](char letter) {
    auto it = ws.drives.find(letter);
    // Local here means that the configuration gives the drive a host directory.
    return it != ws.drives.end() && !it->second.hostDir.empty();
  }, file);
  std::string fault;
  if (shell) {
    if (!shell->Restore(s.shell, fault)) Refuse(file, fault);
  } else if (!s.shell.connections.empty()) {
    // Connections cannot be kept without a shell, and dropping them silently would lose them for
    // the parent.
    Refuse(file, "the session has connections, but the workstation has no network");
  }
  for (const auto& [letter, dir] : s.currentDirs) {
    DriveConfig& d = ws.drives[letter];  // a new one only for a mapped drive
    // Needed for a drive that the line above has just created.
    d.letter = letter;
    d.currentDir = dir;
  }
  ws.currentDrive = s.currentDrive;
}

// The parent's side, once the child has ended. It asks the running DOS layer which drives are
// local, where AdoptSession asks the configuration.
void TakeBackSession(const Session& s, HostDos& dos, SimShell* shell, const std::string& file,
                     const std::string& workstation) {
  CheckWorkstation(s, workstation, file);
  CheckUnmappedDrives(s, [&](char letter) { return dos.IsLocalDrive(letter); }, file);
  std::string fault;
  // Before the directories and the current drive, since those may belong to drives that the
  // session maps.
  if (shell && !shell->Restore(s.shell, fault)) Refuse(file, fault);
  for (const auto& [letter, dir] : s.currentDirs) dos.SetCurrentDirectoryOf(letter, dir);
  // Turns the letter back into a number from 0, so C gives 2, the reverse of CaptureSession. A
  // refusal here comes after the shell and the directories have already been set.
  if (dos.SetCurrentDrive(static_cast<uint8_t>(s.currentDrive - 'A')) != 0)
    Refuse(file, std::string("the session's current drive ") + s.currentDrive + ": is not there");
}

}  // namespace tq::sim
