// The checks after an interrupted save, shared by the fault and kill sweeps.
#include "support/save_sweep.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/platform.h"
#include "dos/host_dos.h"
#include "sim/workstation_file.h"
#include "driver/entry.h"
#include "sim/demo_site.h"
#include "sim/network_setup.h"
#include "support/faulty_dos.h"

namespace tq {

namespace fs = std::filesystem;

// The header's extern declarations give these two external linkage; const pointers at namespace
// scope would otherwise be local to this file.
const char* const NetdirPath = "fs1/sys/MHS/MAIL/PUBLIC/NETDIR.TAB";
const char* const LockPath = "fs1/sys/MHS/MAIL/PUBLIC/MHS.LCK";

namespace {

constexpr const char* WholeFiles[] = {
    "fs1/sys/TESSIMAL/MHSUSERS.TXT",
    "fs1/sys/TESSIMAL/TQNETDIR.TAB",
    "fs1/sys/MHS/MAIL/GATES/TQ/PUBLIC/TQPATH.TXT",
    "fs1/sys/MHS/MAIL/GATES/TQ/PUBLIC/VEVODO.EXE",
    "fs1/sys/MHS/MAIL/GATES/TQ/PUBLIC/TR.TQS",
};

// Keeps a missing file (nullopt) apart from an empty one (an empty string), so that the checks can
// tell a lost file from a truncated one. A file that cannot be opened counts as missing.
std::optional<std::string> ReadIfThere(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Describe(const std::optional<std::string>& f) {
  return f ? std::to_string(f->size()) + " bytes" : std::string("missing");
}

}  // namespace

void MakeSweepSite(const std::string& dir, const std::string& mhsuser) {
  std::optional<sim::DemoSite> site = sim::DemoLayout("standard");
  if (!site) throw std::runtime_error("no standard layout");
  int renamed = 0;
  for (sim::DemoUser& u : site->users) {
    if (u.first == "David" && u.last == "Miller") u.last = "Millar", ++renamed;
    if (u.first == "Jane" && u.last == "Smith") u.last = "Smithe", ++renamed;
  }
  // Both clashes must have been found and taken away; otherwise the first F10 on the site would be
  // refused instead of saving.
  if (renamed != 2) throw std::runtime_error("the standard layout has changed");
  sim::MakeDemoSite(dir, *site, mhsuser);
}

void CopySite(const std::string& from, const std::string& to) {
  if (fs::exists(to)) throw std::runtime_error(to + " exists");
  fs::create_directories(to);
  // The iterator gives a directory before its contents, so the target directory exists by the time
  // its files are copied.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(from)) {
    const fs::path target = fs::path(to) / fs::relative(e.path(), from);
    if (e.is_directory()) {
      fs::create_directory(target);
    } else {
      fs::copy_file(e.path(), target);
      fs::permissions(target, fs::status(e.path()).permissions());
      // The gateway copies keep their sources' time stamps: so must the copy.
      fs::last_write_time(target, fs::last_write_time(e.path()));
    }
  }
}

// Every SiteFiles made here has the same keys, with nullopt for a missing file, which is why the
// checks can look paths up with at() without throwing.
SiteFiles SiteFiles::Of(const std::string& site) {
  SiteFiles s;
  for (const char* f : WholeFiles) s.files[f] = ReadIfThere(fs::path(site) / f);
  s.files[NetdirPath] = ReadIfThere(fs::path(site) / NetdirPath);
  return s;
}

// As a set it drops order and duplicates, and an incomplete record at the end is left out: 300
// bytes give the records at 0 and 128, and the last 44 bytes are ignored.
std::set<std::string> NetdirRecords(const std::optional<std::string>& netdir) {
  std::set<std::string> r;
  if (!netdir) return r;
  for (std::size_t at = 0; at + 128 <= netdir->size(); at += 128) r.insert(netdir->substr(at, 128));
  return r;
}

std::vector<std::string> CheckOldOrNew(const SiteFiles& before, const SiteFiles& after, const SiteFiles& now,
                                       const std::set<std::string>& records) {
  std::vector<std::string> problems;
  for (const auto& [path, content] : now.files) {
    const std::optional<std::string>& old = before.files.at(path);
    const std::optional<std::string>& neu = after.files.at(path);
    // Compares the optionals, so a file missing now passes only if it was missing before or after
    // the clean save.
    if (content == old || content == neu) continue;
    if (path != NetdirPath) {
      problems.push_back(path + " is neither old (" + Describe(old) + ") nor new (" + Describe(neu) + "): " +
                         Describe(content));
      continue;
    }
    // NETDIR.TAB: the utility replaces it whole, the program edits it a
    // record at a time; every record must be one that stood there.
    if (!content) {
      problems.push_back(path + " is missing");
      continue;
    }
    if (content->size() % 128 != 0) {
      problems.push_back(path + " is not whole records: " + Describe(content));
      continue;
    }
    std::set<std::string> known = NetdirRecords(old);
    known.merge(NetdirRecords(neu));
    known.insert(records.begin(), records.end());
    for (std::size_t at = 0; at < content->size(); at += 128) {
      if (!known.contains(content->substr(at, 128))) {
        // The name shown starts at byte 1 of the record and ends at the first zero, after 8
        // characters at most. For JSMITH in the record at 128 the zero is at 135, which gives 135
        // - 128 - 1 = 6. With no zero, npos makes the difference huge and the 8 holds. Only the
        // first unknown record is reported.
        problems.push_back(path + ": record " + std::to_string(at / 128) + " (" +
                           content->substr(at + 1, std::min<std::size_t>(8, content->find('\0', at + 1) - at - 1)) +
                           ") is none that ever stood there");
        break;
      }
    }
  }
  return problems;
}

// Stricter than CheckOldOrNew: NETDIR.TAB too must agree byte for byte, the order of its records
// included.
std::vector<std::string> CheckSame(const SiteFiles& want, const SiteFiles& now) {
  std::vector<std::string> problems;
  for (const auto& [path, content] : now.files) {
    const std::optional<std::string>& w = want.files.at(path);
    if (content != w) problems.push_back(path + " differs from a clean save's: " + Describe(content) + ", not " + Describe(w));
  }
  return problems;
}

SaveReference MakeSaveReference(const std::string& scratch, const std::string& mhsuser) {
  SaveReference r;
  r.site = scratch + "/template";
  MakeSweepSite(r.site, mhsuser);
  r.before = SiteFiles::Of(r.site);
  const std::string copy = scratch + "/reference";
  CopySite(r.site, copy);
  MemoryConsole console;
  std::unique_ptr<FaultyDos> faulty;
  bool counting = false;
  // Only queued here: faulty is still null and gets made by the wrap function below, before the
  // program reaches this step. Restarting the count at F10 makes call 1 the first DOS call of the
  // save.
  SaveKeys(console, [&] {
    faulty->RestartCount();
    counting = true;
  });
  const int code = RunOnSite(copy, console, [&](Dos& host) -> Dos& {
    faulty = std::make_unique<FaultyDos>(host);
    // NETDIR.TAB as the utility's runs leave it for the edits: taken at
    // the first call after each run, so the last one stands.
    bool ran = false;
    // ran is copied into the observer because the lambda it is local to has returned by the time
    // calls arrive; r and copy outlive the run and are taken by reference.
    faulty->OnCall([&, ran](std::string_view what, std::string_view) mutable {
      if (what == "Exec") {
        ran = true;
      } else if (ran) {
        // The observer runs before its call goes through, so at the Exec itself the file is still
        // the old one. The next call of another kind sees what the run left, before changing
        // anything itself.
        r.records = NetdirRecords(SiteFiles::Of(copy).files[NetdirPath]);
        ran = false;
      }
    });
    return *faulty;
  });
  if (code != 0 || !counting || r.records.empty())
    throw std::runtime_error("the reference save failed (exit code " + std::to_string(code) + "):\n" + console.Dump());
  // The wrapped HostDos ended with RunOnSite, so from here on the wrapper may only be asked for
  // its own records, such as this count.
  r.calls = faulty->CountedCalls();
  r.after = SiteFiles::Of(copy);
  return r;
}

std::vector<std::string> StrayFiles(const std::string& site) {
  std::vector<std::string> stray;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(site)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string rel = fs::relative(e.path(), site).string();
    const bool replacement = name.ends_with(".$$$") || name.ends_with(".$$~");
    // Under state/ any file not ending in .TOML counts as left over. The name was put in upper
    // case for these tests, but rel keeps its case.
    const bool stateTemp = rel.starts_with("state/") && !name.ends_with(".TOML");
    if (replacement || stateTemp) stray.push_back(rel);
  }
  std::sort(stray.begin(), stray.end());
  return stray;
}

