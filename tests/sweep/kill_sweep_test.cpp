// The built program on a pseudo-terminal, saving on the standard demo site,
// killed at its 1st, 2nd, 3rd ... call that changes a file, counted across
// the program and its child MHSUSER from the F10 that saves, until a save
// meets no kill (an interposed library counts and kills: kill_at_call.c).
// Once with only the caller killed (a killed MHSUSER leaves the program to
// go on), once with the whole save killed at each call of a child. After
// each: the program ended with a message or success unless it was killed,
// every file is its old content or its new one, nothing is left half-way,
// MHS's lock is free, and the next save on the site gives what a clean save
// gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <sstream>

#include "bench/pty_run.h"
#include "support/save_sweep.h"
#include "support/sweep_report.h"
#include "support/temp_tree.h"

extern "C" {
#include "kill_control.h"
}

namespace tq {
namespace {

#ifdef TQ_KILL_LIB

using bench::Ms;
using bench::PtyProgram;
using bench::TerminalModel;

const std::string KeyF10 = "\033[21~";

std::string ScreenText(const TerminalModel& m) {
  std::string s;
  const bench::ScreenShot& shot = m.View();
  for (int row = 1; row <= shot.rows; ++row) s += shot.RowText(row) + "\n";
  return s;
}

// The control block, mapped from a file that the programs map too.
class Control {
 public:
  explicit Control(std::string file) : file_(std::move(file)) {
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, sizeof(KillControl)) != 0) throw std::runtime_error("cannot make " + file_);
    void* p = ::mmap(nullptr, sizeof(KillControl), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) throw std::runtime_error("cannot map " + file_);
    c_ = static_cast<KillControl*>(p);
  }
  ~Control() { ::munmap(c_, sizeof(KillControl)); }
  const std::string& File() const { return file_; }
  KillControl* operator->() { return c_; }
  void Reset(int64_t killAt, int mode) {
    std::memset(static_cast<void*>(c_), 0, sizeof(KillControl));
    c_->killAt = killAt;
    c_->mode = mode;
  }
  void Arm() { __atomic_store_n(&c_->armed, 1, __ATOMIC_SEQ_CST); }

 private:
  std::string file_;
  KillControl* c_ = nullptr;
};

// Held while a job starts a program and while one copies a site: a file
// that one job has open for writing (a site's MHSUSER.EXE being copied)
// must not be inherited by the program another job starts, or that job's
// start of MHSUSER.EXE fails (the file is busy).
std::mutex& Forking() {
  static std::mutex m;
  return m;
}

bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

struct PtyResult {
  bool started = false, ended = false;
  int status = 0;
  bool message = false;  // a fatal error's or run-time error's report was on the screen
  std::string lastMessage;
  bool leftRunning = false;  // a process of the run outlived it
  std::string stuckScreen;   // the screen of a program that did not end
  // What the utility's runs wrote ("MHSUSER: ..."), as far as it was seen.
  std::vector<std::string> utilityLines;
};

void Collect(const std::string& screen, std::vector<std::string>& lines) {
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    const bool utility = line.rfind("MHSUSER: ", 0) == 0 || line.rfind("Exit code ", 0) == 0;
    if (!utility) continue;
    // A line seen while it was being written is the start of the whole one.
    auto starts = [](const std::string& whole, const std::string& part) { return whole.rfind(part, 0) == 0; };
    bool known = false;
    for (std::string& l : lines) {
      if (starts(l, line)) known = true;
      if (!known && starts(line, l)) {
        l = line;
        known = true;
      }
      if (known) break;
    }
    if (!known) lines.push_back(line);
  }
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += (s.empty() ? "" : " | ") + l;
  return s.empty() ? "(none seen)" : s;
}

