// A program run on a pseudo-terminal for the benchmarks: its output read
// as it comes, with the time of each read, into a terminal model; keys
// written to it; its end waited for with its resource usage.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/terminal_model.h"

namespace tq::bench {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The environment a measured program gets: PATH, HOME, TERM=xterm-256color,
// a UTF-8 locale, and the variables given.
std::vector<std::string> BenchEnvironment(const std::vector<std::pair<std::string, std::string>>& extra);

class PtyProgram {
 public:
  // Starts argv[0] (a host path) in dir on a new terminal of cols x rows.
  PtyProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
             int cols = 80, int rows = 25);
  ~PtyProgram();  // a program still running is killed
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  Clock::time_point Started() const { return started_; }
  TerminalModel& Model() { return model_; }
  std::size_t BytesRead() const { return bytes_; }
  Clock::time_point LastByteAt() const { return lastByte_; }

  // Reads until done(model) holds after a read; false when the timeout
  // passes or the program ends first. when: the time of the read after
  // which it held.
  bool WaitFor(const std::function<bool(const TerminalModel&)>& done, Ms timeout, Clock::time_point* when = nullptr);
  // Reads until nothing has come for quiet (after at least one byte when
  // needOutput), at most timeout; false on the timeout or when the program ended.
  bool WaitQuiet(Ms quiet, Ms timeout, bool needOutput = true);
  // Writes bytes to the terminal; the time just before the write.
  Clock::time_point Send(std::string_view bytes);
  void Signal(int sig);
  // Reads on until the program has ended; false on the timeout. ended: the
  // time the end was seen.
  bool WaitExit(Ms timeout, Clock::time_point* ended = nullptr);
  bool Ended() const { return ended_; }
  int Status() const { return status_; }
  // Peak resident memory of the program and the children it waited for, kB.
  long MaxRssKb() const { return usage_.ru_maxrss; }

 private:
  // One poll and read; false when the program's side is closed.
  bool ReadOnce(int waitMs);
  void Reap(bool block);

  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  bool closed_ = false;
  int status_ = 0;
  struct rusage usage_ {};
  Clock::time_point started_, lastByte_, endedAt_;
  std::size_t bytes_ = 0;
  TerminalModel model_;
};

// Runs a program to its end without a terminal (output to /dev/null), in
// dir; its exit status and peak memory in kB.
struct PlainRun {
  int status = -1;
  long maxRssKb = 0;
  double seconds = 0;
};
PlainRun RunPlain(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir);

}  // namespace tq::bench
