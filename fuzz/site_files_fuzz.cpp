// nwsim files on a demo site whose product and MHS files come from the
// input: MHSUSERS.TXT, TQNETDIR.TAB, MHSPATH.TXT, NETDIR.TAB and TQPATH.TXT,
// cut at the byte 1Eh (a missing part is a missing file). Whatever they
// hold, the listing ends normally and shows no control character but its
// own line ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sim/demo_site.h"
#include "sim/mhs/nwsim_mhs.h"
#include "sim/nwsim_commands.h"

namespace {

const std::string& Site() {
  static const std::string dir = [] {
    const std::string d = tq::fuzz::ScratchDir() + "/site";
    // The utility is not run here; any file stands in for it.
    const std::string exe = tq::fuzz::WriteScratch("mhsuser", "");
    tq::sim::MakeDemoSite(d, *tq::sim::DemoLayout("standard"), exe);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string& site = Site();
  const char* const files[] = {"fs1/sys/TESSIMAL/MHSUSERS.TXT", "fs1/sys/TESSIMAL/TQNETDIR.TAB",
                               "fs1/sys/TESSIMAL/MHSPATH.TXT", "fs1/sys/MHS/MAIL/PUBLIC/NETDIR.TAB",
                               "fs1/sys/MHS/MAIL/GATES/TQ/PUBLIC/TQPATH.TXT"};
  const std::vector<std::string> parts = tq::fuzz::SplitParts(data, size, 5);
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string path = site + "/" + files[i];
    if (i < parts.size()) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << parts[i];
    } else {
      ::unlink(path.c_str());
    }
  }
  std::istringstream in;
  std::ostringstream out, err;
  const int code = tq::sim::RunNwsim({"files", site}, in, out, err);
  if (code != 0 && code != 1) tq::fuzz::Finding("nwsim files ended with a usage error");
  for (const std::string& text : {out.str(), err.str()})
    for (char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if ((b < 0x20 && c != '\n') || b == 0x7F) tq::fuzz::Finding("a control character reached the listing");
    }
  return 0;
}
