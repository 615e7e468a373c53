// Child programs of the host DOS layer: started without a shell, their
// output passed on as it comes, waited for, and their return code; with the
// child-run hook around the start and the end.
#include "dos/host_dos_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "core/program.h"

namespace tq {

using namespace hostdos;

void ChildStart::SetEnv(std::string_view name, std::string_view value) {
  SetEnvEntry(environment, name, value);
}

namespace {

std::vector<std::string> SplitTail(std::string_view tail) {
  std::vector<std::string> args;
  std::string cur;
  for (char c : tail) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!cur.empty()) args.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) args.push_back(cur);
  return args;
}

using Clock = std::chrono::steady_clock;

// After a stop request, a child that goes on that long past the grace is
// killed.
constexpr std::chrono::seconds KillAfterTerm{5};

// A started child until it has been waited for: its output pipe, and the
// hook's Finish, also when the sink throws. A stop request of this program
// does not end the child: it is let finish (the notice tells so), within
// the grace; then it is sent SIGTERM, and SIGKILL when that is not enough.
class RunningChild {
 public:
  RunningChild(pid_t pid, int out, ChildRunHook* hook, const ChildStart& start,
               const ChildStopNotice& notice, std::chrono::milliseconds grace)
      : pid_(pid), out_(out), hook_(hook), start_(start), notice_(notice), grace_(grace) {}
  ~RunningChild() {
    // Left early (the sink threw): what the child still writes is read and
    // dropped until it ends, so that a closed pipe never cuts it short.
    quiet_ = true;
    if (!waited_ && out_ >= 0) Pump(ChildOutputSink());
    if (out_ >= 0) ::close(out_);
    if (!waited_) Wait();
    if (hook_) hook_->Finish(start_, status_);
  }

  // Passes on what the child writes until it has ended and nothing more is
  // there (a grandchild that keeps the pipe open does not hold us up).
  void Pump(const ChildOutputSink& sink) {
    char buf[4096];
    bool ended = false;
    while (true) {
      pollfd p{out_, POLLIN, 0};
      int n = ::poll(&p, 1, ended ? 0 : 50);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (n > 0) {
        ssize_t r = ::read(out_, buf, sizeof buf);
        if (r > 0) {
          if (sink) sink(std::string_view(buf, static_cast<std::size_t>(r)));
          continue;
        }
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;  // the end of the output
      }
      if (ended) break;
      pid_t w = ::waitpid(pid_, &status_, WNOHANG);
      if (w == pid_) waited_ = ended = true;
      else Watch();
    }
  }

