// A whole program run on a simulated site: the workstation logged in on
// FS1 as SUPERVISOR, the product in FS1\SYS:TESSIMAL (drive F:, the current
// directory), MHS at FS1\SYS:MHS; so the start-up checks pass and the run
// reaches the loading, the list and its keys. One input gives TQUSERS.TXT,
// GROUPS.DEF, MHSUSERS.TXT and a short script of keys, cut at the record
// separator byte (1Eh). The keys are read as the console delivers them (0
// and a scan code for an extended key); F10 and Shift-F10 are left out, since
// a save would run child programs and change the site for the next input.
// When the keys run out the keyboard is closed, which ends the run like a
// closed terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "console/console.h"
#include "core/platform.h"
#include "dos/host_dos.h"
#include "driver/entry.h"
#include "fuzz_support.h"
#include "sim/address_book_writer.h"
#include "sim/network_setup.h"
#include "sim/sim_network.h"
#include "sim/sim_server.h"
#include "sim/workstation_file.h"
#include "support/site_description.h"

namespace {

struct Site {
  std::string root, product, fs1State, fs2State;  // product: its path in the site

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
    tq::sim::WriteAddressBook(Path(product), {});
    // NETDIR.TAB: the host setup record naming the administrator and the
    // host, then the administrator's own record.
    std::string netdir(2 * 128, '\0');
    netdir[0] = 1;
    netdir.replace(46, 5, "ADMIN");
    netdir.replace(118, 5, "HOST1");
    netdir[128] = 2;
    netdir.replace(129, 5, "ADMIN");
    Write("fs1/sys/MHS/MAIL/PUBLIC/NETDIR.TAB", netdir);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  static const Site site;
  const auto parts = fuzz::SplitParts(data, size, 4);
  // The site as it was made: the servers' state, and the three lists of
  // this input (a missing part is a missing file).
  Site::Write("state/FS1.toml", site.fs1State);
  Site::Write("state/FS2.toml", site.fs2State);
  const char* const names[] = {"TQUSERS.TXT", "GROUPS.DEF", "MHSUSERS.TXT"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string file = site.product + "/" + names[i];
    if (i < parts.size())
      Site::Write(file, parts[i]);
    else
      ::unlink(site.Path(file).c_str());
  }
  fuzz::PlatformRun<HostDos> run;
  if (parts.size() == 4) {
    const std::string& keys = parts[3];
    std::string script;
    for (std::size_t i = 0; i < keys.size() && script.size() < 64; ++i) {
      if (keys[i] == 0 && i + 1 < keys.size() && (keys[i + 1] == scan::F10 || keys[i + 1] == scan::ShiftF10)) {
        ++i;
        continue;
      }
      script += keys[i];
    }
    run.console.Keys(script);
  }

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
  RunProgram(p);
  return 0;
}
