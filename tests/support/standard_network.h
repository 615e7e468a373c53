// The workstation description of the standard test network (see
// tests/sim/network_fixture.h), without anything of a test framework, so
// that fuzz targets can use it too.
#pragma once

#include <string_view>

namespace tq {

inline constexpr std::string_view StandardDescription = R"([workstation]
current_drive = "F"
program = "F:\\PUBLIC\\DIZERUZA.EXE"

[drives.C]
path = "c"
current_dir = "\\DOS"

[drives.F]
server = "FS1"
volume = "SYS"
current_dir = "\\PUBLIC"

[network]
state_dir = "state"

[servers.FS1]
version = "3.11"
address = "00000010:000000000001:0451"
volumes = { SYS = "fs1/sys" }

[servers.FS2]
version = "2.15"
address = "00000030:000000000001:0451"
volumes = { SYS = "fs2/sys" }

[[connections]]
server = "FS1"
user = "SUPERVISOR"
)";

}  // namespace tq