  // Signals are not blocked while waiting; an interrupted wait goes on
  // until the child has ended. The wait looks at stop requests meanwhile.
  int Wait() {
    // Readable once the child has ended: the wait wakes then, not at the
    // next tick (its output's end comes just before it can be waited for).
    // Without it, the ticks alone.
    HostFd end(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    while (!waited_) {
      const pid_t w = ::waitpid(pid_, &status_, WNOHANG);
      if (w == pid_) {
        waited_ = true;
      } else if (w < 0 && errno != EINTR) {
        status_ = -1;
        waited_ = true;
      } else {
        Watch();
        pollfd p{end.Get(), POLLIN, 0};
        ::poll(&p, end ? 1 : 0, 20);
      }
    }
    return status_;
  }

  // What a stop request asks for while the child runs.
  void Watch() {
    if (PendingStop() == 0) return;
    const Clock::time_point now = Clock::now();
    if (!stopSeen_) {
      stopSeen_ = true;
      stopAt_ = now;
      // Should the notice end the program (its screen gone), the child is
      // still waited for: the destructor waits.
      if (notice_ && !quiet_) notice_(start_.program);
      return;
    }
    // The child has its own process group: the signal reaches what it started too.
    if (!termSent_ && now - stopAt_ >= grace_) {
      termSent_ = true;
      if (::kill(-pid_, SIGTERM) != 0) ::kill(pid_, SIGTERM);
    } else if (termSent_ && !killSent_ && now - stopAt_ >= grace_ + KillAfterTerm) {
      killSent_ = true;
      if (::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
    }
  }

  std::string Finish() {
    ChildRunHook* hook = hook_;
    hook_ = nullptr;
    return hook ? hook->Finish(start_, status_) : std::string();
  }

 private:
  pid_t pid_;
  int out_;
  ChildRunHook* hook_;
  const ChildStart& start_;
  const ChildStopNotice& notice_;
  std::chrono::milliseconds grace_;
  int status_ = -1;
  bool waited_ = false;
  bool stopSeen_ = false, termSent_ = false, killSent_ = false;
  bool quiet_ = false;  // no notice from the destructor
  Clock::time_point stopAt_{};
};

// Opens the program file for the start, never through a link; script: it
// begins with "#!". -1 when it is not an executable regular file.
int OpenProgram(const HostPlace& place, bool& script) {
  script = false;
  HostFd fd(place.Open(O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (!fd && errno == EACCES) fd = HostFd(place.Open(O_PATH));  // execute-only
  struct stat st;
  if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0)
    return -1;
  char head[2];
  script = ::pread(fd.Get(), head, 2, 0) == 2 && head[0] == '#' && head[1] == '!';
  return fd.Release();
}

}  // namespace

int HostDos::Exec(std::string_view program, std::string_view commandTail,
                  uint16_t& returnCode) {
  Target t;
  if (int e = Resolve(program, t, false)) return e;
  if (int e = WalkDirs(t, true)) return e;
  if (int e = CheckNet(t, t.dirVol, NetworkFiles::Right::Read)) return e;
  if (!t.exists) return doserr::FileNotFound;
  if (!S_ISREG(t.st.st_mode) || (t.st.st_mode & 0111) == 0) return doserr::AccessDenied;

  Target cwd;
  std::string drive(1, currentDrive_);
  if (int e = Resolve(drive + ":.", cwd, false)) return e;
  if (int e = WalkDirs(cwd, true)) return e;
  if (!S_ISDIR(cwd.st.st_mode)) return doserr::PathNotFound;
  // The program and the directory are held open from here on: the child
  // runs the file the checks were for, where they were made, however the
  // names change meanwhile.
  HostFd cwdFd(cwd.place.Open(O_PATH | O_DIRECTORY));
  struct stat cs;
  if (!cwdFd || fstat(cwdFd.Get(), &cs) != 0 || !S_ISDIR(cs.st_mode)) return doserr::PathNotFound;
  bool script = false;
  HostFd image(OpenProgram(t.place, script));
  if (!image) return doserr::AccessDenied;

  ChildStart start;
  start.program = std::string(program);
  start.hostPath = t.hostPath;
  start.args.push_back(t.hostPath);
  for (auto& a : SplitTail(commandTail)) start.args.push_back(std::move(a));
  start.environment = env_;
  ChildRunHook* hook = childHook_;
  if (hook)
    if (int e = hook->Prepare(start)) return e;

  std::vector<std::string> envs;
  for (const auto& [n, v] : start.environment) envs.push_back(n + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : start.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child's own descriptors are numbered up to here: the program's
  // must lie above them, or it would be overwritten before the start.
  int highest = 2;
  for (const auto& [fd, number] : start.descriptors) highest = std::max(highest, number);
  if (image.Get() <= highest) image = HostFd(fcntl(image.Get(), F_DUPFD_CLOEXEC, highest + 1));
  int out[2];
  if (!image || ::pipe2(out, O_CLOEXEC) != 0) {
    if (hook) hook->Finish(start, -1);
    return doserr::TooManyOpenFiles;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // A set-up step that fails (no memory) leaves the child unstarted: a
  // child with a wrong directory, descriptors or signals must never run.
  const bool actionsMade = posix_spawn_file_actions_init(&actions) == 0;
  if (!actionsMade || posix_spawnattr_init(&attr) != 0) {
    if (actionsMade) (void)posix_spawn_file_actions_destroy(&actions);  // nothing to report
    ::close(out[0]);
    ::close(out[1]);
    if (hook) hook->Finish(start, -1);
    return doserr::InsufficientMemory;
  }
  bool ready = true;
  int r = ENOMEM;
  pid_t pid;
  const std::string imagePath = "/proc/self/fd/" + std::to_string(image.Get());
  ready &= posix_spawn_file_actions_addfchdir_np(&actions, cwdFd.Get()) == 0;
  // Never the keyboard: the program's console owns it.
  ready &= posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
  ready &= posix_spawn_file_actions_adddup2(&actions, out[1], 1) == 0;
  ready &= posix_spawn_file_actions_adddup2(&actions, out[1], 2) == 0;
  for (const auto& [fd, number] : start.descriptors)
    ready &= posix_spawn_file_actions_adddup2(&actions, fd, number) == 0;
  // A script's interpreter opens the script by that name after the start:
  // its descriptor stays open in the child (a dup onto itself clears
  // close-on-exec). A binary is loaded before the descriptor closes.
  if (script) ready &= posix_spawn_file_actions_adddup2(&actions, image.Get(), image.Get()) == 0;
  // The child starts with every signal at its default and none blocked,
  // whatever this program has set up for itself.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ready &= posix_spawnattr_setsigmask(&attr, &none) == 0;
  ready &= posix_spawnattr_setsigdefault(&attr, &all) == 0;
  // Its own process group: the terminal's signals (a closed terminal,
  // Ctrl-C) reach this program only, which lets the child finish its work.
  ready &= posix_spawnattr_setpgroup(&attr, 0) == 0;
  ready &= posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                               POSIX_SPAWN_SETPGROUP) == 0;
  if (ready) r = posix_spawn(&pid, imagePath.c_str(), &actions, &attr, argv.data(), envp.data());
  // Destroying what was made cannot fail in a way that matters here.
  (void)posix_spawn_file_actions_destroy(&actions);
  (void)posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  if (r != 0) {
    ::close(out[0]);
    if (hook) hook->Finish(start, -1);
    switch (r) {
      case ENOENT: return doserr::FileNotFound;
      case ENOEXEC: return doserr::InvalidFormat;
      case ENOMEM: case E2BIG: return doserr::InsufficientMemory;
      default: return doserr::AccessDenied;
    }
  }
  int status;
  std::string note;
  {
    RunningChild child(pid, out[0], hook, start, stopNotice_, stopGrace_);
    child.Pump(childOutput_);
    status = child.Wait();
    note = child.Finish();
  }
  if (!note.empty() && childOutput_) childOutput_(note);
  if (status == -1) return doserr::InvalidFunction;
  if (WIFEXITED(status)) {
    returnCode = static_cast<uint16_t>(WEXITSTATUS(status) & 0xFF);
  } else if (WIFSIGNALED(status)) {
    returnCode = WTERMSIG(status) == SIGINT ? 0x100 : 0x200;
  } else {
    returnCode = 0x200;
  }
  return 0;
}

}  // namespace tq
