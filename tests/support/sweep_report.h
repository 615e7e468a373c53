// The findings of a fault or kill sweep: what each interrupted save left
// wrong, by the number of the call that was interrupted, printed as a list
// and grouped by what went wrong.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace tq {

// TQ_SWEEP_REPORT_ONLY=1: a sweep prints what it finds without failing on
// it (the harness's own checks still fail).
inline bool SweepReportOnly() {
  const char* v = std::getenv("TQ_SWEEP_REPORT_ONLY");
  return v && std::string(v) == "1";
}

// The first line of the screens that shows how a run ended, or of the last
// screen's first non-blank line.
inline std::string FirstMessageLine(const std::vector<std::string>& screens, const std::string& last) {
  std::vector<std::string> all = screens;
  all.push_back(last);
  for (const std::string& s : all) {
    std::size_t at = 0;
    while (at < s.size()) {
      const std::size_t end = s.find('\n', at);
      const std::string line = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.find("***** ") != std::string::npos || line.find(" at 0000:0000") != std::string::npos)
        return line.substr(line.find_first_not_of(' '));
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return "(no message)";
}

class SweepReport {
 public:
  explicit SweepReport(std::string title) : title_(std::move(title)) {}

  void Hit() { ++hits_; }
  int Hits() const { return hits_; }
  void Add(int n, const std::string& call, const std::string& what) {
    lines_.push_back("N=" + std::to_string(n) + " [" + Generic(call) + "]: " + what);
    byWhat_[Generic(what)].push_back(n);
  }
  std::size_t Findings() const { return lines_.size(); }

  // To out, and appended to the file TQ_SWEEP_LOG names when it is set.
  void Print(std::ostream& out, int callsSwept, int runs, double seconds, const std::string& extra) const {
    Write(out, callsSwept, runs, seconds, extra);
    if (const char* log = std::getenv("TQ_SWEEP_LOG")) {
      std::ofstream f(log, std::ios::app);
      Write(f, callsSwept, runs, seconds, extra);
    }
  }

 private:
  // Process numbers in the simulator's file names vary from run to run:
  // PID stands for them, so that one kind of finding is listed once.
  static std::string Generic(const std::string& what) {
    static const std::regex pid("(\\.tmp|session-)[0-9]+");
    return std::regex_replace(what, pid, "$1PID");
  }
  static std::string Ranges(const std::vector<int>& ns) {
    std::string s;
    for (std::size_t i = 0; i < ns.size();) {
      std::size_t j = i;
      while (j + 1 < ns.size() && ns[j + 1] == ns[j] + 1) ++j;
      if (!s.empty()) s += ",";
      s += std::to_string(ns[i]) + (j > i ? "-" + std::to_string(ns[j]) : "");
      i = j + 1;
    }
    return s;
  }
  void Write(std::ostream& out, int callsSwept, int runs, double seconds, const std::string& extra) const {
    out << "=== " << title_ << "\n"
        << "calls swept " << callsSwept << ", runs " << runs << ", faults hit " << hits_ << ", findings "
        << lines_.size() << ", " << static_cast<int>(seconds) << " s; " << extra << "\n";
    for (const std::string& l : lines_) out << "  " << l << "\n";
    if (!byWhat_.empty()) out << "--- by what went wrong (N)\n";
    for (const auto& [what, ns] : byWhat_) out << "  " << what << "  (N=" << Ranges(ns) << ")\n";
  }

  std::string title_;
  int hits_ = 0;
  std::vector<std::string> lines_;
  std::map<std::string, std::vector<int>> byWhat_;
};

}  // namespace tq
