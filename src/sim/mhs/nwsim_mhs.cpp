// nwsim mhsinit and nwsim netdir.
#include "sim/mhs/nwsim_mhs.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>

#include "dos/workstation.h"
#include "sim/mhs/sim_mhs.h"
#include "sim/net_types.h"
#include "sim/network_setup.h"
#include "sim/sim_error.h"

namespace tq::sim {
namespace {

// The host entry of a directory that names part, found as the DOS layer
// finds it (letter case aside); the upper-case name when there is none.
std::string Entry(const std::string& dir, const std::string& part) {
  std::string found;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (Upper(n) != part) continue;
      if (n == part || found.empty()) found = n;
    }
    ::closedir(d);
  }
  return dir + "/" + (found.empty() ? part : found);
}

// The host directory of SERVER\VOLUME:DIR on the network the description
// gives; false and a message on err when there is none such.
bool HostDirectory(const std::string& where, const std::string& serverName, const std::string& path,
                   std::string& host, std::ostream& err) {
  NetworkSetup setup;
  LoadWorkstation(where, {&setup});
  const std::string server = Upper(serverName);
  SimServer* s = setup.Network() ? setup.Network()->FindServer(server) : nullptr;
  if (!s) {
    err << "nwsim: " << where << " describes no server " << server << "\n";
    return false;
  }
  std::string key = Upper(path);
  for (char& c : key)
    if (c == '/') c = '\\';
  const std::size_t colon = key.find(':');
  if (colon == std::string::npos || colon == 0) {
    err << "nwsim: \"" << path << "\" is not a path VOLUME:DIR\n";
    return false;
  }
  if (!s->VolumeRoot(key.substr(0, colon), host)) {
    err << "nwsim: " << server << " has no volume " << key.substr(0, colon) << "\n";
    return false;
  }
  std::stringstream parts(key.substr(colon + 1));
  std::string part;
  while (std::getline(parts, part, '\\')) {
    if (part.empty()) continue;
    if (part == "." || part == "..") {
      err << "nwsim: \"" << path << "\" must stay inside its volume\n";
      return false;
    }
    host = Entry(host, part);
  }
  return true;
}

}  // namespace

std::string MhsUserProgram() {
  if (const char* p = std::getenv("NWSIM_MHSUSER"); p && *p) return p;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "mhsuser";
  std::string dir(self, static_cast<std::size_t>(n));
  return dir.substr(0, dir.rfind('/')) + "/mhsuser";
}

int RunNwsimMhs(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || (args[0] != "mhsinit" && args[0] != "netdir")) return -1;
  const std::size_t n = args.size();
  if ((args[0] == "mhsinit" && (n < 4 || n > 7)) || (args[0] == "netdir" && n != 4)) return 2;
  std::string host;
  if (!HostDirectory(args[1], args[2], args[3], host, err)) return 1;
  if (args[0] == "netdir") {
    const std::string file = Entry(Entry(Entry(host, "MAIL"), "PUBLIC"), "NETDIR.TAB");
    std::ifstream f(file, std::ios::binary);
    if (!f) {
      err << "nwsim: no NETDIR.TAB at " << file << "\n";
      return 1;
    }
    std::ostringstream bytes;
    bytes << f.rdbuf();
    ListNetdir(bytes.str(), out);
    return 0;
  }
  MhsTreeOptions o;
  if (n > 4) o.host = Upper(args[4]);
  if (n > 5) o.admin = Upper(args[5]);
  if (n > 6) o.adminValue = Upper(args[6]);
  o.mhsuser = MhsUserProgram();
  std::string fault;
  if (!CreateMhsTree(host, o, fault)) {
    err << "nwsim: " << fault << "\n";
    return 1;
  }
  out << "MHS tree made at " << Upper(args[2]) << "\\" << Upper(args[3]) << ": host " << o.host
      << ", administrator " << o.admin << "\n";
  return 0;
}

}  // namespace tq::sim
