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

// ValueBelow holds every run to the limit; MedianBelow the median.
enum class Target { None, RatioAtMost, ValueBelow, MedianBelow };

struct Figure {
  std::string name;
  std::string unit;  // "ms", "bytes", "MB"
  Samples value;
  std::string baselineName;
  Samples baseline;  // empty: the figure has no baseline
  // A second baseline, for information only (the target is held to the first).
  std::string otherName;
  Samples other;
  Target target = Target::None;
  double limit = 0;  // the ratio's or the value's limit

  double Ratio() const { return baseline.Empty() || baseline.Median() == 0 ? 0 : value.Median() / baseline.Median(); }
  bool Met() const {
    switch (target) {
      case Target::RatioAtMost: return Ratio() <= limit;
      case Target::ValueBelow: return value.Max() < limit;
      case Target::MedianBelow: return value.Median() < limit;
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
//   name                        min / median unit   (n runs, max)
//     baseline name             min / median unit
//     ratio (medians)  x.xx     target <= y   met
inline void PrintFigure(std::FILE* out, const Figure& f) {
  std::fprintf(out, "%-46s %10s / %-10s %-5s (%zu runs, max %s)\n", f.name.c_str(), Number(f.value.Min()).c_str(),
               Number(f.value.Median()).c_str(), f.unit.c_str(), f.value.values.size(), Number(f.value.Max()).c_str());
  if (!f.baseline.Empty())
    std::fprintf(out, "  baseline: %-34s %10s / %-10s %-5s (%zu runs)\n", f.baselineName.c_str(),
                 Number(f.baseline.Min()).c_str(), Number(f.baseline.Median()).c_str(), f.unit.c_str(),
                 f.baseline.values.size());
  if (!f.other.Empty())
    std::fprintf(out, "  also against: %-30s %10s / %-10s %-5s ratio of medians %.2f\n", f.otherName.c_str(),
                 Number(f.other.Min()).c_str(), Number(f.other.Median()).c_str(), f.unit.c_str(),
                 f.other.Median() == 0 ? 0.0 : f.value.Median() / f.other.Median());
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
  else if (f.target == Target::MedianBelow)
    line += "   target: median < " + Number(f.limit) + " " + f.unit;
  if (f.target != Target::None) line += f.Met() ? "   met" : "   MISSED";
  if (!line.empty()) std::fprintf(out, "%s\n", line.c_str());
}

}  // namespace tq::bench
