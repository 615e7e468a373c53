// NETDIR.TAB as the program meets it: read at start-up for the MHS host and
// administrator, then edited by the save's forward search for a list of
// short names. Input: NETDIR.TAB, 1Eh, the short names one a line.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/path_params.h"
#include "core/program.h"
#include "dos/host_dos.h"
#include "fuzz_support.h"
#include "mhs/netdir.h"
#include "mhs/netdir_records.h"

namespace {

// Runs body as a part of the program: its own end (a fatal error) is a
// normal return, after which the exit chain closes NETDIR.TAB.
template <typename F>
void AsProgram(F body) {
  using namespace tq;
  ResetProgramEnd();
  StartNetdirModule();
  try {
    body();
  } catch (const ProgramExit&) {
  }
  RunExitChain();
  if (NetdirIsOpen || LockHandle != 0) tq::fuzz::Finding("NETDIR.TAB or MHS.LCK left open");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 2);
  std::filesystem::create_directories(fuzz::ScratchDir() + "/MHS/MAIL/PUBLIC");
  fuzz::WriteScratch("MHS/MAIL/PUBLIC/NETDIR.TAB", parts[0]);
  fuzz::WriteScratch("MHS/MAIL/PUBLIC/MHS.LCK", std::string(1, '\0'));
  std::vector<std::string> names;
  if (parts.size() > 1) {
    std::istringstream lines(parts[1]);
    for (std::string n; std::getline(lines, n) && names.size() < 64;) names.push_back(n.substr(0, 8));
  }

  fuzz::PlatformRun<HostDos> run;
  run.dos.MapLocalDrive('C', fuzz::ScratchDir());
  run.dos.SetCurrentDriveLetter('C');
  ResetNetdir();
  ResetNetdirRecords();
  MhsMailPath = "C:\\MHS\\MAIL";

  AsProgram([] { LoadMhsHostInfo(); });
  AsProgram([&] {
    if (!OpenNetdirForUpdate()) return;
    for (const std::string& n : names) UpdateUserRecord(n, "Fuzzed Full Name That Is Too Long");
    CloseNetdir();
  });

  // The edits stay in place and inside the fields they may change: the
  // full name (10..34) and the application slots (46..90) of user records.
  const std::string after = fuzz::ReadScratch("MHS/MAIL/PUBLIC/NETDIR.TAB");
  const std::string& before = parts[0];
  if (after.size() != before.size()) fuzz::Finding("NETDIR.TAB changed its size");
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) continue;
    const std::size_t rec = i / 128, off = i % 128;
    const bool whole = (rec + 1) * 128 <= before.size();
    const bool user = whole && before[rec * 128] == 2;
    if (!user || !((off >= 10 && off <= 34) || (off >= 46 && off <= 90)))
      fuzz::Finding("a byte outside the editable fields changed");
  }
  return 0;
}
