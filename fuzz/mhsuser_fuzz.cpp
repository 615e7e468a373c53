// The simulated MHS's user utility on its argument line and the NETDIR.TAB
// it finds. Input: the arguments one a line, 1Eh, NETDIR.TAB.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dos/host_dos.h"
#include "fuzz_support.h"
#include "sim/mhs/mhsuser_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 2);
  std::vector<std::string> args;
  std::istringstream lines(parts[0]);
  // Blank lines become empty arguments, and a newline at the very end adds none; reading stops
  // once sixteen are held.
  for (std::string a; std::getline(lines, a) && args.size() < 16;) args.push_back(a);
  const std::string netdir = parts.size() > 1 ? parts[1] : std::string();

  std::filesystem::create_directories(fuzz::ScratchDir() + "/MHS/EXE");
  std::filesystem::create_directories(fuzz::ScratchDir() + "/MHS/MAIL/PUBLIC");
  // Written anew for each input, since a successful run before it may have added a record to the
  // table.
  fuzz::WriteScratch("MHS/MAIL/PUBLIC/NETDIR.TAB", netdir);
  fuzz::WriteScratch("MHS/MAIL/PUBLIC/MHS.LCK", std::string(1, '\0'));
  HostDos dos;
  dos.MapLocalDrive('C', fuzz::ScratchDir());
  dos.SetCurrentDriveLetter('C');
  dos.SetCurrentDirectoryOf('C', "MHS\\EXE");

  std::string fault;
  const bool parsed = sim::ParseMhsUserArgs(args, fault).has_value();
  std::ostringstream out, err;
  const int code = sim::RunMhsUserTool(dos, args, out, err);
  const std::string after = fuzz::ReadScratch("MHS/MAIL/PUBLIC/NETDIR.TAB");
  // A line that parses may still fail for another reason, but BadArguments must come exactly when
  // parsing alone refuses the line.
  if (parsed != (code != sim::mhsuser_exit::BadArguments)) fuzz::Finding("parse and run disagree");
  if (code != 0 && after != netdir) fuzz::Finding("a refused run changed NETDIR.TAB");
  // Success either keeps the length or adds one 128-byte record: a table of 256 bytes may end at
  // 256 or 384.
  if (code == 0 && after.size() != netdir.size() && after.size() != netdir.size() + 128)
    fuzz::Finding("NETDIR.TAB grew by other than one record");
  // The first newline must also be the last character: two letters and a newline give 2 + 1 = 3,
  // the size, while a second line makes the text longer.
  if (code != 0 && err.str().find('\n') + 1 != err.str().size()) fuzz::Finding("not one line of message");
  for (const auto& e : std::filesystem::directory_iterator(fuzz::ScratchDir() + "/MHS/MAIL/PUBLIC")) {
    const std::string n = e.path().filename().string();
    if (n != "NETDIR.TAB" && n != "MHS.LCK") fuzz::Finding("a file left beside NETDIR.TAB");
  }
  return 0;
}
