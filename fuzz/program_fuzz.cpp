// A whole program run on a simulated site: the workstation logged in on
// FS1 as SUPERVISOR, the product in FS1\SYS:TESSIMAL (drive F:, the current
// directory), MHS at FS1\SYS:MHS; so the start-up checks pass and the run
// reaches the loading, the list and its keys. One input gives TQUSERS.TXT,
// GROUPS.DEF, MHSUSERS.TXT, a short script of keys and TQNETDIR.TAB, cut at
// the record separator byte (1Eh). The keys are read as the console
// delivers them (0 and a scan code for an extended key); when they run out
// the keyboard is closed, which ends the run like a closed terminal.
//
// F10 and Shift-F10 save. MHSUSER.EXE is played in-process by the DOS
// layer: a -X01 run for a short name that begins with "#" fails with
// return code 3 (MHS's lock held), every other run succeeds. After a
// completed save, every entry's short name was either registered in this
// run or saved already when it started; and a second run on the files the
// save left loads every entry (a user by object ID, a group or a user
// without one by its names, where that tells it apart) with the short name
// and access it had at the save, counted as saved.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "console/console.h"
#include "core/escape.h"
#include "core/platform.h"
#include "dos/host_dos.h"
#include "driver/entry.h"
#include "driver/tables.h"
#include "fuzz_support.h"
#include "sim/address_book_writer.h"
#include "sim/product_files.h"
#include "sim/network_setup.h"
#include "sim/sim_network.h"
#include "sim/sim_server.h"
#include "sim/workstation_file.h"
#include "support/site_description.h"

namespace {

struct Site {
  std::string root, product, fs1State, fs2State, netdir;  // product: its path in the site

  // Files by their path in the site.
  std::string Path(const std::string& rel) const { return root + "/" + rel; }
  static std::string Read(const std::string& rel) { return tq::fuzz::ReadScratch("site/" + rel); }
  static void Write(const std::string& rel, std::string_view bytes) { tq::fuzz::WriteScratch("site/" + rel, bytes); }

