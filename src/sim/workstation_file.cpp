/*
 * Turns a TOML description of a DOS machine into a checked Workstation, or throws WorkstationError
 * with the line at fault. LoadWorkstation reads the text, parses it and hands each base table to
 * its own parser, which checks the table by itself and notes line numbers. Checks that span
 * tables, such as whether the current drive exists, wait until the whole document has been walked.
 * Extensions run last, on a Workstation whose base part has passed. Faults leave through
 * WorkstationFault, which does not return, so code after a failed check may rely on the condition
 * it tested.
 */
#include "sim/workstation_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "core/ascii.h"
#include "core/escape.h"
#include "dos/dos.h"
#include "dos/host_dos.h"
#include "dos/host_paths.h"

namespace tq {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The dereference is sound because a node that is not a string has already thrown; what names the
// value in the message.
std::string StringValue(const Workstation& ws, const toml::node& n, std::string_view what) {
  if (!n.is_string())
    WorkstationFault(ws, LineOf(n), std::string(what) + " must be a string");
  return std::string(*n.value<std::string>());
}

// "\TQ\DATA", "tq/data\" -> "TQ\DATA"; "." and ".." are not allowed.
std::string NormalDir(const Workstation& ws, const toml::node& n, std::string_view text) {
  std::string out, part;
  // Ends one component and adds it to out. An empty part is skipped, so leading, doubled and
  // trailing separators vanish: "a//b" gives "A", then nothing, then "B", joined as "A\B".
  auto flush = [&]() {
    if (part.empty()) return;
    if (part == "." || part == "..")
      WorkstationFault(ws, LineOf(n), "current_dir may not contain \".\" or \"..\"");
    out += (out.empty() ? "" : "\\") + AsciiUpper(part);
    part.clear();
  };
  for (char c : text) {
    // The cast keeps bytes from 0x80 up from counting as negative where char is signed, and so
    // from being refused as control characters.
    if (c == '\\' || c == '/') flush();
    else if (c == ':' || static_cast<unsigned char>(c) < 0x20)
      WorkstationFault(ws, LineOf(n), "current_dir is not a directory name");
    else part += c;
  }
  // The last component has no separator after it to end it.
  flush();
  return out;
}

// Checks only the form of the values. Whether the drives they name exist is tested in
// LoadWorkstation, which needs driveLine and programLine for its messages; a line stays 0 when its
// key is absent.
void ParseWorkstationTable(const toml::table& t, Workstation& ws, int& driveLine,
                           int& programLine, std::string& driveText) {
  for (auto&& [k, v] : t) {
    if (k == "current_drive") {
      driveText = StringValue(ws, v, "current_drive");
      driveLine = LineOf(v);
      std::string d = driveText;
      // Both "f" and "f:" are taken and become 'F'; "f:\" has three characters, keeps its colon
      // and is refused.
      if (d.size() == 2 && d[1] == ':') d.pop_back();
      if (d.size() != 1 || !IsLetter(d[0]))
        WorkstationFault(ws, driveLine, "current_drive \"" + driveText + "\" is not a drive letter A to Z");
      ws.currentDrive = AsciiUpper(d[0]);
    } else if (k == "program") {
      ws.program = AsciiUpper(StringValue(ws, v, "program"));
      // With slashes turned, "c:/tq/a.exe" becomes "C:\TQ\A.EXE" and meets the full path check in
      // LoadWorkstation, which looks for a backslash.
      for (char& c : ws.program)
        if (c == '/') c = '\\';
      programLine = LineOf(v);
    } else {
      WorkstationFault(ws, LineOf(k), "unknown key \"" + std::string(k.str()) + "\" in [workstation]");
    }
  }
}

void ParseEnvironment(const toml::table& t, Workstation& ws) {
  std::unordered_set<std::string> seen;  // a search per name would grow with the square
  for (const auto& [n, old] : ws.environment) seen.insert(n);
  for (auto&& [k, v] : t) {
    // TOML keys differ by case, so Path and PATH both get through the parser; in upper case they
    // are one name, and the second is refused below.
    std::string name = AsciiUpper(k.str());
    // A DOS environment entry is stored as NAME=value, so a name holding "=" could not be told
    // from its value.
    if (name.empty() || name.find('=') != std::string::npos)
      WorkstationFault(ws, LineOf(k), "\"" + std::string(k.str()) + "\" is not an environment variable name");
    std::string value = StringValue(ws, v, "environment variable " + name);
    if (!seen.insert(name).second)
      WorkstationFault(ws, LineOf(k), "environment variable " + name + " given twice");
    ws.environment.emplace_back(name, value);
  }
}

void ParseDrives(const toml::table& t, Workstation& ws,
                 const std::vector<WorkstationExtension*>& extensions,
                 std::map<char, int>& currentDirLines) {
  for (auto&& [k, v] : t) {
    std::string key(k.str());
    int line = LineOf(k);
    if (key.size() != 1 || !IsLetter(key[0]))
      WorkstationFault(ws, line, "drive letter \"" + key + "\" is not A to Z");
    char letter = AsciiUpper(key[0]);
    // The parser lets "c" and "C" stand side by side as different keys; here they are the same
    // drive.
    if (ws.drives.count(letter))
      WorkstationFault(ws, line, std::string("drive ") + letter + ": given twice");
    const toml::table* d = v.as_table();
    if (!d) WorkstationFault(ws, LineOf(v), std::string("drives.") + key + " must be a table");
    DriveConfig drive;
    drive.letter = letter;
    ws.driveLines[letter] = line;
    bool hasPath = false, hasNetwork = false;
    for (auto&& [dk, dv] : *d) {
      if (dk == "path") {
        std::string p = StringValue(ws, dv, "path");
        if (p.empty()) WorkstationFault(ws, LineOf(dv), "path of drive " + std::string(1, letter) + ": is empty");
        // A relative path is resolved against ws.baseDir, which must therefore be set before the
        // drives are parsed.
        drive.hostDir = HostPathFrom(ws, p);
        if (!IsHostDirectory(drive.hostDir))
          WorkstationFault(ws, LineOf(dv), "host directory \"" + drive.hostDir + "\" of drive " +
                                               std::string(1, letter) + ": does not exist");
        hasPath = true;
      } else if (dk == "current_dir") {
        drive.currentDir = NormalDir(ws, dv, StringValue(ws, dv, "current_dir"));
        // Kept for the check in LoadWorkstation that the directory exists, which runs after the
        // document is walked.
        currentDirLines[letter] = LineOf(dv);
      } else {
        // The key is only recognised here; its value is left to the extension's Parse.
        bool owned = false;
        for (auto* e : extensions) owned = owned || e->OwnsDriveKey(dk.str());
        if (!owned)
          WorkstationFault(ws, LineOf(dk), "unknown key \"" + std::string(dk.str()) + "\" for drive " +
                                               std::string(1, letter) + ":");
        hasNetwork = true;
      }
    }
    if (hasPath && hasNetwork)
      WorkstationFault(ws, line, std::string("drive ") + letter +
                                     ": has both a host directory and a network mapping");
    // A current_dir sets neither flag, so a drive with nothing else ends here too. Past this point
    // exactly one of the two flags is set.
    if (!hasPath && !hasNetwork)
      WorkstationFault(ws, line, std::string("drive ") + letter + ": has no host directory (path)");
    ws.drives[letter] = drive;
  }
}

}  // namespace

