// The simulated network's hook around child programs: before a child
// starts, the workstation's session goes to a new session file in the
// network's state directory, which the child is told of (NWSIM_SESSION, with
// NWSIM_WORKSTATION); after the child has ended, what it changed there is
// taken back and the file is removed.
#pragma once

#include <sys/types.h>

#include <string>

#include "dos/child_run.h"
#include "sim/file_stamp.h"
#include "sim/session.h"

namespace tq {
class HostDos;
}

namespace tq::sim {

class SimShell;

class SessionHook : public ChildRunHook {
 public:
  // workstation: the description's absolute path; shell: nullptr without a
  // network.
  SessionHook(std::string workstation, std::string stateDir, HostDos& dos, SimShell* shell);
  ~SessionHook() override;  // removes the session file of a child still counted as running
  SessionHook(const SessionHook&) = delete;
  SessionHook& operator=(const SessionHook&) = delete;

  // A session file that cannot be made: error 5, the child is not started.
  int Prepare(ChildStart& start) override;
  // A session the child left unreadable or wrong leaves the workstation as
  // it was before the child, and says so.
  std::string Finish(const ChildStart& start, int status) override;
  // Within a series, a session file its child left as it was made is kept
  // and given to the next child when the workstation's session is still
  // the one it holds; else it is removed and a new one made, as outside.
  // The end of the series removes a kept file.
  void BeginSeries() override;
  void EndSeries() override;

 private:
  // Removes the session file, when there is one.
  void Drop();

  std::string workstation_, stateDir_;
  HostDos& dos_;
  SimShell* shell_;
  std::string file_;   // while a child runs, or kept between the runs of a series
  Session written_;    // what file_ holds
  FileStamp created_;  // how the session file looked when it was made
  int series_ = 0;     // how deep in series
};

}  // namespace tq::sim
