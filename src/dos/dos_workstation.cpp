/*
 * Captures the host process's working directory, executable and environment as a plain DOS machine
 * description, and loads such a description into a HostDos. The description is built first and
 * applied separately, so it can be changed in between.
 */
#include "dos/dos_workstation.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/ascii.h"
#include "dos/host_dos.h"

extern char** environ;

namespace tq {

namespace {

// A host path in DOS form on drive C: ("/work/tq" -> "WORK\TQ").
std::string DosFormOf(const std::string& hostPath) {
  std::string out;
  for (char c : hostPath) {
    if (c == '/') {
      // Leading and repeated slashes add nothing: "/a//b/" gives "A\B", and "/" gives "", the
      // root.
      if (!out.empty() && out.back() != '\\') out += '\\';
    } else {
      out += AsciiUpper(c);
    }
  }
  if (!out.empty() && out.front() == '\\') out.erase(0, 1);
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

}  // namespace

DosWorkstation PlainDosWorkstation() {
  DosWorkstation ws;
  DriveConfig c;
  c.letter = 'C';
  c.hostDir = "/";
  char buf[4096];
  if (getcwd(buf, sizeof buf)) c.currentDir = DosFormOf(buf);
  ws.drives['C'] = c;
  ws.currentDrive = 'C';
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) ws.program = "C:\\" + DosFormOf(exe.string());
  for (char** e = environ; e && *e; ++e) {
    std::string s = *e;
    std::size_t eq = s.find('=');
    // Only the first "=" splits, so "A=B=C" gives A the value "B=C"; entries without a name are
    // skipped.
    if (eq == std::string::npos || eq == 0) continue;
    ws.environment.emplace_back(s.substr(0, eq), s.substr(eq + 1));
  }
  return ws;
}

void ApplyWorkstation(const DosWorkstation& ws, HostDos& dos) {
  for (const auto& [letter, d] : ws.drives) {
    // A drive without a host directory stays unmapped but still gets its current directory.
    if (!d.hostDir.empty()) dos.MapLocalDrive(letter, d.hostDir);
    dos.SetCurrentDirectoryOf(letter, d.currentDir);
  }
  dos.SetCurrentDriveLetter(ws.currentDrive);
  dos.SetEnvironment(ws.environment);
  dos.SetProgramPath(ws.program);
}

}  // namespace tq
