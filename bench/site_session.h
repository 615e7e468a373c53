// The program's own start-up and loading run in-process on a site, for the
// benchmarks of its parts and for what they need to know of a run: the
// argument lines a save would give MHSUSER.EXE, and where MHS is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/memory_console.h"
#include "dos/host_dos.h"

namespace tq::sim {
class WorkstationRun;
}

namespace tq::bench {

class SiteSession {
 public:
  // Adopts the site's workstation and runs the module start-ups, the
  // settings and the start-up checks. Throws std::runtime_error with the
  // screen's text when the program would have stopped.
  explicit SiteSession(const std::string& workstationFile);
  ~SiteSession();  // runs the exit chain
  SiteSession(const SiteSession&) = delete;
  SiteSession& operator=(const SiteSession&) = delete;

  // The loading: users, groups, the saved short names, the sort and the
  // access flags, as at the start of a run.
  void Load();
  // What a save would run for the loaded table: one -X01 line per new or
  // changed short name, in table order.
  std::vector<std::string> X01Lines() const;
  // MHS's directory, as the program names it (SERVER\VOLUME:DIR).
  std::string MhsRoot() const;

  HostDos& Dos();
  MemoryConsole& Console() { return console_; }

 private:
  // Runs step, turning an end of the program into an exception.
  template <class F>
  void Guard(const char* what, F step);

  std::unique_ptr<sim::WorkstationRun> run_;
  MemoryConsole console_;
};

// A description beside the site's that starts on the MHS directory's EXE
// directory (current drive and directory), as the save starts MHSUSER.EXE,
// with the same servers and logins: for runs of the utility by themselves.
// Returns its path.
std::string WriteUtilityDescription(const std::string& workstationFile, const std::string& mhsRoot);

}  // namespace tq::bench
