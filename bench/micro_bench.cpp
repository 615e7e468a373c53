// The program's parts in-process (Google Benchmark), each beside a
// baseline measured in the same run: the loading and sort of the table,
// the duplicate check against the address book, the edits of NETDIR.TAB,
// and the user utility's insertion of a record.
//   usage: tq_micro_bench --mhsuser PATH --work DIR [--layout NAME] [benchmark flags]
// Every repetition is one figure's sample; the report gives minimum and
// median of each beside its baseline, and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/baseline_load.h"
#include "bench/bench_sites.h"
#include "bench/figures.h"
#include "bench/pty_run.h"
#include "bench/site_session.h"
#include "config/address_book.h"
#include "config/path_params.h"
#include "config/settings.h"
#include "driver/tables.h"
#include "lists/loading.h"
#include "mhs/netdir.h"
#include "mhs/netdir_records.h"
#include "mhs/save_run.h"
#include "sim/mhs/mhsuser_tool.h"

namespace fs = std::filesystem;
using namespace tq::bench;

namespace {

// Times parts of the program inside this process, each beside a simpler baseline, and prints both.
// Setup in main makes a site under the work directory, opens one session on it and stores the host
// paths in a global, which the benchmark functions then share along with the program's own tables.
// The reporter gathers a time for each repetition under the benchmark's name, and main pairs these
// by name into figures. Several benchmarks rewrite the same NETDIR.TAB, so the insertion puts the
// old contents back after each iteration.
struct Site {
  std::string dir;
  std::unique_ptr<SiteSession> session;
  std::string netdir, users, groups, saved, access, bookIndex, bookText;
};
// Global because a registered benchmark function receives nothing but its State.
Site g_site;

// Needs the session, so main calls it only after opening one.
std::string Host(const std::string& dosName) { return g_site.session->Dos().HostPathOf(dosName); }

// The result of fclose counts too, since buffered bytes may fail to reach the file only at that
// point.
void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    throw std::runtime_error("cannot write " + path);
}

// --- the loading and sort of the table ---------------------------------

void BM_Load(benchmark::State& state) {
  for (auto _ : state) {
    g_site.session->Load();
    // Here and below, DoNotOptimize keeps the compiler from dropping work whose result is not
    // otherwise used.
    benchmark::DoNotOptimize(tq::EntryCount);
  }
}

void BM_LoadBaseline(benchmark::State& state) {
  for (auto _ : state) {
    auto entries = BaselineLoad(g_site.users, g_site.groups, g_site.saved, g_site.access);
    benchmark::DoNotOptimize(entries.data());
  }
}

// --- the duplicate check -------------------------------------------------

void BM_DuplicateCheck(benchmark::State& state) {
  // Loading and sorting stay outside the loop, so that only the check is timed.
  g_site.session->Load();
  tq::SortEntries();
  for (auto _ : state) {
    const bool found = tq::CheckDuplicateShortNamesAt(tq::MhsHostName.view(), tq::ListedServerName.view());
    // The site is made with no new users, so a conflict here means that the setup or the check is
    // wrong; it is reported as an error and not as a time.
    if (found) {
      const tq::UserEntry& e = tq::Entries[static_cast<std::size_t>(tq::CurrentEntry)];
      static std::string why;
      why = "the check found a conflict on a site that has none (kind " + std::to_string(tq::DuplicateState) + ", " +
            e.FirstName.str() + " " + e.LastName.str() + ", " + std::string(tq::ShortNameText(e)) + ")";
      state.SkipWithError(why.c_str());
    }
    benchmark::DoNotOptimize(found);
  }
}

// Reads the two book files and nothing more: no parsing and no comparing.
void BM_BookBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::string index = ReadWholeFile(g_site.bookIndex), text = ReadWholeFile(g_site.bookText);
    benchmark::DoNotOptimize(index.data());
    benchmark::DoNotOptimize(text.data());
  }
}

// --- the NETDIR.TAB edits --------------------------------------------------

void BM_NetdirEdits(benchmark::State& state) {
  g_site.session->Load();
  tq::SortEntries();
  for (auto _ : state) {
    // Opening and closing are inside the loop, so one iteration is a whole pass: open, update
    // every entry, close.
    if (!tq::OpenNetdirForUpdate()) {
      state.SkipWithError("NETDIR.TAB could not be opened for update");
      // SkipWithError does not leave the loop body by itself; without the break the updates would
      // run with no table open.
      break;
    }
    // Entries are counted from 1, so the last index is EntryCount itself.
    for (int i = 1; i <= tq::EntryCount; ++i) {
      const tq::UserEntry& e = tq::Entries[static_cast<std::size_t>(i)];
      tq::UpdateUserRecord(tq::ShortNameText(e), tq::EntryFullName(e));
    }
    tq::CloseNetdir();
  }
}

