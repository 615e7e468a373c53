// The workstation description with its network sections, read from a file
// as the program reads NWSIM_WORKSTATION. Its relative paths lead into the
// small site of fuzz_support.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/host_dos.h"
#include "fuzz_support.h"
#include "sim/network_setup.h"
#include "sim/workstation_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  fuzz::SmallSite();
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