// The fault quotes the description's own text: shown escaped, so that no
// control character of it reaches the terminal.
WorkstationError::WorkstationError(std::string file, int line, std::string fault)
    : std::runtime_error(EscapeControlChars(file) +
                         (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                         EscapeControlChars(fault)),
      file_(std::move(file)),
      line_(line),
      fault_(EscapeControlChars(fault)) {}

int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }
int LineOf(const toml::key& key) { return static_cast<int>(key.source().begin.line); }

void WorkstationFault(const Workstation& ws, int line, std::string fault) {
  throw WorkstationError(ws.file, line, std::move(fault));
}

// The path is tidied as text, without asking the file system: "../c/./x" under "/home/a" gives
// "/home/c/x", and symbolic links stay unresolved.
std::string HostPathFrom(const Workstation& ws, std::string_view path) {
  std::filesystem::path p{std::string(path)};
  if (p.is_relative()) p = std::filesystem::path(ws.baseDir) / p;
  return p.lexically_normal().string();
}

namespace {

const char* NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return "is not a regular file";
}

}  // namespace

bool ReadRegularFile(const std::string& file, std::string& text, std::string& fault,
                     bool* missing) {
  if (missing) *missing = false;
  text.clear();
  struct stat ls, st;
  // lstat looks at the name itself, so ENOENT here means there is no such entry. stat would give
  // the same error for a link to nothing, which must not set missing.
  if (::lstat(file.c_str(), &ls) != 0) {
    if (errno == ENOENT && missing) *missing = true;
    fault = errno == ENOENT ? "does not exist" : std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  if (::stat(file.c_str(), &st) != 0) {
    fault = errno == ENOENT ? "is a symbolic link to nothing"
            : errno == ELOOP ? "is a symbolic link that leads round in a loop"
                             : std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    fault = NotAFile(st.st_mode);
    return false;
  }
  // Non-blocking, and checked again once open, in case the name was
  // replaced in between.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    fault = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  // Asks about the open descriptor, not the name, so the file checked is the one read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    fault = NotAFile(st.st_mode);
    ::close(fd);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the call before any data came; the read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fault = std::string("cannot be read: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
    // Zero is the end of the file. An empty regular file thus succeeds with empty text.
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Goes down one component at a time and stops at the first one refused. For "PUBLIC\OUT\X" with
// OUT refused, the result is "PUBLIC\OUT" and X is not looked at.
std::string LinkOutOfRoot(const std::string& rootHost, std::string_view dir) {
  HostWalk walk;
  if (!walk.Start(rootHost)) return {};
  // Two forms of the same place, extended together after each component found: sofar is the DOS
  // path for the message, hostDir the host path with the spelling the walk reports.
  std::string sofar, hostDir = rootHost;
  for (const std::string& comp : SplitDosDir(dir)) {
    const std::string next = sofar.empty() ? AsciiUpper(comp) : sofar + "\\" + AsciiUpper(comp);
    std::string spelling;
    switch (walk.Enter(comp, &spelling)) {
      case HostLookup::Refused:
        // A link to nothing leads nowhere, not out: that directory does not exist.
        return HostRealPath(hostDir + "/" + spelling).empty() ? std::string() : next;
      case HostLookup::Missing: return {};
      case HostLookup::Found: break;
    }
    hostDir += "/" + spelling;
    sofar = next;
  }
  return {};
}

Workstation LoadWorkstation(const std::string& file,
                            const std::vector<WorkstationExtension*>& extensions) {
  Workstation ws;
  ws.file = file;
  {
    // Made absolute first, since the parent path of a bare file name would be empty.
    std::filesystem::path dir = std::filesystem::absolute(file).parent_path();
    ws.baseDir = dir.string();
  }
  std::string text, fault;
  if (!ReadRegularFile(file, text, fault)) throw WorkstationError(file, 0, fault);
  toml::table doc;
  try {
    doc = toml::parse(text, file);
  } catch (const toml::parse_error& e) {
    // Syntax errors are passed on as WorkstationError, so that callers have one type to catch for
    // faults in the text.
    throw WorkstationError(file, static_cast<int>(e.source().begin.line),
                           std::string(e.description()));
  }

  int driveLine = 0, programLine = 0;
  std::string driveText;
  std::map<char, int> currentDirLines;
  for (auto&& [k, v] : doc) {
    std::string_view key = k.str();
    bool base = key == "workstation" || key == "environment" || key == "drives";
    // Must come before the branches below, which dereference as_table() without a test.
    if (base && !v.is_table())
      WorkstationFault(ws, LineOf(k), "\"" + std::string(key) + "\" must be a table");
    if (key == "workstation") {
      ParseWorkstationTable(*v.as_table(), ws, driveLine, programLine, driveText);
    } else if (key == "environment") {
      ParseEnvironment(*v.as_table(), ws);
    } else if (key == "drives") {
      ParseDrives(*v.as_table(), ws, extensions, currentDirLines);
    } else {
      bool owned = false;
      for (auto* e : extensions) owned = owned || e->OwnsTopLevelKey(key);
      if (!owned) WorkstationFault(ws, LineOf(k), "unknown key \"" + std::string(key) + "\"");
    }
  }

  if (ws.drives.empty()) WorkstationFault(ws, 0, "no drives defined");
  // The drive may be the default one when current_drive is not given; driveLine is then 0 and the
  // message carries no line.
  if (!ws.drives.count(ws.currentDrive))
    WorkstationFault(ws, driveLine, std::string("current drive ") + ws.currentDrive +
                                        ": is not defined in [drives]");
  if (!ws.program.empty()) {
    const std::string& p = ws.program;
    // Four characters is the least that names something: "C:\" alone has three. The letter is
    // already upper case, as are the keys of ws.drives.
    if (p.size() < 4 || !IsLetter(p[0]) || p[1] != ':' || p[2] != '\\')
      WorkstationFault(ws, programLine, "program \"" + p + "\" is not a full DOS path (X:\\...)");
    if (!ws.drives.count(p[0]))
      WorkstationFault(ws, programLine, "program \"" + p + "\" is on drive " +
                                            std::string(1, p[0]) + ":, which is not defined");
  }
  // The current directory of a local drive must be there.
  for (const auto& [letter, d] : ws.drives) {
    // A drive without a host directory belongs to an extension, and an empty current directory is
    // the root; neither has anything to probe.
    if (d.hostDir.empty() || d.currentDir.empty()) continue;
    HostDos probe;
    probe.MapLocalDrive(letter, d.hostDir);
    const std::string root = std::string(1, letter) + ":\\";
    if (probe.ChangeDirectory(root + d.currentDir) != 0) {
      const std::string what = "current directory \\" + d.currentDir + " of drive " +
                               std::string(1, letter) + ": ";
      // Looked up only after the change has failed, to choose between the two messages.
      const std::string link = LinkOutOfRoot(d.hostDir, d.currentDir);
      WorkstationFault(ws, currentDirLines[letter],
                       what + (link.empty() ? "does not exist"
                                            : "leads out of the drive (" + link +
                                                  " is a symbolic link to a place outside it)"));
    }
  }
  // Each extension is called, in the order given, even if the document has none of its keys, and
  // sees what earlier ones did to ws.
  for (auto* e : extensions) e->Parse(doc, ws);
  return ws;
}

Workstation WorkstationFromEnvironment(const std::vector<WorkstationExtension*>& extensions) {
  const char* file = std::getenv("NWSIM_WORKSTATION");
  // An empty value counts as unset.
  if (!file || !*file) {
    Workstation ws;
    // Only the DosWorkstation part is assigned; file, baseDir and driveLines stay empty, and no
    // extension is called on this path.
    static_cast<DosWorkstation&>(ws) = PlainDosWorkstation();
    return ws;
  }
  return LoadWorkstation(file, extensions);
}

}  // namespace tq
