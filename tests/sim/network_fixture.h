// A simulated network for tests, built from a workstation description in a
// temporary tree exactly as the program would read it, with the platform
// (an in-memory console, the DOS layer, the shell) installed as Sys(). Child
// programs run on the same workstation and write on the console.
//
//   NetworkFixture net;                 // the standard network below
//   net.SetPassword("FS2", "TESSIMAL", "KELVO");
//   ... product code runs against Sys() ...
//
// Standard network: the workstation's drive F: is mapped to FS1\SYS: with
// current directory \PUBLIC (F: is the current drive, the program is
// F:\PUBLIC\DIZERUZA.EXE), drive C: is local with current directory \DOS.
//   FS1  NetWare 3.11, address 00000010:000000000001:0451, volume SYS with
//        PUBLIC, DATA; attached and logged in as SUPERVISOR. Users SUPERVISOR,
//        JOE (only R F on SYS:DATA), TESSIMAL; group EVERYONE (JOE is in it).
//   FS2  NetWare 2.15, address 00000030:000000000001:0451, volume SYS with
//        MHS; not attached. Users SUPERVISOR, ADMIN (no rights), TESSIMAL (all
//        rights but parental on SYS:MHS).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "console/child_output.h"
#include "console/memory_console.h"
#include "core/platform.h"
#include "core/program.h"
#include "dos/host_dos.h"
#include "sim/network_setup.h"
#include "sim/workstation_file.h"
#include "sim/workstation_run.h"
#include "support/standard_network.h"
#include "support/temp_tree.h"

namespace tq {

inline constexpr std::string_view StandardFs1State = R"([users.SUPERVISOR]
id = "00000001"

[users.JOE]
id = "0A000002"
groups = ["EVERYONE"]

[users.TESSIMAL]
id = "0A000003"

[groups.EVERYONE]
id = "02000001"

[trustees."SYS:DATA"]
JOE = "RF"
)";

inline constexpr std::string_view StandardFs2State = R"([users.SUPERVISOR]
id = "00000001"

[users.ADMIN]
id = "0A000010"

[users.TESSIMAL]
id = "0A000011"

[trustees."SYS:MHS"]
TESSIMAL = "RWOCEFM"
)";

class NetworkFixture {
 public:
  // Lays out the standard tree; Load() reads the description unless the
  // test wants to change the files first (load = false).
  explicit NetworkFixture(bool load = true) {
    tree_.MakeDir("c/DOS");
    tree_.MakeDir("fs1/sys/PUBLIC");
    tree_.MakeDir("fs1/sys/DATA");
    tree_.MakeDir("fs2/sys/MHS");
    tree_.Write("state/FS1.toml", StandardFs1State);
    tree_.Write("state/FS2.toml", StandardFs2State);
    tree_.Write("ws.toml", StandardDescription);
    if (load) Load();
  }
  ~NetworkFixture() { SetPlatform(Platform{}); }

  TempTree& Tree() { return tree_; }
  // Reads ws.toml (throws WorkstationError) and installs the platform.
  // The workstation is set up as a program's main() sets it up (child
  // programs run on it; their output shows on the console).
  void Load() {
    run_ = sim::AdoptWorkstation(tree_.Path("ws.toml"), "");
    run_->Dos().SetChildOutput([this](std::string_view bytes) { ShowChildOutput(console_, bytes); });
    Install(true);
  }
  // Sys() with or without the shell (plain DOS on the same machine).
  void Install(bool withShell) {
    Platform p;
    p.console = &console_;
    p.dos = &run_->Dos();
    p.shell = withShell ? run_->Shell() : nullptr;
    SetPlatform(p);
  }

  // Adds a server to the description (and its tree and state file, with the
  // users SUPERVISOR and TESSIMAL); attachedAs: the user logged in at start,
  // "-" for attached but not logged in, empty for not attached. Load() again
  // afterwards.
  void AddServer(std::string_view name, std::string_view address, std::string_view version = "3.11",
                 std::string_view attachedAs = "") {
    std::string n(name);
    tree_.MakeDir(n + "/sys");
    tree_.Write("state/" + n + ".toml",
                "[users.SUPERVISOR]\nid = \"00000001\"\n[users.TESSIMAL]\nid = \"0A000003\"\n");
    std::string ws = tree_.Read("ws.toml");
    ws += "\n[servers." + n + "]\nversion = \"" + std::string(version) + "\"\naddress = \"" +
          std::string(address) + "\"\nvolumes = { SYS = \"" + n + "/sys\" }\n";
    if (!attachedAs.empty()) {
      ws += "\n[[connections]]\nserver = \"" + n + "\"\n";
      if (attachedAs != "-") ws += "user = \"" + std::string(attachedAs) + "\"\n";
    }
    tree_.Write("ws.toml", ws);
  }
  // Appends text to a file of the tree.
  void Append(std::string_view rel, std::string_view text) {
    tree_.Write(rel, tree_.Read(rel) + std::string(text));
  }

  HostDos& Dos() { return run_->Dos(); }
  sim::SimShell& Shell() { return *run_->Shell(); }
  sim::SimServer& Server(std::string_view name) { return *run_->Network().Network()->FindServer(name); }
  sim::WorkstationRun& Run() { return *run_; }
  MemoryConsole& Console() { return console_; }
  void SetPassword(std::string_view server, std::string_view user, std::string_view password) {
    ASSERT_TRUE(Server(server).SetPassword(user, password));
  }
  // The user logged in on the workstation's connection to the server; empty
  // when not attached or not logged in.
  std::string LoggedIn(std::string_view server) {
    uint8_t id = Shell().SlotOf(server);
    if (id == 0) return "";
    sim::ServerConnection* c = Shell().ConnectionOf(id);
    const sim::BinderyObject* o = Server(server).State().Get().Find(c->loggedIn);
    return o ? o->name : "";
  }

 private:
  TempTree tree_;
  MemoryConsole console_;
  std::unique_ptr<sim::WorkstationRun> run_;
};

}  // namespace tq
