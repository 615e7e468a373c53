// The whole-process benchmarks: the program on a pseudo-terminal on a site,
// each figure beside its baseline measured in the same run.
//   usage: see Usage below.
// The sites are made under --work by the demo sites' generator: the layout
// (maximal unless --layout says otherwise) as an earlier save left it, and
// the same site with --new-users of its users (all, unless given) added
// since, for F10 with every name new. --mhsuser is the simulated MHS's
// utility the sites get; --rss-exec: tq_rss_exec, through which peak memory
// is measured. Everything a run changes happens in copies under --work.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/baseline_load.h"
#include "bench/bench_sites.h"
#include "bench/figures.h"
#include "bench/pty_run.h"
#include "bench/site_session.h"
#include "config/path_params.h"
#include "config/settings.h"
#include "mhs/netdir_records.h"

namespace fs = std::filesystem;
using namespace tq::bench;

namespace {

struct Options {
  std::string dizeruza, baseline, rssExec, mhsuser, work;
  std::string layout = "maximal";
  std::size_t newUsers = 100000;  // all
  std::size_t fewNewUsers = 300;  // a second such save, of fewer (0: none)
  std::size_t bigRecords = 80000; // NETDIR.TAB's records on the site for the memory figure
  std::string site, newSite, fewNewSite, bigSite;  // made under work
  std::vector<std::string> only;  // parts to run; empty: all
  int runs = 5;      // first screens and single utility runs
  int keyRuns = 12;  // presses of each key
  int saveRuns = 3;  // saves
};

// Keys as an xterm sends them in keypad mode.
const std::string KeyDown = "\033OB";
const std::string KeyPgDn = "\033[6~";
const std::string KeyF10 = "\033[21~";
const std::string KeyBackspace = "\x7f";

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string ReadWhole(const fs::path& p) { return ReadWholeFile(p.string()); }

void SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot synchronise " + path);
  ::close(fd);
}
void WriteWhole(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

// A fresh copy of a site for one run.
// Every run measured here writes files and makes them durable, and so does
// its baseline; each starts with nothing else waiting for the disk, so that
// neither waits for what the run before it left (a file copied, truncated
// and rewritten has its writeback started at its close).
void SettleDisk() { ::sync(); }

fs::path CopySite(const std::string& site, const std::string& work, const std::string& name) {
  const fs::path to = fs::path(work) / name;
  fs::remove_all(to);
  fs::copy(site, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  return to;
}

std::vector<std::string> SplitBlanks(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// What the benchmarks need to know of a site, learnt from the program's
// own start-up and loading.
struct SiteFacts {
  std::vector<std::string> x01Lines;  // what a save would run
  std::string mhsuser;                // host path of MHSUSER.EXE
  std::string netdir;                 // host path of NETDIR.TAB
  std::string mhsRoot;                // as the program names it
  std::string adminValue;             // what the save gives the utility after -S
  std::vector<std::string> listFiles; // TQUSERS.TXT, GROUPS.DEF, MHSUSERS.TXT, TQNETDIR.TAB
  std::vector<std::string> otherFiles;  // the rest the program reads at its start
  std::vector<std::string> saveReads, saveWrites;  // what a save reads, and what it rewrites
};

SiteFacts LearnSite(const fs::path& site) {
  SiteFacts f;
  const std::string ws = (site / "workstation.toml").string();
  SiteSession s(ws);
  s.Load();
  f.x01Lines = s.X01Lines();
  f.mhsRoot = s.MhsRoot();
  f.adminValue = tq::MhsAdminValue.str();
  tq::HostDos& dos = s.Dos();
  auto host = [&](const std::string& dosName) { return dos.HostPathOf(dosName); };
  const std::string product = tq::ProductPath.str() + "\\";
  f.mhsuser = host(f.mhsRoot + "\\EXE\\MHSUSER.EXE");
  f.netdir = host(f.mhsRoot + "\\MAIL\\PUBLIC\\NETDIR.TAB");
  for (const char* n : {"TQUSERS.TXT", "GROUPS.DEF", "MHSUSERS.TXT", "TQNETDIR.TAB"})
    f.listFiles.push_back(host(product + n));
  std::vector<std::string> others = {ws};
  for (const auto& e : fs::directory_iterator(site / "state"))
    if (e.path().extension() == ".toml") others.push_back(e.path().string());
  for (const char* n : {"SYS.TQC", "XSERVERS.TXT", "MHSSRVRS.TXT", "MHSPATH.TXT", "BOOK.IDX", "PW.TQS"})
    others.push_back(host(product + n));
  others.push_back(host(f.mhsRoot + "\\EXE\\MHSVER.COM"));
  others.push_back(f.netdir);
  others.push_back(host(tq::GatewayPublicPath.str() + "\\TQPATH.TXT"));
  for (const std::string& o : others)
    if (!o.empty() && fs::is_regular_file(o)) f.otherFiles.push_back(o);
  const std::string book = tq::AddressBookPath.str();
  f.saveReads = {f.listFiles[2], f.listFiles[3], f.netdir, host(book + "\\TQBOOK.IDX"), host(book + "\\TQBOOK.TXT")};
  f.saveWrites = {f.listFiles[2], f.listFiles[3], f.netdir};
  for (const std::string& p : f.saveReads)
    if (p.empty() || !fs::is_regular_file(p)) throw std::runtime_error("a site file is missing: " + p);
  return f;
}

std::vector<std::string> ProgramEnv(const fs::path& site) {
  return BenchEnvironment({{"NWSIM_WORKSTATION", (site / "workstation.toml").string()}});
}

// A plain run that must succeed.
PlainRun CheckedRun(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir) {
  const PlainRun r = RunPlain(argv, env, dir);
  if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
    std::string line;
    for (const std::string& a : argv) line += " " + a;
    throw std::runtime_error("failed (status " + std::to_string(r.status) + "):" + line);
  }
  return r;
}

// A program's argument vector run through tq_rss_exec, which writes its
// peak memory to file.
std::vector<std::string> Measured(const Options& o, const std::string& file, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {o.rssExec, file});
  return argv;
}

double PeakMb(const std::string& file) {
  const std::string text = ReadWhole(file);
  if (text.empty()) throw std::runtime_error("no peak memory in " + file);
  fs::remove(file);
  return std::stod(text) / 1024.0;
}

std::string Rows(const ScreenShot& s) {
  std::string text;
  for (int r = 1; r <= s.rows; ++r) text += s.RowText(r) + "\n";
  return text + "cursor at column " + std::to_string(s.cursorCol) + ", row " + std::to_string(s.cursorRow);
}

// The framed list with its title and its count of entries.
bool ListShown(const ScreenShot& s) {
  return s.RowText(1).rfind("╔", 0) == 0 && s.RowText(24).rfind("╚", 0) == 0 &&
         s.RowText(2).find("Tessimal MHS Configuration") != std::string::npos &&
         s.RowText(2).find(" Users/Groups") != std::string::npos;
}

// Waits for the list, then for the screen to settle. A slow start (a
// sanitizer build, a loaded machine) can be silent for long after its
// first output, so quiet alone does not say the list has come.
bool SettleOnList(PtyProgram& p, Ms quiet) {
  return p.WaitFor([](const TerminalModel& m) { return ListShown(m.View()); }, Ms(120000)) &&
         p.WaitQuiet(quiet, Ms(120000), false);
}

// The screen a program settles on after its start: what "complete" means.
ScreenShot SettledScreen(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& dir) {
  PtyProgram p(argv, env, dir);
  if (!SettleOnList(p, Ms(700)))
    throw std::runtime_error(argv[0] + " showed no framed list, or did not settle, or ended");
  ScreenShot shot = p.Model().Shot();
  p.Signal(SIGTERM);
  p.WaitExit(Ms(10000));
  return shot;
}

// Start to the first complete screen (ref); with memoryFile, the run goes
// through tq_rss_exec and its peak memory is taken instead.
void FirstScreenRun(const Options& o, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& dir, const ScreenShot& ref, Samples* ms, Samples* mb) {
  const std::string memoryFile = o.work + "/peak";
  PtyProgram p(mb ? Measured(o, memoryFile, argv) : argv, env, dir);
  Clock::time_point at;
  if (!p.WaitFor([&](const TerminalModel& m) { return m.View() == ref; }, Ms(120000), &at))
    throw std::runtime_error(argv[0] + ": the complete screen did not come; the terminal shows:\n" +
                             Rows(p.Model().View()) + "\nnot:\n" + Rows(ref));
  if (ms) ms->Add(Millis(at - p.Started()));
  p.Signal(SIGTERM);
  if (!p.WaitExit(Ms(10000))) throw std::runtime_error(argv[0] + " did not end on SIGTERM");
  if (mb) mb->Add(PeakMb(memoryFile));
}

void CheckListScreen(const ScreenShot& s) {
  if (!ListShown(s))
    throw std::runtime_error("the terminal model does not show the list screen:\n" + s.RowText(1) + "\n" +
                             s.RowText(2) + "\n" + s.RowText(24));
}

struct KeyFigures {
  Figure time, bytes;
};

// One key: its response time (the key written to the last byte of the
// answer) and the bytes written, against the changed cells' bytes plus a
// cursor move.
void MeasureKey(PtyProgram& p, const std::string& key, KeyFigures& f) {
  const ScreenShot before = p.Model().Shot();
  const std::size_t b0 = p.BytesRead();
  const auto sent = p.Send(key);
  if (!p.WaitQuiet(Ms(60), Ms(10000))) throw std::runtime_error("no answer to a key");
  const ScreenShot after = p.Model().Shot();
  const CellChange change = ChangedCells(before, after);
  f.time.value.Add(Millis(p.LastByteAt() - sent));
  f.bytes.value.Add(static_cast<double>(p.BytesRead() - b0));
  f.bytes.baseline.Add(static_cast<double>(change.bytes + CursorMoveBytes(after)));
  f.bytes.other.Add(static_cast<double>(RepaintBytes(before, after)));
}

void MeasureKeys(const Options& o, const fs::path& site, std::vector<Figure>& out) {
  const std::vector<std::string> argv = {o.dizeruza};
  const std::vector<std::string> env = ProgramEnv(site);
  const ScreenShot ref = SettledScreen(argv, env, site.string());
  CheckListScreen(ref);
  PtyProgram p(argv, env, site.string());
  if (!p.WaitFor([&](const TerminalModel& m) { return m.View() == ref; }, Ms(120000)))
    throw std::runtime_error("the list screen did not come");
  p.WaitQuiet(Ms(100), Ms(1000), false);

  KeyFigures within, scroll, page, typed;
  const std::size_t unknownBefore = p.Model().Unknown();
  // Rows 1 to 14: the first 13 Downs move within the page.
  for (int i = 0; i < 13; ++i) MeasureKey(p, KeyDown, within);
  for (int i = 0; i < o.keyRuns; ++i) MeasureKey(p, KeyDown, scroll);
  for (int i = 0; i < o.keyRuns; ++i) MeasureKey(p, KeyPgDn, page);
  for (int i = 0; i < o.keyRuns; ++i) {
    // The short name's last character taken away and typed again.
    const ScreenShot s = p.Model().Shot();
    const char32_t last = s.At(s.cursorCol - 1, s.cursorRow).ch;
    if (last < U'#' || last > U'Z') throw std::runtime_error("the current short name is empty");
    p.Send(KeyBackspace);
    if (!p.WaitQuiet(Ms(60), Ms(10000))) throw std::runtime_error("no answer to Backspace");
    MeasureKey(p, std::string(1, static_cast<char>(last)), typed);
  }
  if (p.Model().Unknown() != unknownBefore)
    throw std::runtime_error("the terminal model met sequences it does not know");
  if (p.Model().Bells() != 0) throw std::runtime_error("a key rang the bell");

  struct {
    const char* name;
    KeyFigures& f;
  } keys[] = {{"Down within the page", within}, {"Down scrolling one row", scroll}, {"PgDn", page},
              {"a typed character", typed}};
  for (auto& k : keys) {
    // A page changes most cells of fourteen rows: it is held to the least
    // repaint of them (moves and colours included), the other keys to the
    // changed cells themselves.
    const bool paged = &k.f == &page;
    if (paged) {
      std::swap(k.f.bytes.baseline, k.f.bytes.other);
      k.f.bytes.baselineName = "least repaint: moves, colours, cells";
      k.f.bytes.otherName = "changed cells' bytes + a cursor move";
    }
    k.f.time.name = std::string("key response: ") + k.name;
    k.f.time.unit = "ms";
    k.f.time.target = Target::MedianBelow;
    k.f.time.limit = 1;
    k.f.bytes.name = std::string("key terminal bytes: ") + k.name;
    k.f.bytes.unit = "bytes";
    if (!paged) {
      k.f.bytes.baselineName = "changed cells' bytes + a cursor move";
      k.f.bytes.otherName = "least repaint: moves, colours, cells";
    }
    k.f.bytes.target = Target::RatioAtMost;
    k.f.bytes.limit = paged ? 1.2 : 1.5;
    out.push_back(k.f.time);
    out.push_back(k.f.bytes);
  }
  p.Signal(SIGTERM);
  p.WaitExit(Ms(10000));
}

// F10 on fresh copies of a site: the key to the program's end.
void MeasureSave(const Options& o, const std::string& site, const char* tag, Samples& ms, Samples& mb,
                 std::size_t expectAdded) {
  {
    const std::size_t i = ms.values.size();
    const fs::path copy = CopySite(site, o.work, std::string(tag) + std::to_string(i));
    const SiteFacts f = LearnSite(copy);
    const std::size_t recordsBefore = fs::file_size(f.netdir) / 128;
    const std::string memoryFile = o.work + "/peak";
    PtyProgram p(Measured(o, memoryFile, {o.dizeruza}), ProgramEnv(copy), copy.string());
    if (!SettleOnList(p, Ms(300))) throw std::runtime_error("the list screen did not come");
    CheckListScreen(p.Model().Shot());
    SettleDisk();
    const auto sent = p.Send(KeyF10);
    Clock::time_point ended;
    if (!p.WaitExit(Ms(3600 * 1000), &ended)) throw std::runtime_error("the save did not end");
    if (!WIFEXITED(p.Status()) || WEXITSTATUS(p.Status()) != 0)
      throw std::runtime_error("the save ended with status " + std::to_string(p.Status()));
    const std::size_t added = fs::file_size(f.netdir) / 128 - recordsBefore;
    // Two registrations: the application and the gateway (new on a first save only).
    if (added < expectAdded || added > expectAdded + 2)
      throw std::runtime_error("the save added " + std::to_string(added) + " records to NETDIR.TAB, not " +
                               std::to_string(expectAdded));
    ms.Add(Millis(ended - sent));
    mb.Add(PeakMb(memoryFile));
    fs::remove_all(copy);
  }
}

// A whole file written durably as a replacement is: a new file beside it,
// synchronised, renamed over the old one.
void ReplaceWhole(const fs::path& p, const std::string& content) {
  const fs::path tmp = p.string() + ".new";
  WriteWhole(tmp, content);
  SyncFile(tmp);
  fs::rename(tmp, p);
}

// The baseline of the unchanged save: the files a save reads, read once, and
// those it rewrites, written once in place; durable: the whole files
// replaced through a new file each, synchronised and renamed, NETDIR.TAB
// (whose records the save edits in place) written in place and synchronised.
void MeasureRewrite(const Options& o, const std::string& site, Samples& ms, bool durable) {
  {
    const std::size_t i = ms.values.size();
    const fs::path copy = CopySite(site, o.work, "rewrite" + std::to_string(i));
    const SiteFacts f = LearnSite(copy);
    SettleDisk();
    const auto t0 = Clock::now();
    std::vector<std::string> contents;
    for (const std::string& r : f.saveReads) contents.push_back(ReadWhole(r));
    for (std::size_t k = 0; k < f.saveWrites.size(); ++k) {
      const bool inPlace = fs::path(f.saveWrites[k]) == fs::path(f.netdir);
      if (durable && !inPlace) {
        ReplaceWhole(f.saveWrites[k], contents[k]);
        continue;
      }
      WriteWhole(f.saveWrites[k], contents[k]);
      if (durable) SyncFile(f.saveWrites[k]);
    }
    ms.Add(Millis(Clock::now() - t0));
    fs::remove_all(copy);
  }
}

// The plain loop: MHSUSER.EXE run by itself with the lines the save runs.
void MeasureUtilityLoop(const Options& o, const std::string& site, Samples& ms, Samples& mb) {
  {
    const std::size_t i = ms.values.size();
    const fs::path copy = CopySite(site, o.work, "loop" + std::to_string(i));
    const SiteFacts f = LearnSite(copy);
    const std::string desc = WriteUtilityDescription((copy / "workstation.toml").string(), f.mhsRoot);
    const std::vector<std::string> env = BenchEnvironment({{"NWSIM_WORKSTATION", desc}});
    const std::size_t recordsBefore = fs::file_size(f.netdir) / 128;
    auto argvOf = [&](const std::string& line) {
      std::vector<std::string> argv = {f.mhsuser};
      for (std::string& a : SplitBlanks(line)) argv.push_back(std::move(a));
      return argv;
    };
    SettleDisk();
    const auto t0 = Clock::now();
    for (const std::string& line : f.x01Lines) CheckedRun(argvOf(line), env, copy.string());
    ms.Add(Millis(Clock::now() - t0));
    if (fs::file_size(f.netdir) / 128 - recordsBefore != f.x01Lines.size())
      throw std::runtime_error("the plain loop did not add a record per run");
    // Its memory: one more run, of a name the loop did not add.
    const std::string memoryFile = o.work + "/peak";
    CheckedRun(Measured(o, memoryFile, {f.mhsuser, "-X01", "-UZZZZZZZZ", "-ATQ", "-S" + f.adminValue, "-OTESSIMAL", "-V"}),
               env, copy.string());
    mb.Add(PeakMb(memoryFile));
    fs::remove_all(copy);
  }
}

// One MHSUSER -X01 of a new name, against copying NETDIR.TAB once; and,
// for what a run costs before it changes anything, one -X10 that finds
// the application registered as it is.
void MeasureOneUtilityRun(const Options& o, const std::string& site, Figure& time, Figure& mem, Figure& noop) {
  const fs::path copy = CopySite(site, o.work, "one");
  const SiteFacts f = LearnSite(copy);
  const std::string desc = WriteUtilityDescription((copy / "workstation.toml").string(), f.mhsRoot);
  const std::vector<std::string> env = BenchEnvironment({{"NWSIM_WORKSTATION", desc}});
  for (int i = 0; i < o.runs; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "NEWU%04d", i);
    const std::vector<std::string> run = {f.mhsuser, "-X01", std::string("-U") + name, "-ATQ",
                                          "-S" + f.adminValue, "-OTESSIMAL", "-V"};
    const std::vector<std::string> copyRun = {"/bin/cp", f.netdir, f.netdir + ".copy"};
    SettleDisk();
    const PlainRun r = CheckedRun(run, env, copy.string());
    time.value.Add(r.seconds * 1000);
    SettleDisk();
    const PlainRun c = CheckedRun(copyRun, env, copy.string());
    time.other.Add(c.seconds * 1000);
    noop.baseline.Add(c.seconds * 1000);
    SettleDisk();
    const PlainRun u = CheckedRun({f.mhsuser, "-X10", "-ATQ", "-S" + f.adminValue, "-EThe_Tessimal", "-C71", "-V"}, env,
                                  copy.string());
    noop.value.Add(u.seconds * 1000);
    // A copy made durable as the utility's new NETDIR.TAB is.
    SettleDisk();
    const PlainRun d = CheckedRun({"/bin/dd", "if=" + f.netdir, "of=" + f.netdir + ".copy", "bs=1M", "conv=fsync",
                                   "status=none"},
                                  env, copy.string());
    time.baseline.Add(d.seconds * 1000);
    // The memory of a run of the same kind: a name of its own.
    const std::string memoryFile = o.work + "/peak";
    std::vector<std::string> again = run;
    std::snprintf(name, sizeof name, "NEWM%04d", i);
    again[2] = std::string("-U") + name;
    CheckedRun(Measured(o, memoryFile, again), env, copy.string());
    mem.value.Add(PeakMb(memoryFile));
    CheckedRun(Measured(o, memoryFile, copyRun), env, copy.string());
    mem.baseline.Add(PeakMb(memoryFile));
  }
  fs::remove_all(copy);
}

