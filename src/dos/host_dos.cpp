// The host DOS layer's set-up: drives, the current drive and directories,
// the environment and the program path.
#include "dos/host_dos_internal.h"

#include <unistd.h>

namespace tq {

using namespace hostdos;

HostDos::~HostDos() {
  for (auto& h : handles_)
    if (h) ::close(h->fd);
}

void HostDos::MapLocalDrive(char letter, std::string hostDir) {
  // Keys are upper case, so 'c' and 'C' are one drive, and mapping it again replaces the
  // directory.
  localDrives_[AsciiUpper(letter)] = std::move(hostDir);
}

void HostDos::UnmapLocalDrive(char letter) { localDrives_.erase(AsciiUpper(letter)); }

void HostDos::SetCurrentDriveLetter(char letter) { currentDrive_ = AsciiUpper(letter); }

void HostDos::SetCurrentDirectoryOf(char letter, std::string_view dir) {
  std::string joined;
  // Rebuilt from its components, so "tq\data" is stored as "TQ\DATA"; without components the
  // result is "", the root.
  for (const auto& c : SplitDosDir(dir)) joined += (joined.empty() ? "" : "\\") + AsciiUpper(c);
  currentDirs_[AsciiUpper(letter)] = joined;
}

// The letter is used as given, so it must already be upper case to find what SetCurrentDirectoryOf
// stored. A drive without an entry gets an empty one, the root.
std::string& HostDos::CurrentDirRef(char letter) { return currentDirs_[letter]; }

void HostDos::SetEnvironment(std::vector<std::pair<std::string, std::string>> env) {
  env_ = std::move(env);
}

void hostdos::SetEnvEntry(Environment& env, std::string_view name, std::string_view value) {
  for (auto& [n, v] : env)
    if (AsciiEqualNoCase(n, name)) {
      // The entry keeps its place and spelling: setting PATH where "Path" exists changes only the
      // value.
      v = value;
      return;
    }
  env.emplace_back(std::string(name), std::string(value));
}

void HostDos::SetEnvVar(std::string_view name, std::string_view value) {
  SetEnvEntry(env_, name, value);
}

std::optional<std::string> HostDos::GetEnv(std::string_view name) {
  // An exact spelling wins over an earlier entry that differs only in case.
  for (const auto& [n, v] : env_)
    if (n == name) return v;
  for (const auto& [n, v] : env_)
    if (AsciiEqualNoCase(n, name)) return v;
  return std::nullopt;
}

bool HostDos::IsLocalDrive(char letter) const { return localDrives_.count(AsciiUpper(letter)) != 0; }

bool HostDos::DriveExists(char letter) {
  // The network is asked first, so a mapped letter exists even without a local directory.
  if (network_) {
    std::string s, v, d;
    if (network_->DriveMapping(letter, s, v, d)) return true;
  }
  return localDrives_.count(letter) != 0;
}

}  // namespace tq
