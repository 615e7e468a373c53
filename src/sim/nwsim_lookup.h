// What the nwsim commands share: the server a description names, and the
// host entry of a directory path on one of its volumes.
#pragma once

#include <sys/stat.h>

#include <iosfwd>
#include <string>
#include <string_view>

#include "dos/host_paths.h"

namespace tq::sim {

class NetworkSetup;
class SimServer;

// Loads the description where into setup and finds the server name in it
// (upper-cased); nullptr, with the message on err, when it has none such.
SimServer* DescribedServer(NetworkSetup& setup, const std::string& where, const std::string& name,
                           std::ostream& err);

// An entry of a volume on the host.
struct VolumeEntry {
  HostLookup found = HostLookup::Missing;
  // Found: the entry's host path. Missing: the path it would have, the
  // names not there kept as given (so that it can be made).
  std::string host;
  struct stat st {};  // of the entry, when found

  bool IsDirectory() const { return found == HostLookup::Found && S_ISDIR(st.st_mode); }
};

// Looks up dir ("\"-separated, from the root) on the volume as the DOS
// layer does (host_paths.h): names without regard to case, links followed
// while they stay inside the volume. "." and ".." are refused. False when
// the server has no such volume.
bool FindOnVolume(const SimServer& server, std::string_view volume, std::string_view dir,
                  VolumeEntry& entry);

}  // namespace tq::sim