// One run of the program on the site through a save: F10, the edits the
// refusals ask for, a key for a fatal error's wait. arm: the counter
// starts at each F10. log: the file for a line per counted call, or none.
PtyResult SaveOnPty(const std::string& site, Control& control, const std::string& log, bool arm) {
  // The counter starts again at each F10 (on a fresh site the first saves).
  auto f10 = [&](PtyProgram& p) {
    if (arm) {
      __atomic_store_n(&control->count, 0, __ATOMIC_SEQ_CST);
      control.Arm();
    }
    p.Send(KeyF10);
  };
  std::vector<std::pair<std::string, std::string>> env = {{"NWSIM_WORKSTATION", site + "/workstation.toml"},
                                                          {"LD_PRELOAD", TQ_KILL_LIB},
                                                          {"TQ_KILL_FILE", control.File()}};
  std::snprintf(control->log, sizeof control->log, "%s", log.c_str());
  PtyResult r;
  {
    std::unique_lock<std::mutex> started(Forking());
    PtyProgram p({TQ_DIZERUZA}, bench::BenchEnvironment(env), site);
    started.unlock();
    auto shows = [](const char* text) {
      return [text](const TerminalModel& m) { return ScreenText(m).find(text) != std::string::npos; };
    };
    auto gone = [](const char* text) {
      return [text](const TerminalModel& m) { return ScreenText(m).find(text) == std::string::npos; };
    };
    r.started = p.WaitFor(shows("Users/Groups"), Ms(20000));
    if (r.started) {
      f10(p);
      for (int step = 0; step < 10; ++step) {
        const bool waits = p.WaitFor(
            [&r](const TerminalModel& m) {
              const std::string s = ScreenText(m);
              Collect(s, r.utilityLines);
              return s.find(BookRefusal) != std::string::npos || s.find(DuplicateRefusal) != std::string::npos ||
                     s.find(PressAnyKey) != std::string::npos;
            },
            Ms(8000));
        if (!waits) break;
        const std::string screen = ScreenText(p.Model());
        if (screen.find(PressAnyKey) != std::string::npos) {
          r.message = r.message || ShowsEndMessage(screen);
          r.lastMessage = FirstMessageLine({screen}, "");
          // A key that comes before the wait has emptied the keyboard is
          // typed ahead and does not count: another, until the wait ends.
          for (int tries = 0; tries < 10; ++tries) {
            p.Send("\r");
            if (p.WaitFor(gone(PressAnyKey), Ms(1000))) break;
          }
          // A registration MHS did not take: F10 again from the list, the
          // counter going on (the kill is not met twice).
          if (screen.find(NotSaved) != std::string::npos) p.Send(KeyF10);
        } else if (screen.find(BookRefusal) != std::string::npos) {
          p.Send("1");
          p.WaitFor(gone(BookRefusal), Ms(10000));
          f10(p);
        } else {
          p.Send("2");
          p.WaitFor(gone(DuplicateRefusal), Ms(10000));
          f10(p);
        }
      }
    }
    r.ended = p.WaitExit(Ms(p.Ended() ? 1000 : 4000));
    r.status = p.Status();
    const std::string last = ScreenText(p.Model());
    if (!r.ended) r.stuckScreen = last;
    if (ShowsEndMessage(last)) {
      r.message = true;
      r.lastMessage = FirstMessageLine({}, last);
    }
  }
  // The processes of the run (a child whose program was killed goes on alone).
  const int processes = std::min(control->processes, KILL_MAX_PIDS);
  for (int i = 0; i < processes; ++i) {
    const pid_t pid = control->pids[i];
    for (int tries = 0; tries < 1000 && Alive(pid); ++tries) ::usleep(10000);
    if (Alive(pid)) {
      r.leftRunning = true;
      ::kill(pid, SIGKILL);
    }
  }
  return r;
}

struct LoggedCall {
  int pid;
  std::string what;
};

// What one kill run found: (the call, what went wrong) pairs.
struct KillRun {
  bool killed = false, programKilled = false;
  std::vector<std::pair<std::string, std::string>> findings;
};

void EndFindings(KillRun& k, const std::string& call, const PtyResult& r) {
  auto add = [&](const std::string& what) { k.findings.emplace_back(call, what); };
  if (!r.started) {
    add("the list never appeared");
    return;
  }
  if (!r.ended) add("the program did not end; its screen:\n" + r.stuckScreen);
  if (r.leftRunning) add("a process of the save outlived its run");
  if (k.programKilled || !r.ended) return;
  if (WIFSIGNALED(r.status)) {
    add("the program ended by signal " + std::to_string(WTERMSIG(r.status)));
  } else if (WIFEXITED(r.status)) {
    const int code = WEXITSTATUS(r.status);
    if (code != 0 && code != 1) add("the program ended with exit code " + std::to_string(code));
    if (code == 1 && !r.message) add("exit code 1 without a message on the screen");
  }
}

