// The DOS machine a program runs on, as plain values: its local drives and
// their host directories, the current drive and directories, the DOS
// environment and the program file's DOS path. Whoever sets up the machine
// (the simulated site reads it from a description file) fills it in.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tq {

class HostDos;

struct DriveConfig {
  char letter = 'C';
  std::string hostDir;     // absolute host directory; empty for a drive a network maps
  std::string currentDir;  // DOS form, upper case, without leading "\" ("" = root)
};

struct DosWorkstation {
  char currentDrive = 'C';
  std::map<char, DriveConfig> drives;
  std::string program;  // DOS path of the program file, upper case; may be empty
  std::vector<std::pair<std::string, std::string>> environment;
};

// Plain DOS: drive C: is the host's "/", current directory the host's
// working directory, the program path the host's executable (both upper
// case in DOS form), the environment the host's.
DosWorkstation PlainDosWorkstation();
// Sets up a DOS layer as described (local drives, current drive and
// directories, environment, program path).
void ApplyWorkstation(const DosWorkstation& ws, HostDos& dos);

}  // namespace tq
