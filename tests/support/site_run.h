// A whole program run on a simulated network with the product installed:
// the workstation is logged in on FS1 as SUPERVISOR, drive F: is FS1\SYS:
// with the current directory and the program in F:\TESSIMAL, the product
// directory FS1\SYS:TESSIMAL (BOOK.IDX and an empty address book), and MHS
// at FS1\SYS:MHS (version 1.51). FS1 also has a volume VOL1; FS2 (not
// attached) has SYS with an empty MHS directory. The MHS host is HOST1. TESSIMAL's password is
// KELVO on both servers and has every right on FS2\SYS:MHS. Child programs
// run on the same workstation, as they do under the program itself, and
// what they write shows on the console's screen.
//
//   SiteRun run;
//   run.Product("TQUSERS.TXT", "...");
//   run.Console().Extended(scan::F10);
//   EXPECT_EQ(run.Run(), 0);
//
// The layout (Tree()): ws.toml, state/, c/, fs1/sys, fs1/vol1, fs2/sys.
// Change it before Run(); the network is loaded by Run().
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/memory_console.h"
#include "dos/host_dos.h"
#include "sim/network_setup.h"
#include "sim/workstation_run.h"
#include "support/faulty_dos.h"
#include "support/temp_tree.h"

namespace tq {

namespace sim {
class SimServer;
}

class SiteRun {
 public:
  SiteRun();
  ~SiteRun();

  TempTree& Tree() { return tree_; }
  MemoryConsole& Console() { return console_; }

  // A file of the product directory FS1\SYS:TESSIMAL.
  void Product(std::string_view name, std::string_view content, mode_t mode = 0644);
  std::string ReadProduct(std::string_view name) const;
  bool ProductHas(std::string_view name) const;
  static constexpr const char* ProductDir = "fs1/sys/TESSIMAL";
  static constexpr const char* MhsDir = "fs1/sys/MHS";
  // An MHS tree at a layout directory: EXE\MHSVER.COM with the version
  // text after its stamp (none for an empty version), MAIL\GATES\TQ\PUBLIC,
  // MAIL\PUBLIC\NETDIR.TAB naming the host (administrator ADMIN) and
  // MAIL\PUBLIC\MHS.LCK. EXE\MHSUSER.EXE is a stand-in that does nothing
  // and returns 0, so a save goes through; a test that wants the simulated
  // utility copies it there.
  void MakeMhs(std::string_view dir, std::string_view version = "1.51",
               std::string_view host = "HOST1");

  // Appends to the description or a state file (before Run).
  void Describe(std::string_view toml) { Append("ws.toml", toml); }
  void State(std::string_view server, std::string_view toml);
  void Env(std::string_view name, std::string_view value);
  // Without the NetWare shell: plain DOS on the same drives.
  void WithoutShell() { shell_ = false; }
  // A call of the DOS layer that is to fail during the run (FaultyDos).
  void Fail(FaultyDos::Op op, std::string_view file, int nth, int error,
            FaultyDos::Repeat repeat = FaultyDos::Once);

  // Loads the network and runs the program to its end; the exit code.
  int Run(std::vector<std::string> args = {});

  // After Run: the network as the program left it.
  sim::SimServer& Server(std::string_view name);
  std::string LoggedIn(std::string_view server);
  HostDos& Dos() { return run_->Dos(); }
  std::string Row(int row) const;
  // The screen rows as text, without trailing blanks, one per line.
  std::string Screen() const;
  uint8_t Attr(int col, int row) const { return console_.Screen().At(col, row).attr; }

 private:
  void Append(std::string_view rel, std::string_view text);

  TempTree tree_;
  MemoryConsole console_;
  std::unique_ptr<sim::WorkstationRun> run_;
  std::unique_ptr<FaultyDos> faulty_;
  struct Fault {
    FaultyDos::Op op;
    std::string file;
    int nth, error;
    FaultyDos::Repeat repeat;
  };
  std::vector<Fault> faults_;
  std::vector<std::pair<std::string, std::string>> env_;
  bool shell_ = true;
};

}  // namespace tq