  Site() {
    root = tq::fuzz::ScratchDir() + "/site";
    for (const char* dir : {"", "/c", "/state", "/fs1", "/fs1/sys", "/fs1/sys/PUBLIC", "/fs1/sys/TESSIMAL",
                            "/fs1/vol1", "/fs2", "/fs2/sys", "/fs2/sys/MHS", "/fs1/sys/MHS", "/fs1/sys/MHS/EXE",
                            "/fs1/sys/MHS/MAIL", "/fs1/sys/MHS/MAIL/PUBLIC", "/fs1/sys/MHS/MAIL/GATES",
                            "/fs1/sys/MHS/MAIL/GATES/TQ", "/fs1/sys/MHS/MAIL/GATES/TQ/PUBLIC"})
      ::mkdir((root + dir).c_str(), 0755);
    product = "fs1/sys/TESSIMAL";
    Write("ws.toml", tq::SiteDescription);
    Write("state/FS1.toml",
          "[users.SUPERVISOR]\nid = \"00000001\"\n[users.TESSIMAL]\nid = \"1A000001\"\n");
    Write("state/FS2.toml",
          "[users.SUPERVISOR]\nid = \"00000001\"\n[users.TESSIMAL]\nid = \"2A000001\"\n"
          "[trustees.\"SYS:MHS\"]\nTESSIMAL = \"RWOCEAFMS\"\n");
    Write(product + "/BOOK.IDX", "");
    // What a save copies into MHS's gateway directory.
    Write(product + "/VEVODO.EXE", "VEVODO");
    Write(product + "/TR.TQS", tq::sim::MessageCatalogueBytes({}));
    tq::sim::WriteAddressBook(Path(product), {});
    // NETDIR.TAB: the host setup record naming the administrator and the
    // host, then the administrator's own record.
    netdir.assign(2 * 128, '\0');
    netdir[0] = 1;
    netdir.replace(46, 5, "ADMIN");
    netdir.replace(118, 5, "HOST1");
    netdir[128] = 2;
    netdir.replace(129, 5, "ADMIN");
    Write("fs1/sys/MHS/MAIL/PUBLIC/NETDIR.TAB", netdir);
    Write("fs1/sys/MHS/MAIL/PUBLIC/MHS.LCK", std::string(1, '\0'));  // the byte a save locks
    Write("fs1/sys/MHS/EXE/MHSVER.COM", "\xB4\x09\xCD\x21 MHS version utility\r\nMHS-Version: 1.51\r\n\x1A");
    // The product account's password, kept as its hash in the state files.
    {
      tq::sim::NetworkSetup setup;
      tq::LoadWorkstation(Path("ws.toml"), {&setup});
      for (const char* server : {"FS1", "FS2"})
        if (!setup.Network()->FindServer(server)->SetPassword("TESSIMAL", "KELVO"))
          tq::fuzz::Finding("the site's password cannot be set");
    }
    fs1State = Read("state/FS1.toml");
    fs2State = Read("state/FS2.toml");
  }
};

// MHSUSER.EXE played by the DOS layer itself: a child per run would make
// a save of many entries far too slow for fuzzing.
class UtilityDos : public tq::HostDos {
 public:
  std::set<std::string> registered;  // the short names -X01 runs added
  int Exec(std::string_view, std::string_view tail, uint16_t& returnCode) override {
    returnCode = 0;
    constexpr std::string_view Add = "-X01 -U";
    if (tail.substr(0, Add.size()) != Add) return 0;
    const std::size_t end = tail.find(" -ATQ -S", Add.size());
    if (end == std::string_view::npos) tq::fuzz::Finding("an -X01 line without its switches");
    const std::string name(tail.substr(Add.size(), end - Add.size()));
    if (!name.empty() && name[0] == '#')
      returnCode = 3;
    else
      registered.insert(name);
    return 0;
  }
};

// Who an entry is, across runs: a user by object ID, anything else by its
// names.
std::string Who(const tq::UserEntry& e) {
  if (tq::IsUser(e)) return "u" + std::string(e.ObjectId.begin(), e.ObjectId.end());
  return "n" + e.FirstName.str() + '\0' + e.LastName.str();
}

struct Seen {
  std::string shortName;
  std::optional<std::string> saved;
  int access = 0;
};

// The table by who, leaving out those who are not told apart.
std::map<std::string, Seen> TableByWho() {
  std::map<std::string, Seen> seen;
  std::set<std::string> twice;
  for (int i = 1; i <= tq::EntryCount; ++i) {
    const tq::UserEntry& e = tq::Entries[static_cast<std::size_t>(i)];
    Seen s{std::string(tq::ShortNameText(e)), std::nullopt, e.MhsAccess};
    if (e.SavedShortName) s.saved = e.SavedShortName->str();
    if (!seen.emplace(Who(e), s).second) twice.insert(Who(e));
  }
  for (const std::string& w : twice) seen.erase(w);
  return seen;
}

// Reports a finding about the entry with that short name.
[[noreturn]] void EntryFinding(const Seen& s, const char* what) {
  __builtin_printf("short name \"%s\"\n", tq::EscapeControlChars(s.shortName).c_str());
  tq::fuzz::Finding(what);
}

// One run of the program on the site with the script of keys; before acts
// when the program first waits for a key (the table loaded). The exit code,
// and the short names the utility registered.
int RunOnSite(const Site& site, const std::string& script, const tq::MemoryConsole::Action& before,
              std::set<std::string>& registered) {
  using namespace tq;
  fuzz::PlatformRun<UtilityDos> run;
  run.console.Then(before);
  run.console.Keys(script);
  sim::NetworkSetup setup;
  Workstation ws;
  try {
    ws = LoadWorkstation(site.Path("ws.toml"), {&setup});
  } catch (const WorkstationError& e) {
    __builtin_printf("%s\n", e.what());
    fuzz::Finding("the site does not load");
  }
  ApplyWorkstation(ws, run.dos);
  setup.Connect(run.dos);
  Platform p = Sys();
  p.shell = setup.Shell();
  // Every end of the program (a fatal or run-time error, the closed
  // keyboard) comes back as an exit code.
  const int code = RunProgram(p);
  registered = run.dos.registered;
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  static const Site site;
  const auto parts = fuzz::SplitParts(data, size, 5);
  // The site as it was made: the servers' state, MHS's directory, nothing
  // a save leaves, and the files of this input (a missing part is a
  // missing file).
  Site::Write("state/FS1.toml", site.fs1State);
  Site::Write("state/FS2.toml", site.fs2State);
  Site::Write("fs1/sys/MHS/MAIL/PUBLIC/NETDIR.TAB", site.netdir);
  namespace fs = std::filesystem;
  for (const char* dir : {"fs1/sys/TESSIMAL", "fs1/sys/MHS/MAIL/GATES/TQ/PUBLIC"})
    for (const auto& f : fs::directory_iterator(site.Path(dir))) {
      const std::string name = f.path().filename().string();
      if (name != "BOOK.IDX" && name != "VEVODO.EXE" && name != "TR.TQS" && name.rfind("TQBOOK.", 0) != 0)
        fs::remove_all(f.path());
    }
  const char* const names[] = {"TQUSERS.TXT", "GROUPS.DEF", "MHSUSERS.TXT", nullptr, "TQNETDIR.TAB"};
  for (std::size_t i = 0; i < 5; ++i)
    if (names[i] && i < parts.size()) Site::Write(site.product + "/" + names[i], parts[i]);
  std::string script;
  if (parts.size() >= 4) script = parts[3].substr(0, 64);

  // The first run, and what its table held when loaded.
  std::map<std::string, Seen> loaded;
  std::set<std::string> registered;
  if (RunOnSite(site, script, [&](MemoryConsole&) { loaded = TableByWho(); }, registered) != 0) return 0;

  // A completed save: the table as it saved it (the program ended there).
  const std::map<std::string, Seen> saved = TableByWho();
  for (const auto& [who, s] : saved) {
    if (registered.count(s.shortName)) continue;
    auto l = loaded.find(who);
    if (l == loaded.end() || l->second.saved != s.shortName)
      EntryFinding(s, "an entry was saved with a short name MHS did not take");
  }
  // The next run loads what the save wrote.
  std::map<std::string, Seen> reloaded;
  bool listed = false;
  RunOnSite(
      site, "",
      [&](MemoryConsole&) {
        listed = true;
        reloaded = TableByWho();
      },
      registered);
  if (!listed) fuzz::Finding("the run after a save does not reach the list");
  for (const auto& [who, s] : saved) {
    auto r = reloaded.find(who);
    if (r == reloaded.end()) EntryFinding(s, "an entry of the save is not told apart at the next load");
    if (r->second.shortName != s.shortName) EntryFinding(s, "a short name changed from a save to the next load");
    if (r->second.saved != s.shortName) EntryFinding(s, "a saved short name does not count as saved");
    if (r->second.access != s.access) EntryFinding(s, "an MHS access changed from a save to the next load");
  }
  return 0;
}
