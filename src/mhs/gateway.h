// After a save: the product's gateway program and message file copied into
// MHS's gateway directory with their time stamps, the product directory
// recorded there in TQPATH.TXT, and every file of the product directory
// made shareable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/files.h"
#include "dos/whole_file.h"

namespace tq {

// TQPATH.TXT is written only when no installation is registered
// (registeredProductPath, as the start-up checks found it, empty) or this
// one (ProductPath) is.
void InstallGatewayFiles(std::string_view registeredProductPath);
// Copies every normal file that matches the pattern into the directory,
// each with the date and time of its source; the names of the copies.
std::vector<std::string> CopyFilesKeepTime(std::string_view pattern, std::string_view destDir);
// Copies count bytes from the open source file into the replacement, in
// blocks of at most 4096 bytes.
void CopyBlocks(BinaryFile& source, FileReplacement& dest, int32_t count);

}  // namespace tq