// A save on a copy of the site killed at call n, the checks after it, and
// the next save on that site.
KillRun KillAt(const SaveReference& ref, const std::string& site, Control& control, int n, int mode, int total) {
  KillRun k;
  {
    std::lock_guard<std::mutex> copying(Forking());
    CopySite(ref.site, site);
  }
  control.Reset(n, mode);
  const PtyResult r = SaveOnPty(site, control, "", true);
  k.killed = control->killed != 0;
  if (!k.killed) {
    if (n <= total) k.findings.emplace_back("?", "the sweep's call was never made (the save took another road)");
    const std::vector<std::string> differs = CheckSame(ref.after, SiteFiles::Of(site));
    for (const std::string& p : differs) k.findings.emplace_back("no kill", p);
    if (!differs.empty()) k.findings.emplace_back("no kill", "its utility runs said: " + Joined(r.utilityLines));
    std::filesystem::remove_all(site);
    return k;
  }
  const bool byProgram = control->killedBy == control->program;
  k.programKilled = byProgram || mode == KILL_WHOLE_SAVE;
  std::string call = control->what;
  if (call.find(site) != std::string::npos) call.replace(call.find(site), site.size() + 1, "");
  call += byProgram ? " (program)" : " (MHSUSER)";
  auto add = [&](const std::string& what) { k.findings.emplace_back(call, what); };
  EndFindings(k, call, r);
  for (const std::string& p : CheckOldOrNew(ref.before, ref.after, SiteFiles::Of(site), ref.records)) add(p);
  // A killed process cannot remove the new file it was writing: what
  // counts is that the next start or save does (below).
  if (!LockFree(site + "/" + LockPath)) add("MHS.LCK locked after the run");

  // The next save on that site, not killed.
  control.Reset(0, KILL_CALLER);
  const PtyResult next = SaveOnPty(site, control, "", false);
  if (!next.started)
    add("the next run never showed its list");
  else if (!next.ended)
    add("the next save did not end; its screen:\n" + next.stuckScreen);
  else if (!WIFEXITED(next.status) || WEXITSTATUS(next.status) != 0)
    add("the next save did not succeed (status " + std::to_string(next.status) + "): " +
        (next.lastMessage.empty() ? std::string("(no message)") : next.lastMessage));
  const std::vector<std::string> differs = CheckSame(ref.after, SiteFiles::Of(site));
  for (const std::string& p : differs) add("after the next save: " + p);
  if (!differs.empty() && next.ended) {
    std::vector<std::string> failed;
    for (const std::string& l : next.utilityLines)
      if (l.find(" added") == std::string::npos && l.find(" registered") == std::string::npos && l != "Exit code 0/0")
        failed.push_back(l);
    if (!failed.empty()) add("the next save's utility runs said: " + Joined(failed));
  }
  for (const std::string& f : StrayFiles(site)) add("after the next save: left " + f);
  if (!LockFree(site + "/" + LockPath)) add("after the next save: MHS.LCK locked");
  std::filesystem::remove_all(site);
  return k;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", s);
  return text;
}

int EnvNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

