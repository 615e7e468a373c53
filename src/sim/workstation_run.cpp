// Setting up the workstation a program runs on, and writing its session
// back at the end.
#include "sim/workstation_run.h"

#include <cstdio>
#include <cstdlib>

#include "sim/session.h"
#include "sim/sim_error.h"

namespace tq::sim {

WorkstationRun::~WorkstationRun() {
  std::string fault = EndSession();
  // A child's standard error is its parent's screen.
  if (!fault.empty()) std::fprintf(stderr, "nwsim: %s\n", fault.c_str());
}

std::string WorkstationRun::EndSession() {
  if (session_.empty() || ended_) return {};
  ended_ = true;
  try {
    RewriteSessionFile(session_, CaptureSession(setup_.WorkstationFile(), dos_, setup_.Shell()));
  } catch (const SimError& e) {
    return e.what();
  }
  return {};
}

std::unique_ptr<WorkstationRun> AdoptWorkstation(const std::string& description,
                                                 const std::string& session) {
  std::unique_ptr<WorkstationRun> run(new WorkstationRun);
  Workstation ws;
  if (description.empty()) {
    if (!session.empty())
      throw WorkstationError(session, 0,
                             "a session needs the workstation description it belongs to "
                             "(NWSIM_WORKSTATION)");
    static_cast<DosWorkstation&>(ws) = PlainDosWorkstation();
  } else {
    if (!session.empty()) run->setup_.UseSession(session);
    ws = LoadWorkstation(description, {&run->setup_});
  }
  ApplyWorkstation(ws, run->dos_);
  run->setup_.Connect(run->dos_);
  if (!description.empty()) {
    // A program started by hand (not a child) clears what killed runs left.
    if (session.empty()) RemoveLeftoversOfEndedProcesses(run->setup_.StateDir());
    run->hook_ = std::make_unique<SessionHook>(run->setup_.WorkstationFile(), run->setup_.StateDir(),
                                               run->dos_, run->setup_.Shell());
    run->dos_.SetChildRunHook(run->hook_.get());
  }
  run->session_ = session;
  return run;
}

std::unique_ptr<WorkstationRun> AdoptWorkstation() {
  const char* description = std::getenv("NWSIM_WORKSTATION");
  const char* session = std::getenv(SessionVariable);
  return AdoptWorkstation(description ? description : "", session ? session : "");
}

}  // namespace tq::sim
