// The session hook: a child program runs on its parent's workstation.
#include "sim/child_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos.h"
#include "dos/host_dos.h"
#include "sim/session.h"
#include "sim/sim_error.h"

namespace tq::sim {

namespace {

// The file itself, not where a link leads.
FileStamp LinkStampOf(const std::string& file) {
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0) return {};
  return StampOf(st);
}

}  // namespace

SessionHook::SessionHook(std::string workstation, std::string stateDir, HostDos& dos,
                         SimShell* shell)
    : workstation_(std::move(workstation)), stateDir_(std::move(stateDir)), dos_(dos), shell_(shell) {}

SessionHook::~SessionHook() {
  if (!file_.empty()) ::unlink(file_.c_str());
}

int SessionHook::Prepare(ChildStart& start) {
  try {
    file_ = CreateSessionFile(stateDir_, CaptureSession(workstation_, dos_, shell_));
  } catch (const SimError&) {
    return doserr::AccessDenied;
  }
  created_ = LinkStampOf(file_);
  start.SetEnv("NWSIM_WORKSTATION", workstation_);
  start.SetEnv(SessionVariable, file_);
  return 0;
}

std::string SessionHook::Finish(const ChildStart& start, int status) {
  (void)start;
  if (file_.empty()) return {};
  std::string note;
  // A child that changed nothing has left the very file made for it (a
  // rewrite is a new file renamed over it): there is nothing to take back.
  if (status != -1 && !(created_.exists && LinkStampOf(file_) == created_)) {
    try {
      TakeBackSession(ReadSessionFile(file_), dos_, shell_, file_, workstation_);
    } catch (const SimError& e) {
      note = "nwsim: " + std::string(e.what()) + " (the workstation stays as it was before the child)\n";
    }
  }
  ::unlink(file_.c_str());
  file_.clear();
  return note;
}

}  // namespace tq::sim
