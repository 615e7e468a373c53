// nwsim demo and nwsim files.
#include "sim/nwsim_demo.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "sim/demo_site.h"
#include "sim/mhs/nwsim_mhs.h"
#include "sim/mhs/sim_mhs.h"
#include "sim/net_types.h"
#include "sim/network_setup.h"
#include "sim/nwsim_lookup.h"
#include "sim/product_files.h"
#include "sim/server_state.h"
#include "sim/sim_error.h"
#include "sim/workstation_file.h"

namespace tq::sim {
namespace {

// args[0] is the command word, so reading starts at args[1]. A second directory, an unknown option
// or a --layout with no name after it falls through to bad usage; of several --layout options the
// last one counts.
int MakeDemo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string dir, layout = "standard";
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--layout" && i + 1 < args.size())
      layout = args[++i];
    else if (dir.empty() && !args[i].empty() && args[i][0] != '-')
      dir = args[i];
    else
      return 2;
  }
  if (dir.empty()) return 2;
  // The layout is looked up before MakeDemoSite runs, so a mistyped name leaves nothing on the
  // disk.
  const std::optional<DemoSite> site = DemoLayout(layout);
  if (!site) {
    err << "nwsim: no layout \"" << EscapeControlChars(layout) << "\"; there are";
    for (const std::string& n : DemoLayoutNames()) err << " " << n;
    err << "\n";
    return 2;
  }
  try {
    MakeDemoSite(dir, *site, MhsUserProgram());
  } catch (const DemoSiteError& e) {
    err << "nwsim: " << EscapeControlChars(e.what()) << "\n";
    return 1;
  }
  out << "demo site (layout " << site->layout << ") made in " << EscapeControlChars(dir) << ": the product in FS1\\SYS:TESSIMAL, MHS in "
      << site->MhsPath() << "\n";
  return 0;
}

// --- nwsim files -------------------------------------------------------------

// A file of the site that is there but cannot be read: the listing stops.
struct FilesFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole of a host file (Site::Host's answer); false when there is none.
bool ReadHostFile(const std::string& path, std::string& text) {
  // There are three outcomes. True means the text was read, false means there is no such file
  // (Site::Host's empty string counts as that), and a file that is there but cannot be read
  // throws. Callers can therefore print "none" without hiding a read fault.
  text.clear();
  if (path.empty()) return false;
  std::string fault;
  bool missing = false;
  if (ReadRegularFile(path, text, fault, &missing)) return true;
  if (missing) return false;
  throw FilesFault(EscapeControlChars(path) + " " + fault);
}

// Without blanks at either end, as the program takes a path.
std::string TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') + 1 - first));
}

// Both members are filled by one LoadWorkstation call in ShowFiles, which hands setup over by
// pointer. The methods work on paths in the server form, SERVER\VOLUME:DIR, so text from outside
// goes through ServerForm first.
struct Site {
  NetworkSetup setup;
  Workstation ws;

  // SERVER\VOLUME:DIR (or a mapped drive's X:\DIR) in the server form, or
  // empty when it is neither.
  std::string ServerForm(std::string path) const {
    // Case and slashes are settled first, because the later steps look only for backslashes and
    // the state's tables are searched with keys cut from this result.
    path = Upper(TrimBlanks(path));
    for (char& c : path)
      if (c == '/') c = '\\';
    // A colon in second place marks a drive letter. With F: mapped to server FS1, volume SYS and
    // root APPS, F:\TQ gives rest TQ and dir APPS\TQ, hence FS1\SYS:APPS\TQ. A drive that is not
    // mapped gives the empty string.
    if (path.size() >= 2 && path[1] == ':' && setup.Shell()) {
      std::string server, volume, root;
      if (!setup.Shell()->DriveMapping(path[0], server, volume, root)) return {};
      // Backslashes after the drive are dropped, so F:TQ and F:\TQ both count from the root of the
      // mapping.
      std::string rest = path.substr(2);
      while (!rest.empty() && rest.front() == '\\') rest.erase(0, 1);
      std::string dir = root;
      if (!rest.empty()) dir += (dir.empty() ? "" : "\\") + rest;
      path = server + "\\" + volume + ":" + dir;
    }
    const std::size_t colon = path.find(':'), slash = path.find('\\');
    // The backslash that ends the server name must come before the colon. SYS:A\B has its first
    // one after the colon and so names no server.
    if (slash == std::string::npos || colon == std::string::npos || slash > colon) return {};
    std::size_t after = colon + 1;
    while (after < path.size() && path[after] == '\\') path.erase(after, 1);
    while (path.size() > after && path.back() == '\\') path.pop_back();
    return path;
  }