bool LockFree(const std::string& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  // Does not wait: a conflicting lock makes it fail at once. Open file description locks conflict
  // between descriptors even within one process, so a lock still held by a program run in-process
  // is seen. They need l_pid to be zero, which the braces above ensure. The close below gives the
  // lock back.
  const bool free = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  ::close(fd);
  return free;
}

bool ShowsEndMessage(const std::string& screen) {
  return screen.find("***** ") != std::string::npos || screen.find(" at 0000:0000") != std::string::npos ||
         screen.find(">> Tessimal string #") != std::string::npos;
}

// The layer wrap returns is used by address, so it must live until the program has ended.
int RunOnSite(const std::string& site, MemoryConsole& console, const std::function<Dos&(Dos& host)>& wrap,
              const std::function<void()>& atEnd) {
  sim::NetworkSetup setup;
  Workstation ws = LoadWorkstation(site + "/workstation.toml", {&setup});
  HostDos dos;
  ApplyWorkstation(ws, dos);
  setup.Connect(dos);
  Platform p;
  p.console = &console;
  p.dos = wrap ? &wrap(dos) : &dos;
  p.shell = setup.Shell();
  const int code = RunProgram(p);
  // Puts an empty Platform in place, since p points to objects that end with this function.
  SetPlatform(Platform{});
  if (atEnd) atEnd();
  return code;
}

