// nwsim mhsinit and nwsim netdir.
#include "sim/mhs/nwsim_mhs.h"

#include <unistd.h>

#include <cstdlib>
#include <ostream>

#include "core/escape.h"
#include "sim/mhs/sim_mhs.h"
#include "sim/net_types.h"
#include "sim/network_setup.h"
#include "sim/nwsim_lookup.h"
#include "sim/sim_server.h"
#include "sim/sim_error.h"
#include "sim/workstation_file.h"

namespace tq::sim {
namespace {

// SERVER\VOLUME:PATH with below ("\"-separated) after it, looked up on the
// network the description gives; false and a message on err when there is
// no such server or volume, or the path leaves its volume.
bool LookUp(const std::string& where, const std::string& serverName, const std::string& path,
            const std::string& below, VolumeEntry& entry, std::ostream& err) {
  NetworkSetup setup;
  const SimServer* s = DescribedServer(setup, where, serverName, err);
  if (!s) return false;
  // Folding case and slashes first lets the split and the lookup see one form: "sys:mhs/a" becomes
  // "SYS:MHS\A". The messages about the path still quote it as it was typed.
  std::string key = Upper(path);
  for (char& c : key)
    if (c == '/') c = '\\';
  // A colon in first place would give an empty volume name, so it is refused like a missing one.
  // With "SYS:MHS" and below "\MAIL\PUBLIC\NETDIR.TAB", the volume is "SYS" and the path looked up
  // is "MHS\MAIL\PUBLIC\NETDIR.TAB".
  const std::size_t colon = key.find(':');
  if (colon == std::string::npos || colon == 0) {
    err << "nwsim: \"" << path << "\" is not a path VOLUME:DIR\n";
    return false;
  }
  if (!FindOnVolume(*s, key.substr(0, colon), key.substr(colon + 1) + below, entry)) {
    err << "nwsim: " << s->Name() << " has no volume " << key.substr(0, colon) << "\n";
    return false;
  }
  if (entry.found == HostLookup::Refused) {
    err << "nwsim: \"" << path << "\" must stay inside its volume\n";
    return false;
  }
  // True does not mean that the entry exists: callers must still look at entry.found, and mhsinit
  // relies on a directory not yet there getting through.
  return true;
}

}  // namespace

std::string MhsUserProgram() {
  // Set but empty, the variable counts as not set.
  if (const char* p = std::getenv("NWSIM_MHSUSER"); p && *p) return p;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "mhsuser";
  // readlink writes no closing NUL, so the text is built from the length it returned. A program at
  // /opt/bin/nwsim gives /opt/bin/mhsuser.
  std::string dir(self, static_cast<std::size_t>(n));
  return dir.substr(0, dir.rfind('/')) + "/mhsuser";
}

int RunNwsimMhs(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Tested before the argument count, so that the words of another command give -1 and not a usage
  // error.
  if (args.empty() || (args[0] != "mhsinit" && args[0] != "netdir")) return -1;
  const std::size_t n = args.size();
  // n counts the command word too: mhsinit takes three to six operands after it, netdir exactly
  // three.
  if ((args[0] == "mhsinit" && (n < 4 || n > 7)) || (args[0] == "netdir" && n != 4)) return 2;
  VolumeEntry entry;
  if (args[0] == "netdir") {
    if (!LookUp(args[1], args[2], args[3], "\\MAIL\\PUBLIC\\NETDIR.TAB", entry, err)) return 1;
    std::string bytes, fault;
    // When the lookup found nothing, the || skips the read and missing is already true. Otherwise
    // the read gets the flag as well, as a file absent by then is worded differently from one that
    // cannot be read.
    bool missing = entry.found != HostLookup::Found;
    if (missing || !ReadRegularFile(entry.host, bytes, fault, &missing)) {
      if (missing)
        err << "nwsim: no NETDIR.TAB at " << EscapeControlChars(entry.host) << "\n";
      else
        err << "nwsim: " << EscapeControlChars(entry.host) << " " << fault << "\n";
      return 1;
    }
    ListNetdir(bytes, out);
    return 0;
  }
  if (!LookUp(args[1], args[2], args[3], "", entry, err)) return 1;
  // Only something found that is not a directory stops the command; a path not found goes on, as
  // CreateMhsTree makes the directories it needs.
  if (entry.found == HostLookup::Found && !entry.IsDirectory()) {
    err << "nwsim: " << Upper(args[2]) << "\\" << Upper(args[3]) << " is no directory\n";
    return 1;
  }
  MhsTreeOptions o;
  // Operands left out keep the defaults of MhsTreeOptions, and the closing message prints o.host
  // and o.admin, so it shows the names really used.
  if (n > 4) o.host = Upper(args[4]);
  if (n > 5) o.admin = Upper(args[5]);
  if (n > 6) o.adminValue = Upper(args[6]);
  o.mhsuser = MhsUserProgram();
  std::string fault;
  if (!CreateMhsTree(entry.host, o, fault)) {
    err << "nwsim: " << fault << "\n";
    return 1;
  }
  out << "MHS tree made at " << Upper(args[2]) << "\\" << Upper(args[3]) << ": host " << o.host
      << ", administrator " << o.admin << "\n";
  return 0;
}

}  // namespace tq::sim
