// The workstation description with its network sections, read from a file
// as the program reads NWSIM_WORKSTATION. Its relative paths lead into a
// small tree made once: drives c and f, volumes fs1/sys (with PUBLIC, DATA
// and TESSIMAL) and fs2/sys, and the state directory with both servers'
// state files.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dos/host_dos.h"
#include "dos/workstation.h"
#include "fuzz_support.h"
#include "sim/network_setup.h"

namespace {

const char kFs1State[] = R"([users.SUPERVISOR]
id = "00000001"
[users.JOE]
id = "0A000002"
groups = ["EVERYONE"]
[groups.EVERYONE]
id = "02000001"
[trustees."SYS:DATA"]
JOE = "RF"
)";

const std::string& Tree() {
  static const std::string root = [] {
    const std::string& d = tq::fuzz::ScratchDir();
    for (const char* dir : {"c", "c/DOS", "f", "fs1", "fs1/sys", "fs1/sys/PUBLIC", "fs1/sys/DATA", "fs1/sys/TESSIMAL", "fs2",
                            "fs2/sys", "fs2/sys/MHS", "state"})
      ::mkdir((d + "/" + dir).c_str(), 0755);
    tq::fuzz::WriteScratch("state/FS1.toml", kFs1State);
    tq::fuzz::WriteScratch("state/FS2.toml", "[users.SUPERVISOR]\nid = \"00000001\"\n");
    return d;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  Tree();
  const std::string file =
      fuzz::WriteScratch("ws.toml", std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    sim::NetworkSetup network;
    Workstation ws = LoadWorkstation(file, {&network});
    HostDos dos;
    ApplyWorkstation(ws, dos);
    network.Connect(dos);
  } catch (const WorkstationError&) {
    // A fault in the description: refused with its message, as it should be.
  }
  return 0;
}