namespace {

// The reaction to what F10 brought; a copy of itself follows each key it
// types. Bounded, so that a program that keeps asking ends (the console
// then closes the keyboard).
struct SaveReaction {
  std::function<void()> beforeSave;
  std::vector<std::string>* screens;
  // Counted per copy, each one higher than the last: the first eight reactions may type keys,
  // while the ninth only records its screen and queues nothing.
  int reacts = 0;

  void F10(MemoryConsole& con) const {
    // Queued ahead of the key, so that it runs before F10 is delivered. It holds a copy of the
    // function because this reaction object may be gone by then.
    if (beforeSave) con.Then([f = beforeSave](MemoryConsole&) { f(); });
    con.Extended(scan::F10);
  }

  void operator()(MemoryConsole& con) {
    const std::string screen = con.Dump();
    if (screens) screens->push_back(screen);
    SaveReaction next = *this;
    if (++next.reacts > 8) return;
    if (screen.find(BookRefusal) != std::string::npos) {
      con.Keys("1");
      F10(con);
      // Queued after the keys, so the next reaction judges the screen they lead to.
      con.Then(next);
    } else if (screen.find(DuplicateRefusal) != std::string::npos) {
      con.Keys("2");
      F10(con);
      con.Then(next);
    } else if (screen.find(NotSaved) != std::string::npos) {
      // A registration MHS did not take: back to the list, and F10 again.
      con.Key('\r');
      // Sent directly instead of through F10(), so beforeSave does not run again and a call count
      // it started goes on.
      con.Extended(scan::F10);
      con.Then(next);
    } else if (screen.find(PressAnyKey) != std::string::npos) {
      con.Key('\r').Then(next);
    }
  }
};

}  // namespace

// Returns at once with the keys and the first reaction queued. Whatever beforeSave and screens
// refer to must last until the program has run.
void SaveKeys(MemoryConsole& console, std::function<void()> beforeSave, std::vector<std::string>* screens) {
  SaveReaction react{std::move(beforeSave), screens};
  react.F10(console);
  console.Then(react);
}

}  // namespace tq
