// The benchmarks' report: each figure with its minimum and median over the
// runs, beside its baseline measured in the same run, their ratio, and the
// target the ratio (or the figure itself) is held to.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tq::bench {

struct Samples {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  bool Empty() const { return values.empty(); }
  double Min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
  double Max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
  double Median() const {
    if (values.empty()) return 0;
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
};

enum class Target { None, RatioAtMost, ValueBelow };

struct Figure {
  std::string name;
  std::string unit;  // "ms", "bytes", "MB"
  Samples value;
  std::string baselineName;
  Samples baseline;  // empty: the figure has no baseline
  Target target = Target::None;
  double limit = 0;  // the ratio's or the value's limit

  double Ratio() const { return baseline.Empty() || baseline.Median() == 0 ? 0 : value.Median() / baseline.Median(); }
  bool Met() const {
    switch (target) {
      case Target::RatioAtMost: return Ratio() <= limit;
      case Target::ValueBelow: return value.Max() < limit;
      case Target::None: return true;
    }
    return true;
  }
};

inline std::string Number(double v) {
  char buf[32];
  if (v >= 100 || v == static_cast<long>(v))
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else if (v >= 10)
    std::snprintf(buf, sizeof buf, "%.1f", v);
  else
    std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

// One block per figure:
//   name                        min / median unit   (n runs)
//     baseline name             min / median unit
//     ratio (medians)  x.xx     target <= y   met
inline void PrintFigure(std::FILE* out, const Figure& f) {
  std::fprintf(out, "%-46s %10s / %-10s %-5s (%zu runs)\n", f.name.c_str(), Number(f.value.Min()).c_str(),
               Number(f.value.Median()).c_str(), f.unit.c_str(), f.value.values.size());
  if (!f.baseline.Empty())
    std::fprintf(out, "  baseline: %-34s %10s / %-10s %-5s (%zu runs)\n", f.baselineName.c_str(),
                 Number(f.baseline.Min()).c_str(), Number(f.baseline.Median()).c_str(), f.unit.c_str(),
                 f.baseline.values.size());
  std::string line;
  if (!f.baseline.Empty()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "  ratio of medians %.2f (of minimums %.2f)", f.Ratio(),
                  f.baseline.Min() == 0 ? 0.0 : f.value.Min() / f.baseline.Min());
    line += buf;
  }
  if (f.target == Target::RatioAtMost)
    line += "   target: ratio <= " + Number(f.limit);
  else if (f.target == Target::ValueBelow)
    line += "   target: every run < " + Number(f.limit) + " " + f.unit;
  if (f.target != Target::None) line += f.Met() ? "   met" : "   MISSED";
  if (!line.empty()) std::fprintf(out, "%s\n", line.c_str());
}

}  // namespace tq::bench
