// The workstation a program runs on, ready for its main(): the DOS layer
// over the host file system as the workstation description says, the
// simulated network and shell it defines, and the child-run hook, so that
// children of this program run on the same workstation. A program started
// as such a child adopts its parent's session instead of the description's
// start-up connections, and at its end writes back what it changed.
//
//   int main() {
//     std::unique_ptr<tq::sim::WorkstationRun> run;
//     try {
//       run = tq::sim::AdoptWorkstation();
//     } catch (const tq::WorkstationError& e) { ... e.what() ...; return 1; }
//     tq::HostDos& dos = run->Dos();   // drives, directories, rights
//     tq::sim::SimShell* shell = run->Shell();  // nullptr without a network
//     ...
//   }  // the session, if adopted, is written back here
#pragma once

#include <memory>
#include <string>

#include "dos/host_dos.h"
#include "sim/child_session.h"
#include "sim/network_setup.h"
#include "sim/workstation_file.h"

namespace tq::sim {

class WorkstationRun {
 public:
  ~WorkstationRun();
  WorkstationRun(const WorkstationRun&) = delete;
  WorkstationRun& operator=(const WorkstationRun&) = delete;

  HostDos& Dos() { return dos_; }
  SimShell* Shell() const { return setup_.Shell(); }
  NetworkSetup& Network() { return setup_; }

  // Writes what this program changed back to the session it adopted (done
  // once; the destructor does it when no one has). Empty when done or
  // nothing to do, else the fault.
  std::string EndSession();

 private:
  friend std::unique_ptr<WorkstationRun> AdoptWorkstation(const std::string&, const std::string&);
  WorkstationRun() = default;

  NetworkSetup setup_;
  HostDos dos_;
  std::unique_ptr<SessionHook> hook_;
  std::string session_;  // the session file adopted; empty for a program not started as a child
  bool ended_ = false;
};

// The workstation NWSIM_WORKSTATION describes (plain DOS without it), with
// the session NWSIM_SESSION names, when there is one. Throws
// WorkstationError: a fault of the description, or a session refused.
std::unique_ptr<WorkstationRun> AdoptWorkstation();
// The same for a description and a session given (either may be empty).
std::unique_ptr<WorkstationRun> AdoptWorkstation(const std::string& description,
                                                 const std::string& session);

}  // namespace tq::sim
