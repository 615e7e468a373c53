// A session file, as a child program adopts it from its parent: the text
// (with @WORKSTATION@ standing for the absolute path of the standard test
// network's description, on the small site) read, written and read again;
// then adopted on that site and written back at the child's end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "sim/session.h"
#include "sim/sim_error.h"
#include "sim/workstation_file.h"
#include "sim/workstation_run.h"
#include "support/standard_network.h"

namespace {

const std::string& Description() {
  static const std::string file = [] {
    tq::fuzz::SmallSite();
    return tq::fuzz::WriteScratch("session-ws.toml", tq::StandardDescription);
  }();
  return file;
}

std::string WithDescription(std::string text) {
  static const std::string mark = "@WORKSTATION@";
  const std::string& path = Description();
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + path.size()))
    text.replace(at, mark.size(), path);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  const std::string text = WithDescription(std::string(reinterpret_cast<const char*>(data), size));

  std::string written;
  try {
    written = sim::FormatSession(sim::ParseSession(text, "fuzz.nwsim"));
  } catch (const sim::SimError&) {
    // Refused with its file, line and fault, as it should be.
  }
  if (!written.empty()) {
    try {
      if (sim::FormatSession(sim::ParseSession(written, "again.nwsim")) != written)
        fuzz::Finding("a session written does not read back the same");
    } catch (const sim::SimError&) {
      fuzz::Finding("a session written cannot be read back");
    }
  }

  const std::string file = fuzz::WriteScratch("state/fuzz.nwsim", text);
  try {
    auto run = sim::AdoptWorkstation(Description(), file);
    if (!run->EndSession().empty()) fuzz::Finding("a session adopted cannot be written back");
    sim::ReadSessionFile(file);
  } catch (const WorkstationError&) {
    // The session or the description refused.
  } catch (const sim::SimError&) {
    fuzz::Finding("a session written back at the end cannot be read");
  }
  return 0;
}
