// The simulated network as the workstation description gives it: the
// sections [network], [servers.NAME] and [[connections]], and drives mapped
// to a server volume ([drives.X] with server, volume, dir). The format is in
// docs/network.md.
//
//   sim::NetworkSetup net;
//   Workstation ws = WorkstationFromEnvironment({&net});  // throws WorkstationError
//   HostDos dos;
//   ApplyWorkstation(ws, dos);
//   net.Connect(dos);
//   platform.shell = net.Shell();  // nullptr: the description has no network
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sim/sim_network.h"
#include "sim/sim_shell.h"
#include "sim/workstation_file.h"

namespace tq {
class HostDos;
}

namespace tq::sim {

class NetworkSetup : public WorkstationExtension {
 public:
  NetworkSetup();
  ~NetworkSetup() override;

  bool OwnsTopLevelKey(std::string_view key) const override;
  bool OwnsDriveKey(std::string_view key) const override;
  // Builds the network: servers with their state files, the connections at
  // start with their logins, the mapped drives. Throws WorkstationError
  // naming the description or the state file, the line and the fault.
  void Parse(const toml::table& doc, Workstation& ws) override;

  // Joins the DOS layer to the network (network paths, mapped drives,
  // rights); the shell then follows its current drive and directories.
  void Connect(HostDos& dos);

  // Set before the description is read: the session file of the parent
  // program whose workstation this one runs on. Its connections, logins,
  // drives and directories then stand instead of the description's
  // start-up ones (the description is still checked whole). A session that
  // is refused is a fault of the description's reading.
  void UseSession(std::string file) { sessionFile_ = std::move(file); }
  // The description's absolute path, once read.
  const std::string& WorkstationFile() const { return workstationFile_; }

  // Null when the description defines no servers (plain DOS, no shell).
  SimShell* Shell() const { return shell_.get(); }
  SimNetwork* Network() const { return network_.get(); }
  const std::string& StateDir() const { return stateDir_; }

 private:
  std::unique_ptr<SimNetwork> network_;
  std::unique_ptr<SimShell> shell_;
  std::string stateDir_;
  std::string sessionFile_, workstationFile_;
};

}  // namespace tq::sim