TEST(SaveKillSweep, EveryFileCallOfTheSaveKilledInTurn) {
  TempTree tree;
  const SaveReference ref = MakeSaveReference(tree.Root(), TQ_MHSUSER);
  // TQ_KILL_SWEEP_JOBS: runs at a time (default 2); TQ_KILL_SWEEP_STEP=k:
  // every kth call only (default 1: every call).
  const int jobs = EnvNumber("TQ_KILL_SWEEP_JOBS", 2), step = EnvNumber("TQ_KILL_SWEEP_STEP", 1);
  std::vector<std::unique_ptr<Control>> controls;
  for (int j = 0; j < jobs; ++j) controls.push_back(std::make_unique<Control>(tree.Path("control" + std::to_string(j))));
  // The programs get the library and the control block through the
  // workstation's environment, which is all a child program is given; each
  // job's sites name its own block.
  auto siteFor = [&](int job) { return tree.Path("template-" + std::to_string(job)); };
  for (int j = 0; j < jobs; ++j) {
    CopySite(ref.site, siteFor(j));
    std::ofstream ws(siteFor(j) + "/workstation.toml", std::ios::app);
    ws << "\n[environment]\nLD_PRELOAD = '" << TQ_KILL_LIB << "'\nTQ_KILL_FILE = '" << controls[j]->File() << "'\n";
  }

  // A dry run: a clean save on the real programs, its counted calls logged.
  const std::string dry = tree.Path("dry"), log = tree.Path("calls.log");
  CopySite(siteFor(0), dry);
  Control& control = *controls[0];
  control.Reset(0, KILL_CALLER);
  const auto dryStart = std::chrono::steady_clock::now();
  const PtyResult clean = SaveOnPty(dry, control, log, true);
  const double drySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - dryStart).count();
  ASSERT_TRUE(clean.ended && WIFEXITED(clean.status) && WEXITSTATUS(clean.status) == 0)
      << clean.status << "\n" << clean.stuckScreen;
  const int program = control->program;
  const int total = static_cast<int>(control->count);
  ASSERT_GT(total, 0);
  for (const std::string& p : CheckSame(ref.after, SiteFiles::Of(dry)))
    ADD_FAILURE() << "the real programs' clean save differs from the in-process one: " << p;
  std::map<int, LoggedCall> calls;
  {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      std::istringstream s(line);
      int n = 0, pid = 0;
      s >> n >> pid;
      std::string what;
      std::getline(s, what);
      calls[n] = {pid, what.substr(what.find_first_not_of(' '))};
    }
  }
  ASSERT_EQ(static_cast<int>(calls.size()), total);
  std::vector<int> childCalls;
  for (const auto& [n, c] : calls)
    if (c.pid != program) childCalls.push_back(n);

  const auto started = std::chrono::steady_clock::now();
  int runs = 0;
  for (const int mode : {KILL_CALLER, KILL_WHOLE_SAVE}) {
    SweepReport report(mode == KILL_CALLER ? "kill sweep (the process making the Nth file call of the save is killed)"
                                           : "kill sweep (the whole save is killed at the Nth file call, of MHSUSER)");
    std::vector<int> ns;
    if (mode == KILL_CALLER) {
      for (int n = 1; n <= total + 1; n += step) ns.push_back(n);
      if (ns.back() != total + 1) ns.push_back(total + 1);
    } else {
      // At the program's own calls this is the sweep above.
      for (std::size_t i = 0; i < childCalls.size(); i += static_cast<std::size_t>(step)) ns.push_back(childCalls[i]);
    }
    std::vector<KillRun> results(ns.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) {
      workers.emplace_back([&, j] {
        for (std::size_t i; (i = next.fetch_add(1)) < ns.size();) {
          const std::string site = tree.Path("run-" + std::to_string(mode) + "-" + std::to_string(ns[i]));
          SaveReference mine = ref;
          mine.site = siteFor(j);
          results[i] = KillAt(mine, site, *controls[j], ns[i], mode, total);
        }
      });
    }
    for (std::thread& w : workers) w.join();
    runs += static_cast<int>(ns.size());
    int killedProgram = 0, killedChild = 0;
    for (std::size_t i = 0; i < ns.size(); ++i) {
      if (results[i].killed) {
        report.Hit();
        ++(results[i].programKilled ? killedProgram : killedChild);
      }
      for (const auto& [call, what] : results[i].findings) report.Add(ns[i], call, what);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report.Print(std::cout, static_cast<int>(ns.size()), static_cast<int>(ns.size()), seconds,
                 "counted calls of a clean save: " + std::to_string(total) + " (" +
                     std::to_string(childCalls.size()) + " of them MHSUSER's), every " +
                     (step == 1 ? std::string("call") : std::to_string(step) + "th call") + ", " +
                     std::to_string(jobs) + " at a time (a clean save: " + Seconds(drySeconds) +
                     " s); the program killed " + std::to_string(killedProgram) + " times, MHSUSER alone " +
                     std::to_string(killedChild));
    EXPECT_GT(report.Hits(), 0);
    if (!SweepReportOnly()) {
      EXPECT_EQ(report.Findings(), 0u) << "see the list above";
    }
  }
  std::cout << "kill sweep: " << runs << " runs\n";
}

#else

TEST(SaveKillSweep, EveryFileCallOfTheSaveKilledInTurn) {
  GTEST_SKIP() << "the interposed library is built only without sanitizers";
}

#endif

}  // namespace
}  // namespace tq