void BM_NetdirBaseline(benchmark::State& state) {
  for (auto _ : state) {
    // The same bytes go back, so later benchmarks find the table unchanged.
    const std::string bytes = ReadWholeFile(g_site.netdir);
    WriteWholeFile(g_site.netdir, bytes);
  }
}

// --- the user utility's insertion -------------------------------------------

void BM_MhsUserInsert(benchmark::State& state) {
  tq::HostDos& dos = g_site.session->Dos();
  std::string saved;
  // The utility is run from MHS's EXE directory; the directory left here is kept in saved for the
  // way back.
  if (dos.GetCurrentDirectory(0, saved) != 0 || dos.ChangeDirectory(g_site.session->MhsRoot() + "\\EXE") != 0) {
    state.SkipWithError("no MHS EXE directory");
    return;
  }
  // Every iteration inserts the same name, so it must start from a table that does not hold it
  // yet.
  const std::string before = ReadWholeFile(g_site.netdir);
  const std::vector<std::string> args = {"-X01", "-UNEWNAME", "-ATQ", "-S" + tq::MhsAdminValue.str(), "-OTESSIMAL"};
  std::ostringstream out, err;
  for (auto _ : state) {
    if (tq::sim::RunMhsUserTool(dos, args, out, err) != 0) state.SkipWithError("MHSUSER failed");
    // Putting the old table back is not part of the insertion, so the clock stands still
    // meanwhile.
    state.PauseTiming();
    WriteWholeFile(g_site.netdir, before);
    state.ResumeTiming();
  }
  // The directory comes back from DOS without its leading backslash, which is added here to make
  // the path absolute.
  if (dos.ChangeDirectory("\\" + saved) != 0) state.SkipWithError("cannot go back to the directory");
}

void BM_CopyBaseline(benchmark::State& state) {
  for (auto _ : state) WriteWholeFile(g_site.netdir + ".copy", ReadWholeFile(g_site.netdir));
  // The copy is removed once, after the loop; from the second iteration on, the writing replaces
  // an existing file.
  fs::remove(g_site.netdir + ".copy");
}

// --- a utility run as the program's child, and by itself ------------------

std::string g_plainDescription;  // the site's workstation, started in MHS's EXE directory

void BM_ChildRun(benchmark::State& state) {
  tq::HostDos& dos = g_site.session->Dos();
  std::string saved;
  if (dos.GetCurrentDirectory(0, saved) != 0 || dos.ChangeDirectory(g_site.session->MhsRoot() + "\\EXE") != 0) {
    state.SkipWithError("no MHS EXE directory");
    return;
  }
  const std::string args = "-X10 -ATQ -S" + tq::MhsAdminValue.str() + " -EThe_Tessimal -C71 -V";
  for (auto _ : state) {
    // Two results must both be zero: what Exec returns for starting the child, and the child's own
    // return code in rc.
    uint16_t rc = 0;
    if (dos.Exec("MHSUSER.EXE", args, rc) != 0 || rc != 0) state.SkipWithError("MHSUSER failed as a child");
  }
  if (dos.ChangeDirectory("\\" + saved) != 0) state.SkipWithError("cannot go back to the directory");
}

// Runs the utility with the same switches as BM_ChildRun, but as a process started directly, so
// the two differ in how it is launched. The environment is built before the loop and is not timed.
void BM_PlainRun(benchmark::State& state) {
  const std::string exe = Host(g_site.session->MhsRoot() + "\\EXE\\MHSUSER.EXE");
  const std::vector<std::string> env = BenchEnvironment({{"NWSIM_WORKSTATION", g_plainDescription}});
  for (auto _ : state) {
    const PlainRun r = RunPlain({exe, "-X10", "-ATQ", "-S" + tq::MhsAdminValue.str(), "-EThe_Tessimal", "-C71", "-V"},
                                env, g_site.dir);
    if (r.status != 0) state.SkipWithError("MHSUSER failed by itself");
  }
}

// Each repetition's time, by benchmark name.
class Collector : public benchmark::BenchmarkReporter {
 public:
  // Returning true lets the benchmarks go on; false would stop them.
  bool ReportContext(const Context&) override { return true; }
  std::map<std::string, Samples> times;  // ms
  // Only single repetitions are kept, not the library's own means and medians, because Samples
  // works those out itself. The adjusted time is in the run's unit: 2.5 ms is divided by 1000 to
  // give seconds, then multiplied by 1e3 to give 2.5 again.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times[r.run_name.function_name].Add(r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) *
                                            1e3);
      else if (r.error_occurred)
        errors.push_back(r.run_name.function_name + ": " + r.error_message);
  }
  std::vector<std::string> errors;
};

}  // namespace

