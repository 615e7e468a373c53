// The workstation description of the simulated site that the whole-program
// tests and the whole-run fuzz target share: FS1 (3.11, volumes SYS and
// VOL1) with drive F: on SYS and the product directory F:\TESSIMAL as the
// current directory, logged in as SUPERVISOR; FS2 (3.11) attached later.
#pragma once

#include <string_view>

namespace tq {

inline constexpr std::string_view SiteDescription = R"([workstation]
current_drive = "F"
program = 'F:\TESSIMAL\DIZERUZA.EXE'

[drives.C]
path = "c"

[drives.F]
server = "FS1"
volume = "SYS"
current_dir = 'TESSIMAL'

[network]
state_dir = "state"

[servers.FS1]
version = "3.11"
address = "00000010:000000000001:0451"
volumes = { SYS = "fs1/sys", VOL1 = "fs1/vol1" }

[servers.FS2]
version = "3.11"
address = "00000020:000000000001:0451"
volumes = { SYS = "fs2/sys" }

[[connections]]
server = "FS1"
user = "SUPERVISOR"
)";

}  // namespace tq