  // The entry of a path in the server form, as the DOS layer finds it.
  VolumeEntry Entry(const std::string& serverPath) const {
    // A default entry counts as Missing, so an empty string from ServerForm can be passed on here
    // unchecked.
    VolumeEntry entry;
    const std::size_t slash = serverPath.find('\\'), colon = serverPath.find(':');
    if (slash == std::string::npos || colon == std::string::npos) return entry;
    SimServer* server = setup.Network() ? setup.Network()->FindServer(serverPath.substr(0, slash)) : nullptr;
    if (!server || !FindOnVolume(*server, serverPath.substr(slash + 1, colon - slash - 1), serverPath.substr(colon + 1), entry))
      entry.found = HostLookup::Missing;
    return entry;
  }

  // The host directory or file of a path in the server form; empty when
  // it is not there.
  std::string Host(const std::string& serverPath) const {
    // A refused path gives the empty string just as a missing one does, and ReadHostFile then
    // reports no file for either.
    const VolumeEntry entry = Entry(serverPath);
    return entry.found == HostLookup::Found ? entry.host : std::string();
  }

  bool IsDirectory(const std::string& serverPath) const { return Entry(serverPath).IsDirectory(); }

  // Needs a loaded network, and gives nullptr for an unknown server. ListFiles and ShowFiles use
  // the result unchecked, which holds because IsDirectory was true for the same path beforehand.
  SimServer* Server(const std::string& serverPath) const {
    return setup.Network()->FindServer(serverPath.substr(0, serverPath.find('\\')));
  }
};

// The line ends at CR, LF or the DOS end-of-file character 0x1A, whichever comes first, and is cut
// to 255 characters. Without any of them the whole text is the line.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find_first_of("\r\n\x1A"));
  return line.substr(0, std::min<std::size_t>(line.size(), 255));
}

// FS1\SYS: becomes FS1\SYS:MHS and FS1\SYS:APPS becomes FS1\SYS:APPS\MHS, while a path already
// ending in MHS is kept. An empty path gives \MHS, which has no colon, so Entry finds it missing
// and ShowFiles says that it does not exist.
std::string WithMhs(std::string path) {
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, "MHS") == 0) return path;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  if (path.empty() || path.back() != ':') path += '\\';
  return path + "MHS";
}

// Where the program finds MHS, in its order: MHSPATH.TXT, MV, the root of
// SYS, the product directory. Empty when it would have to ask.
std::string LocateMhs(const Site& site, const std::string& product, std::string& how) {
  // As for the program, one that cannot be read gives no line.
  std::string text;
  // Elsewhere in the listing a FilesFault goes up to RunNwsimDemo and ends the command; here the
  // search just goes on to MV.
  try {
    ReadHostFile(site.Host(product + "\\MHSPATH.TXT"), text);
  } catch (const FilesFault&) {
    text.clear();
  }
  std::string line = FirstLine(text);
  // The line may name the gateway directory instead of the one above MHS.
  // FS1\SYS:MHS\MAIL\GATES\TQ\PUBLIC is cut to FS1\SYS:, and WithMhs puts MHS back. A line that is
  // nothing but this tail becomes empty and counts as naming no directory.
  const std::size_t cut = line.find("MHS\\MAIL\\GATES\\TQ\\PUBLIC");
  if (cut != std::string::npos) line.resize(cut);
  // A line of blanks names no directory, and neither does an MV of blanks.
  if (!TrimBlanks(line).empty()) {
    // A directory that is named here or by MV is returned without looking whether it exists, and
    // the search ends with it. Only the two fixed places below are tested, so ShowFiles has to
    // check the result itself.
    how = "named by MHSPATH.TXT";
    return WithMhs(site.ServerForm(line));
  }
  for (const auto& [name, value] : site.ws.environment)
    if (name == "MV" && !TrimBlanks(value).empty()) {
      how = "named by MV";
      return WithMhs(site.ServerForm(value));
    }
  const std::string server = product.substr(0, product.find('\\'));
  if (site.IsDirectory(server + "\\SYS:MHS")) {
    how = "at the root of SYS";
    return server + "\\SYS:MHS";
  }
  if (site.IsDirectory(product + "\\MHS")) {
    how = "in the product directory";
    return product + "\\MHS";
  }
  return {};
}

