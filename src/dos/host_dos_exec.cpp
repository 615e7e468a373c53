// Child programs of the host DOS layer: started without a shell, waited
// for, and their return code.
#include "dos/host_dos_internal.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace tq {

using namespace hostdos;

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

  std::vector<std::string> args{t.hostPath};
  std::string cur;
  for (char c : commandTail) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!cur.empty()) args.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) args.push_back(cur);
  std::vector<std::string> envs;
  const char* ws = getenv("NWSIM_WORKSTATION");
  for (const auto& [n, v] : env_)
    if (!(ws && n == "NWSIM_WORKSTATION")) envs.push_back(n + "=" + v);
  if (ws) envs.push_back(std::string("NWSIM_WORKSTATION=") + ws);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.hostPath.c_str());
  posix_spawnattr_init(&attr);
  // The child starts with every signal at its default and none blocked,
  // whatever this program has set up for itself.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int r = posix_spawn(&pid, t.hostPath.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (r != 0) {
    switch (r) {
      case ENOENT: return doserr::FileNotFound;
      case ENOEXEC: return doserr::InvalidFormat;
      case ENOMEM: case E2BIG: return doserr::InsufficientMemory;
      default: return doserr::AccessDenied;
    }
  }
  int status = 0;
  // Signals are not blocked while waiting; an interrupted wait goes on
  // until the child has ended.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return doserr::InvalidFunction;
  }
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
