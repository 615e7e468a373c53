/*
 * Turns names from a description or a command line into things that exist: a server of the
 * simulated network, and the host entry behind a DOS path on one of its volumes. The path is
 * walked one name at a time from the volume's host root, and the host's own spelling is collected
 * on the way.
 */
#include "sim/nwsim_lookup.h"

#include <ostream>
#include <vector>

#include "dos/dos.h"
#include "sim/net_types.h"
#include "sim/network_setup.h"
#include "sim/sim_network.h"
#include "sim/sim_server.h"
#include "sim/workstation_file.h"

namespace tq::sim {

SimServer* DescribedServer(NetworkSetup& setup, const std::string& where, const std::string& name,
                           std::ostream& err) {
  LoadWorkstation(where, {&setup});
  const std::string server = Upper(name);
  SimServer* s = setup.Network() ? setup.Network()->FindServer(server) : nullptr;
  if (!s) err << "nwsim: " << where << " describes no server " << server << "\n";
  return s;
}

bool FindOnVolume(const SimServer& server, std::string_view volume, std::string_view dir,
                  VolumeEntry& entry) {
  entry = {};
  if (!server.VolumeRoot(volume, entry.host)) return false;
  const std::vector<std::string> parts = SplitDosDir(dir);
  HostWalk walk;
  // The volume is known but its host root cannot be entered: the answer is true with the entry
  // still Missing.
  if (!walk.Start(entry.host)) return true;
  if (parts.empty()) {
    entry.found = HostLookup::Found;
    entry.st = walk.RootStat();
    return true;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part == "." || part == "..") {
      entry.found = HostLookup::Refused;
      return true;
    }
    std::string spelling;
    HostPlace place;
    // Names before the last must be directories to step into; only the last may be a file, and its
    // stat comes from place.
    entry.found = i + 1 < parts.size() ? walk.Enter(part, &spelling) : walk.Find(part, spelling, place);
    if (entry.found == HostLookup::Refused) return true;
    if (entry.found == HostLookup::Missing) {
      // Stays missing from here on: the rest as given.
      for (std::size_t j = i; j < parts.size(); ++j) entry.host += "/" + parts[j];
      // A "." or ".." after the missing name still refuses the path: with NEW absent, NEW\..\B is
      // Refused, not Missing.
      for (std::size_t j = i + 1; j < parts.size(); ++j)
        if (parts[j] == "." || parts[j] == "..") entry.found = HostLookup::Refused;
      return true;
    }
    entry.host += "/" + spelling;
    entry.st = i + 1 < parts.size() ? walk.DirStat() : place.st;
  }
  return true;
}

}  // namespace tq::sim
