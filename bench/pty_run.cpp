// Programs on a pseudo-terminal, and plain child runs, for the benchmarks.
#include "bench/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tq::bench {

// Nothing else is inherited from the calling process, so runs don't vary with the caller's other
// variables. The extra pairs are appended without a look for duplicates: passing TERM leaves two
// TERM entries in the list.
std::vector<std::string> BenchEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  const char* path = std::getenv("PATH");
  const char* home = std::getenv("HOME");
  env.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  env.push_back(std::string("HOME=") + (home ? home : "/"));
  env.push_back("TERM=xterm-256color");
  env.push_back("LANG=C.UTF-8");
  env.push_back("LC_ALL=C.UTF-8");
  for (const auto& [n, v] : extra) env.push_back(n + "=" + v);
  return env;
}

namespace {

// The pointers lead into the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged while it is used. The closing null is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

PtyProgram::PtyProgram(const std::vector<std::string>& argvIn, const std::vector<std::string>& envIn,
                       const std::string& dir, int cols, int rows)
    : model_(cols, rows) {
  // Copies, because exec takes non-const char pointers. They are built before the fork, which
  // leaves the child only chdir, execve and _exit to call.
  std::vector<std::string> argv = argvIn, env = envIn;
  std::vector<char*> a = Pointers(argv), e = Pointers(env);
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  // Taken before the fork, so times measured from it include creating the process and loading the
  // program.
  started_ = Clock::now();
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    // _exit skips the exit handlers and stdio buffers copied from the parent. Status 126 means the
    // directory could not be entered, 127 that the program could not be executed.
    if (::chdir(dir.c_str()) != 0) _exit(126);
    ::execve(a[0], a.data(), e.data());
    _exit(127);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Not handed on to programs started later (by another thread, too).
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Until output comes, LastByteAt() gives the start time.
  lastByte_ = started_;
}

PtyProgram::~PtyProgram() {
  if (!ended_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // Blocks until the killed child is collected, so that no zombie stays behind.
    Reap(true);
  }
  if (master_ >= 0) ::close(master_);
}

// Collects the child at most once; while it still runs, nothing changes. endedAt_ is when the end
// was noticed here, which can be somewhat after the real exit.
void PtyProgram::Reap(bool block) {
  if (ended_) return;
  int status = 0;
  struct rusage ru {};
  pid_t w = ::wait4(pid_, &status, block ? 0 : WNOHANG, &ru);
  if (w == pid_) {
    ended_ = true;
    status_ = status;
    usage_ = ru;
    endedAt_ = Clock::now();
  }
}

// True doesn't mean that something was read, only that reading may go on; callers compare bytes_
// before and after to detect output.
bool PtyProgram::ReadOnce(int waitMs) {
  if (closed_) {
    if (!ended_) {
      // Nothing more can come; wait in small steps for the end.
      ::usleep(static_cast<useconds_t>(std::min(waitMs, 1) * 1000));
      Reap(false);
    }
    return false;
  }
  pollfd p{master_, POLLIN, 0};
  int n = ::poll(&p, 1, waitMs);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    // A silent terminal is also the moment to check for the exit, since a descendant can hold the
    // terminal open after the program has ended.
    Reap(false);
    return !ended_ || !closed_;
  }
  char buf[65536];
  ssize_t r = ::read(master_, buf, sizeof buf);
  if (r > 0) {
    lastByte_ = Clock::now();
    bytes_ += static_cast<std::size_t>(r);
    model_.Feed(std::string_view(buf, static_cast<std::size_t>(r)));
    return true;
  }
  if (r < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  closed_ = true;  // EIO: every descriptor of the terminal's other side is closed
  Reap(false);
  return false;
}

bool PtyProgram::WaitFor(const std::function<bool(const TerminalModel&)>& done, Ms timeout,
                         Clock::time_point* when) {
  const auto deadline = Clock::now() + timeout;
  if (done(model_)) {
    if (when) *when = lastByte_;
    return true;
  }
  while (Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<Ms>(deadline - Clock::now()).count();
    const std::size_t before = bytes_;
    // The remainder is cut to whole milliseconds, so 0.4 ms left would become 0 and make poll
    // spin; at least 1 is waited.
    const bool open = ReadOnce(static_cast<int>(std::max<long>(1, left)));
    if (bytes_ != before && done(model_)) {
      if (when) *when = lastByte_;
      return true;
    }
    // Both are needed: an ended program may have left output to read, and one that closed its
    // terminal may still be running.
    if (!open && ended_) return false;
  }
  return false;
}

bool PtyProgram::WaitQuiet(Ms quiet, Ms timeout, bool needOutput) {
  const auto deadline = Clock::now() + timeout;
  const std::size_t start = bytes_;
  // Silence counts from this call, not from the last byte before it. With quiet at 50 ms and
  // output at 30 ms, success comes at about 80 ms.
  auto since = Clock::now();
  while (Clock::now() < deadline) {
    const std::size_t before = bytes_;
    const bool open = ReadOnce(static_cast<int>(std::min<long>(quiet.count(), 10)));
    if (bytes_ != before) since = Clock::now();
    if ((!needOutput || bytes_ != start) && Clock::now() - since >= quiet) return true;
    if (!open && ended_) return false;
  }
  return false;
}

Clock::time_point PtyProgram::Send(std::string_view bytes) {
  const auto t = Clock::now();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      ReadOnce(1);  // the program may be waiting for its output to be read
    } else {
      throw std::runtime_error(std::string("writing to the terminal: ") + std::strerror(errno));
    }
  }
  return t;
}

void PtyProgram::Signal(int sig) {
  // Once the child is collected its pid may belong to another process.
  if (!ended_) ::kill(pid_, sig);
}

bool PtyProgram::WaitExit(Ms timeout, Clock::time_point* endedAt) {
  const auto deadline = Clock::now() + timeout;
  while (!ended_ && Clock::now() < deadline) ReadOnce(5);
  // What was written before the end is read too.
  while (ended_ && !closed_ && ReadOnce(0)) {
  }
  // After a timeout this is still the clock's zero point, so the result must be checked first.
  if (endedAt) *endedAt = endedAt_;
  return ended_;
}

PlainRun RunPlain(const std::vector<std::string>& argvIn, const std::vector<std::string>& envIn,
                  const std::string& dir) {
  std::vector<std::string> argv = argvIn, env = envIn;
  std::vector<char*> a = Pointers(argv), e = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  PlainRun run;
  const auto t0 = Clock::now();
  pid_t pid = 0;
  const int r = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno.
  if (r != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(r));
  int status = 0;
  struct rusage ru {};
  while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // The raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS: on Linux, exit code 3
  // is stored as 768.
  run.status = status;
  run.maxRssKb = ru.ru_maxrss;
  return run;
}

}  // namespace tq::bench