// The time is the last modification in the local time zone, or "?" when the file cannot be looked
// up.
std::string Stamp(const std::string& host) {
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return "?";
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

// The files of a directory (not its subdirectories), by name.
std::vector<std::string> FilesOf(const std::string& host) {
  // lstat does not follow links, so a symbolic link is left out even when it leads to a file. The
  // regular-file test also drops "." and "..". A directory that cannot be opened gives an empty
  // list.
  std::vector<std::string> names;
  if (DIR* d = ::opendir(host.c_str())) {
    while (dirent* e = ::readdir(d)) {
      struct stat st;
      const std::string n = e->d_name;
      if (::lstat((host + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(n);
    }
    ::closedir(d);
  }
  // readdir promises no order; sorting makes two listings of the same files agree.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

void ListFiles(const Site& site, const std::string& dir, bool withTimes, std::ostream& out) {
  const std::string host = site.Host(dir);
  SimServer* server = site.Server(dir);
  // Attributes are kept per server, so the key starts at the volume: for FS1\SYS:TESSIMAL and the
  // file tr.tqs it is SYS:TESSIMAL\TR.TQS. The file name is upper-cased for the search because the
  // host may spell it in either case.
  const std::string key = dir.substr(dir.find('\\') + 1);
  // Once: each Get looks at the state file again.
  const ServerState& state = server->State().Get();
  for (const std::string& name : FilesOf(host)) {
    struct stat st {};
    ::stat((host + "/" + name).c_str(), &st);
    char size[32];
    std::snprintf(size, sizeof size, "%8lld bytes", static_cast<long long>(st.st_size));
    out << "  " << Padded(EscapeControlChars(name), 12) << size;
    if (withTimes) out << "  " << Stamp(host + "/" + name);
    auto a = state.attributes.find(key + "\\" + Upper(name));
    if (a != state.attributes.end() && (a->second & 0x80)) out << "  shareable";
    // Read-only is taken from the host file, when neither owner, group nor others may write.
    // Shareable comes from the state's attributes instead.
    if ((st.st_mode & 0222) == 0) out << "  read-only";
    out << "\n";
  }
}

void ShowText(const Site& site, const std::string& file, const char* name, std::ostream& out) {
  std::string text;
  if (!ReadHostFile(site.Host(file), text)) {
    out << name << ": none\n";
    return;
  }
  const std::vector<std::string> lines = ShownLines(text);
  out << name << ": " << lines.size() << (lines.size() == 1 ? " line\n" : " lines\n");
  for (const std::string& l : lines) out << "  " << l << "\n";
}

int ShowFiles(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) return 2;
  std::string where = args[1];
  struct stat st;
  // A directory stands for the workstation.toml in it. Anything else, a path that does not exist
  // included, goes to LoadWorkstation as given.
  if (::stat(where.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) where += "/workstation.toml";
  Site site;
  site.ws = LoadWorkstation(where, {&site.setup});
  // This must come before the calls below: ServerForm resolves mapped drives only with a shell,
  // and Site::Server uses the network unchecked.
  if (!site.setup.Network() || !site.setup.Shell()) {
    err << "nwsim: " << EscapeControlChars(where) << " describes no network\n";
    return 1;
  }
  // The product directory is the program's own, or its TESSIMAL below it.
  std::string product = site.ws.program.substr(0, site.ws.program.rfind('\\'));
  // The program's file name has been cut off at the last backslash, so F:\TQ\RUN.EXE arrives as
  // F:\TQ. A program at the root of a drive arrives as the bare F:, which ServerForm turns into
  // the root of the mapping.
  product = site.ServerForm(product);
  if (product.empty()) {
    err << "nwsim: the program of " << EscapeControlChars(where) << " is not on a server volume\n";
    return 1;
  }
  if (site.IsDirectory(product + "\\TESSIMAL")) product += "\\TESSIMAL";
  if (!site.IsDirectory(product)) {
    err << "nwsim: there is no product directory " << EscapeControlChars(product) << "\n";
    return 1;
  }

  out << "Product directory " << EscapeControlChars(product) << "\n";
  ListFiles(site, product, false, out);
  ShowText(site, product + "\\MHSUSERS.TXT", "MHSUSERS.TXT", out);
  std::string tqnetdir;
  if (ReadHostFile(site.Host(product + "\\TQNETDIR.TAB"), tqnetdir)) {
    // Only whole records are counted. A file of 600 bytes gives 2 here, and ListTqNetdir reports
    // the other 88 bytes on a line of its own.
    out << "TQNETDIR.TAB: " << tqnetdir.size() / 256 << " records (short name, MHS access, full name, directories)\n";
    std::ostringstream list;
    ListTqNetdir(tqnetdir, list);
    for (const std::string& l : ShownLines(list.str())) out << "  " << l << "\n";
  } else {
    out << "TQNETDIR.TAB: none\n";
  }

  std::string how;
  const std::string mhs = LocateMhs(site, product, how);
  // A site without MHS is a valid answer and not a fault, so the listing ends early with code 0.
  // The same goes for a missing gateway directory below.
  if (mhs.empty() || !site.IsDirectory(mhs)) {
    out << "MHS: " << (mhs.empty() ? "not found (the program asks where it is)" : EscapeControlChars(mhs) + " does not exist")
        << "\n";
    return 0;
  }
  out << "MHS directory " << EscapeControlChars(mhs) << " (" << how << ")\n";
  // The check above has shown that mhs is a directory on a known server, so Server cannot give
  // nullptr here. Trustees are found by volume and directory without the server, as SYS:MHS for
  // FS1\SYS:MHS.
  const ServerState& state = site.Server(mhs)->State().Get();
  auto trustees = state.trustees.find(mhs.substr(mhs.find('\\') + 1));
  if (trustees != state.trustees.end())
    for (const auto& [id, rights] : trustees->second) {
      // A trustee whose object is no longer in the bindery is still listed, by its ID instead of a
      // name.
      const BinderyObject* o = state.Find(id);
      out << "  trustee " << (o ? o->name : FormatObjectId(id)) << "  " << (rights ? FormatRights(rights) : "(none)")
          << "\n";
    }
  std::string netdir;
  if (ReadHostFile(site.Host(mhs + "\\MAIL\\PUBLIC\\NETDIR.TAB"), netdir)) {
    out << "NETDIR.TAB: " << netdir.size() / 128 << " records\n";
    std::ostringstream list;
    // Without the record numbers, so that two listings compare line by line.
    ListNetdir(netdir, list, false);
    std::istringstream lines(list.str());
    for (std::string l; std::getline(lines, l);) out << "  " << l << "\n";
  } else {
    out << "NETDIR.TAB: none\n";
  }
  const std::string gateway = mhs + "\\MAIL\\GATES\\TQ\\PUBLIC";
  if (!site.IsDirectory(gateway)) {
    out << "Gateway directory " << EscapeControlChars(gateway) << ": none\n";
    return 0;
  }
  out << "Gateway directory " << EscapeControlChars(gateway) << "\n";
  ListFiles(site, gateway, true, out);
  ShowText(site, gateway + "\\TQPATH.TXT", "TQPATH.TXT", out);
  return 0;
}

}  // namespace

// The -1 is given before anything is read or written, so the caller can try the arguments on
// another command. FilesFault is caught here because ShowFiles lets it pass; other exceptions go
// on to the caller.
int RunNwsimDemo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || (args[0] != "demo" && args[0] != "files")) return -1;
  if (args[0] == "demo") return MakeDemo(args, out, err);
  try {
    return ShowFiles(args, out, err);
  } catch (const FilesFault& e) {
    err << "nwsim: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tq::sim
