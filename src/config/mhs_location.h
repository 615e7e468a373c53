// Finding the MHS directory (MHSPATH.TXT, the variable MV, the root of SYS,
// the product directory, or the supervisor's answer), securing write access
// to it, reading the MHS version from its version utility, and reading
// which product installation is registered with this MHS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/pstring.h"

namespace tq {

// Ten times the major number plus the first minor digit (1.51 gives 15); 0
// when the version utility cannot be opened.
extern uint16_t MhsVersion;
// "0.0" when the utility cannot be opened, "1.1" when it holds no usable
// version stamp, else the four characters of the stamp.
extern PString<4> MhsVersionText;

// Locates and secures MHS and sets MhsRootPath, MhsMailPath,
// GatewayPublicPath, MhsVersion and (for the start-up checks) ProductPath;
// ends the program on a fault.
void EstablishMhsLocation();
// The first line of the file (at most 255 characters); empty when it
// cannot be opened or read.
std::string ReadFirstLine(std::string_view fileName);
// The MHS directory from the first source that yields one.
std::string LocateMhs();
// Makes the path end in "MHS": FS1\SYS: and FS1\SYS:\ become FS1\SYS:MHS.
void EnsureMhsSuffix(std::string& path);
bool MhsDirectoryExists(std::string_view path);
// Asks until the supervisor types a path; a closed keyboard ends the run.
std::string PromptForMhsPath();
// Searches MhsRootPath\EXE\MHSVER.COM for its version stamp.
void DetectMhsVersion();

void ResetMhsLocation();

}  // namespace tq
