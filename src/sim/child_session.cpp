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

SessionHook::~SessionHook() { Drop(); }

void SessionHook::Drop() {
  if (!file_.empty()) ::unlink(file_.c_str());
  file_.clear();
}

int SessionHook::Prepare(ChildStart& start) {
  try {
    Session now = CaptureSession(workstation_, dos_, shell_);
    // A file kept from the series' last child is given again only while it
    // is the very file made, and the session it holds is the current one.
    if (file_.empty() || !(now == written_) || !(created_.exists && LinkStampOf(file_) == created_)) {
      Drop();
      file_ = CreateSessionFile(stateDir_, now);
      written_ = std::move(now);
      created_ = LinkStampOf(file_);
    }
  } catch (const SimError&) {
    Drop();
    return doserr::AccessDenied;
  }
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
  const bool unchanged = created_.exists && LinkStampOf(file_) == created_;
  if (status != -1 && !unchanged) {
    try {
      TakeBackSession(ReadSessionFile(file_), dos_, shell_, file_, workstation_);
    } catch (const SimError& e) {
      note = "nwsim: " + std::string(e.what()) + " (the workstation stays as it was before the child)\n";
    }
  }
  if (!(unchanged && series_ > 0)) Drop();
  return note;
}

void SessionHook::BeginSeries() { ++series_; }

void SessionHook::EndSeries() {
  if (series_ > 0 && --series_ == 0) Drop();
}

}  // namespace tq::sim