int main(int argc, char** argv) {
  std::string mhsuser, work, layout = "maximal";
  // Arguments not taken here go on to the benchmark library, which expects the program's name
  // first.
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--mhsuser" && i + 1 < argc) mhsuser = argv[++i];
    else if (a == "--work" && i + 1 < argc) work = argv[++i];
    else if (a == "--layout" && i + 1 < argc) layout = argv[++i];
    else rest.push_back(argv[i]);
  }
  if (mhsuser.empty() || work.empty()) {
    std::fprintf(stderr, "usage: %s --mhsuser PATH --work DIR [--layout NAME] [benchmark flags]\n", argv[0]);
    return 2;
  }
  try {
    // The whole work directory is deleted here and again at the end, so it must hold nothing worth
    // keeping.
    fs::remove_all(work);
    g_site.dir = (fs::absolute(work) / "site").string();
    // Zero new users leaves every name as saved, which BM_DuplicateCheck relies on.
    MakeSite(g_site.dir, SiteWithNewUsers(layout, 0), fs::absolute(mhsuser).string());
    // Opened before the paths below are worked out, since Host goes through the session.
    g_site.session = std::make_unique<SiteSession>(g_site.dir + "/workstation.toml");
    const std::string product = tq::ProductPath.str() + "\\";
    g_site.users = Host(product + "TQUSERS.TXT");
    g_site.groups = Host(product + "GROUPS.DEF");
    g_site.saved = Host(product + "MHSUSERS.TXT");
    g_site.access = Host(product + "TQNETDIR.TAB");
    g_site.netdir = Host(g_site.session->MhsRoot() + "\\MAIL\\PUBLIC\\NETDIR.TAB");
    g_site.bookIndex = Host(tq::AddressBookPath.str() + "\\TQBOOK.IDX");
    g_site.bookText = Host(tq::AddressBookPath.str() + "\\TQBOOK.TXT");
    g_plainDescription = WriteUtilityDescription(g_site.dir + "/workstation.toml", g_site.session->MhsRoot());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tq_micro_bench: %s\n", e.what());
    return 1;
  }

  // These names are the keys under which Collector files the times, so they must match those in
  // pairs below.
  const struct {
    const char* name;
    void (*fn)(benchmark::State&);
  } benches[] = {{"load", BM_Load},          {"load_baseline", BM_LoadBaseline},
                 {"check", BM_DuplicateCheck}, {"check_baseline", BM_BookBaseline},
                 {"netdir", BM_NetdirEdits},  {"netdir_baseline", BM_NetdirBaseline},
                 {"mhsuser", BM_MhsUserInsert}, {"mhsuser_baseline", BM_CopyBaseline},
                 {"child", BM_ChildRun},      {"child_baseline", BM_PlainRun}};
  for (const auto& b : benches) benchmark::RegisterBenchmark(b.name, b.fn)->Unit(benchmark::kMillisecond);
  // Five repetitions unless the command line says otherwise (a later flag wins).
  static char repetitions[] = "--benchmark_repetitions=5";
  rest.insert(rest.begin() + 1, repetitions);
  int n = static_cast<int>(rest.size());
  // Takes the flags it knows out of rest and lowers n accordingly.
  benchmark::Initialize(&n, rest.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  // The session is closed before the site it works on is deleted.
  g_site.session.reset();
  fs::remove_all(work);

  const struct {
    const char* name;
    const char* figure;
    const char* baseline;
    const char* baselineName;
  } pairs[] = {
      {"load", "loading and sort of the table (in-process)", "load_baseline", "read, split, join, sort"},
      {"check", "duplicate check against the address book", "check_baseline", "read TQBOOK.IDX and TQBOOK.TXT"},
      {"netdir", "NETDIR.TAB edits for every entry", "netdir_baseline", "read and rewrite NETDIR.TAB"},
      {"mhsuser", "MHSUSER -X01 insertion (in-process)", "mhsuser_baseline", "copy NETDIR.TAB"},
      {"child", "MHSUSER -X10 as the program's child (no change)", "child_baseline", "the same run by itself"},
  };
  for (const auto& p : pairs) {
    Figure f;
    f.name = p.figure;
    f.unit = "ms";
    // A benchmark left out by a filter flag gives empty samples here: its figure is then not
    // printed, and a figure whose baseline was left out is printed alone.
    f.value = collector.times[p.name];
    f.baselineName = p.baselineName;
    f.baseline = collector.times[p.baseline];
    if (!f.value.Empty()) PrintFigure(stdout, f);
  }
  for (const std::string& e : collector.errors) std::fprintf(stderr, "tq_micro_bench: %s\n", e.c_str());
  // One benchmark error is enough for exit code 1, though the figures that were measured are still
  // printed.
  return collector.errors.empty() ? 0 : 1;
}
