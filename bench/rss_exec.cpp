// Peak memory of a program run by itself: a child's peak resident size
// also counts the memory of the process it was started from, up to the
// moment the program replaced it, so the benchmarks start what they measure
// from this small process and read the figure it writes.
//   usage: tq_rss_exec RESULT PROGRAM [ARG...]
// RESULT gets the child's peak resident memory in kB (the largest of it and
// the children it waited for); the exit status is the child's. Signals that
// end a program are passed on to it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

namespace {

volatile pid_t g_child = 0;

extern "C" void PassOn(int sig) {
  if (g_child > 0) ::kill(g_child, sig);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RESULT PROGRAM [ARG...]\n", argv[0]);
    return 2;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    ::execv(argv[2], argv + 2);
    _exit(127);
  }
  g_child = pid;
  struct sigaction sa {};
  sa.sa_handler = PassOn;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::sigaction(sig, &sa, nullptr);
  int status = 0;
  struct rusage ru {};
  while (::wait4(pid, &status, 0, &ru) < 0)
    if (errno != EINTR) return 126;
  if (std::FILE* f = std::fopen(argv[1], "w")) {
    std::fprintf(f, "%ld\n", ru.ru_maxrss);
    std::fclose(f);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