Figure Make(std::string name, std::string unit, Target target, double limit, std::string baselineName = {}) {
  Figure f;
  f.name = std::move(name);
  f.unit = std::move(unit);
  f.target = target;
  f.limit = limit;
  f.baselineName = std::move(baselineName);
  return f;
}

const char* const Usage =
    "usage: tq_pty_bench --dizeruza PATH --baseline PATH --rss-exec PATH --mhsuser PATH --work DIR\n"
    "                    [--layout NAME] [--new-users N] [--few-new-users N] [--big-records N]\n"
    "                    [--runs N] [--key-runs N] [--save-runs N]\n"
    "                    [--only 'PART...']\n"
    "  parts: start keys unchanged new utility";

bool Wanted(const Options& o, const std::string& part) {
  return o.only.empty() || std::find(o.only.begin(), o.only.end(), part) != o.only.end();
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--dizeruza") o.dizeruza = next();
    else if (a == "--baseline") o.baseline = next();
    else if (a == "--rss-exec") o.rssExec = next();
    else if (a == "--only") o.only = SplitBlanks(next());
    else if (a == "--mhsuser") o.mhsuser = next();
    else if (a == "--layout") o.layout = next();
    else if (a == "--new-users") o.newUsers = std::stoul(next());
    else if (a == "--few-new-users") o.fewNewUsers = std::stoul(next());
    else if (a == "--big-records") o.bigRecords = std::stoul(next());
    else if (a == "--work") o.work = next();
    else if (a == "--runs") o.runs = std::stoi(next());
    else if (a == "--key-runs") o.keyRuns = std::stoi(next());
    else if (a == "--save-runs") o.saveRuns = std::stoi(next());
    else throw std::runtime_error("unknown option " + a);
  }
  if (o.dizeruza.empty() || o.baseline.empty() || o.rssExec.empty() || o.mhsuser.empty() || o.work.empty())
    throw std::runtime_error(Usage);
  o.dizeruza = fs::absolute(o.dizeruza).string();
  o.baseline = fs::absolute(o.baseline).string();
  o.rssExec = fs::absolute(o.rssExec).string();
  o.mhsuser = fs::absolute(o.mhsuser).string();
  o.work = fs::absolute(o.work).string();
  o.site = o.work + "/sites/site";
  o.newSite = o.work + "/sites/new";
  if (o.fewNewUsers > 0 && o.fewNewUsers < o.newUsers) o.fewNewSite = o.work + "/sites/fewnew";
  o.bigSite = o.work + "/sites/big";
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = Parse(argc, argv);
    fs::remove_all(o.work);
    fs::create_directories(o.work);
    MakeSite(o.site, SiteWithNewUsers(o.layout, 0), o.mhsuser);
    MakeSite(o.newSite, SiteWithNewUsers(o.layout, o.newUsers), o.mhsuser);
    if (!o.fewNewSite.empty()) MakeSite(o.fewNewSite, SiteWithNewUsers(o.layout, o.fewNewUsers), o.mhsuser);
    if (Wanted(o, "unchanged")) {
      const std::size_t records = fs::file_size(LearnSite(o.site).netdir) / 128;
      MakeSite(o.bigSite, SiteWithMoreNetdirRecords(o.layout, o.bigRecords > records ? o.bigRecords - records : 0),
               o.mhsuser);
    }
    std::vector<Figure> figures;

    // First screen and keys.
    if (Wanted(o, "start") || Wanted(o, "keys")) {
      const fs::path copy = CopySite(o.site, o.work, "start");
      const SiteFacts f = LearnSite(copy);
      Figure time = Make("start to the first complete screen", "ms", Target::RatioAtMost, 1.5,
                         "minimal curses program: read, split, join, sort");
      Figure mem = Make("peak memory to the first screen", "MB", Target::ValueBelow, 16, "the same baseline");
      std::vector<std::string> base = {o.baseline};
      base.insert(base.end(), f.listFiles.begin(), f.listFiles.end());
      base.insert(base.end(), f.otherFiles.begin(), f.otherFiles.end());
      const std::vector<std::string> env = ProgramEnv(copy);
      const ScreenShot ref = SettledScreen({o.dizeruza}, env, copy.string());
      CheckListScreen(ref);
      const ScreenShot baseRef = SettledScreen(base, env, copy.string());
      // Alternating, so that both see the same machine.
      for (int i = 0; i < o.runs && Wanted(o, "start"); ++i) {
        FirstScreenRun(o, {o.dizeruza}, env, copy.string(), ref, &time.value, nullptr);
        FirstScreenRun(o, base, env, copy.string(), baseRef, &time.baseline, nullptr);
      }
      for (int i = 0; i < std::max(1, o.runs / 2) && Wanted(o, "start"); ++i) {
        FirstScreenRun(o, {o.dizeruza}, env, copy.string(), ref, nullptr, &mem.value);
        FirstScreenRun(o, base, env, copy.string(), baseRef, nullptr, &mem.baseline);
      }
      if (Wanted(o, "start")) {
        figures.push_back(time);
        figures.push_back(mem);
      }
      if (Wanted(o, "keys")) MeasureKeys(o, copy, figures);
      fs::remove_all(copy);
    }

    // F10 with nothing changed.
    if (Wanted(o, "unchanged")) {
      Figure time = Make("F10 with nothing changed: key to the end", "ms", Target::RatioAtMost, 3,
                         "read the save's files, rewrite them once durably");
      Figure mem = Make("peak memory of the unchanged save (program and its MHSUSER runs)", "MB",
                        Target::ValueBelow, 16);
      // Alternating, so that both see the same machine.
      time.otherName = "the same in place, nothing synchronised";
      for (int i = 0; i < o.saveRuns; ++i) {
        MeasureSave(o, o.site, "unchanged", time.value, mem.value, 0);
        MeasureRewrite(o, o.site, time.baseline, true);
        MeasureRewrite(o, o.site, time.other, false);
      }
      figures.push_back(time);
      figures.push_back(mem);
      // The save's memory does not grow with NETDIR.TAB: four times the
      // records, at most 1 MB more.
      Figure big = Make("peak memory of the unchanged save, NETDIR.TAB of " + std::to_string(o.bigRecords) +
                            " records",
                        "MB", Target::ValueBelow, mem.value.Median() + 1, "the same with the site's NETDIR.TAB");
      Samples bigMs;
      for (int i = 0; i < std::max(1, o.saveRuns / 2); ++i) MeasureSave(o, o.bigSite, "big", bigMs, big.value, 0);
      big.baseline = mem.value;
      figures.push_back(big);
    }

    // F10 with every name new.
    for (const std::string* site : {&o.fewNewSite, &o.newSite}) {
      if (!Wanted(o, "new") || (site == &o.fewNewSite && o.fewNewSite.empty())) continue;
      const SiteFacts f = LearnSite(*site);
      const std::string runs = std::to_string(f.x01Lines.size()) + " utility runs";
      Figure time = Make("F10 with every name new (" + runs + ")", "ms", Target::RatioAtMost, 1.1,
                         "the same MHSUSER runs in a plain loop");
      Figure mem = Make("peak memory of the save with every name new (" + runs + ", program and its MHSUSER runs)",
                        "MB", Target::ValueBelow, 16, "one MHSUSER of the loop");
      for (int i = 0; i < o.saveRuns; ++i) {
        MeasureSave(o, *site, "new", time.value, mem.value, f.x01Lines.size());
        MeasureUtilityLoop(o, *site, time.baseline, mem.baseline);
      }
      figures.push_back(time);
      figures.push_back(mem);
    }

    // One utility run.
    if (Wanted(o, "utility")) {
      Figure time =
          Make("one MHSUSER -X01 on NETDIR.TAB", "ms", Target::RatioAtMost, 1.5, "dd conv=fsync of NETDIR.TAB");
      time.otherName = "cp of NETDIR.TAB";
      Figure mem = Make("peak memory of one MHSUSER -X01", "MB", Target::ValueBelow, 16, "cp of NETDIR.TAB");
      Figure noop = Make("one MHSUSER -X10 that changes nothing", "ms", Target::None, 0, "cp of NETDIR.TAB");
      MeasureOneUtilityRun(o, o.site, time, mem, noop);
      figures.push_back(time);
      figures.push_back(noop);
      figures.push_back(mem);
    }

    bool allMet = true;
    for (const Figure& f : figures) {
      PrintFigure(stdout, f);
      allMet = allMet && f.Met();
    }
    std::printf("%s\n", allMet ? "every target met" : "SOME TARGETS MISSED");
    fs::remove_all(o.work);
    return 0;  // a missed target is a finding, not a failure of the run
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tq_pty_bench: %s\n", e.what());
    return 1;
  }
}
