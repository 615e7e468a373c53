// The program's start-up and loading in-process on a site, and the
// description for runs of the MHS user utility by themselves.
#include "bench/site_session.h"

#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "config/path_params.h"
#include "config/settings.h"
#include "core/ascii.h"
#include "core/platform.h"
#include "core/program.h"
#include "driver/configuration.h"
#include "driver/modules.h"
#include "driver/screen_utils.h"
#include "driver/startup_checks.h"
#include "driver/tables.h"
#include "lists/list_reader.h"
#include "lists/loading.h"
#include "mhs/mhs_user.h"
#include "mhs/save_run.h"
#include "sim/workstation_run.h"

namespace tq::bench {

// Runs the program's start-up and loading inside the calling process and reads the outcome from
// the program's global tables. The constructor puts the platform in place and starts the modules,
// Load fills the entry table, and X01Lines then works from that table. Where start-up or loading
// ends the program, Guard turns the ProgramExit into a std::runtime_error carrying the screen.
// WriteUtilityDescription needs no session: it works from a TOML file and an MHS path alone.
template <class F>
void SiteSession::Guard(const char* what, F step) {
  try {
    step();
  } catch (const ProgramExit& e) {
    throw std::runtime_error(std::string(what) + ": the program ended with exit code " + std::to_string(e.exitCode) +
                             "; its screen:\n" + console_.Dump());
  }
}

SiteSession::SiteSession(const std::string& workstationFile) {
  run_ = sim::AdoptWorkstation(workstationFile, "");
  Platform platform;
  // The platform points at console_ and at the DOS that run_ owns, so both have to stay alive
  // while program code can run.
  platform.console = &console_;
  platform.dos = &run_->Dos();
  platform.shell = run_->Shell();
  SetPlatform(platform);
  ResetModules();
  Guard("start-up", [] {
    StartModules();
    FieldSeparator = ',';
    ErrorDelay = 0;
    LoadSystemSettings();
    StartupChecks();
  });
}

SiteSession::~SiteSession() {
  // This body runs before console_ and run_ are destroyed, so the exit chain can still use them. A
  // ProgramExit stops here, since an exception leaving a destructor ends the process.
  try {
    RunExitChain();
  } catch (const ProgramExit&) {
  }
}

HostDos& SiteSession::Dos() { return run_->Dos(); }

void SiteSession::Load() {
  Guard("loading", [] {
    // A table afresh; the name the server list gave this server stays.
    const String255 listed = ListedServerName;
    ResetTables();
    ListedServerName = listed;
    LoadEntryTable();
  });
}

std::vector<std::string> SiteSession::X01Lines() const {
  std::vector<std::string> lines;
  for (int i = 1; i <= EntryCount; ++i) {
    const UserEntry& e = Entries[static_cast<std::size_t>(i)];
    // A line is due when no short name was saved or the saved text differs; an entry saved as
    // JSMITH and still JSMITH gives none.
    if (!e.SavedShortName || ShortNameText(e) != e.SavedShortName->view())
      lines.push_back(MhsUserX01Args(ShortNameText(e), e.ObjectId));
  }
  return lines;
}

std::string SiteSession::MhsRoot() const { return MhsRootPath.str(); }

std::string WriteUtilityDescription(const std::string& workstationFile, const std::string& mhsRoot) {
  // SERVER\VOLUME:DIR
  const std::size_t slash = mhsRoot.find('\\'), colon = mhsRoot.find(':');
  if (slash == std::string::npos || colon == std::string::npos || colon < slash)
    throw std::runtime_error("MHS is not on a server: " + mhsRoot);
  const std::string server = mhsRoot.substr(0, slash);
  const std::string volume = mhsRoot.substr(slash + 1, colon - slash - 1);
  std::string dir = mhsRoot.substr(colon + 1);
  if (!dir.empty() && dir.front() == '\\') dir.erase(0, 1);

  toml::table ws = toml::parse_file(workstationFile);
  toml::table* drives = ws["drives"].as_table();
  if (!drives) throw std::runtime_error(workstationFile + " maps no drives");
  for (auto& [letter, node] : *drives) {
    toml::table* d = node.as_table();
    if (!d || AsciiUpper(d->get_as<std::string>("server") ? d->get_as<std::string>("server")->get() : "") != server ||
        AsciiUpper(d->get_as<std::string>("volume") ? d->get_as<std::string>("volume")->get() : "") != volume)
      continue;
    std::string root = d->get_as<std::string>("dir") ? AsciiUpper(d->get_as<std::string>("dir")->get()) : "";
    std::replace(root.begin(), root.end(), '/', '\\');
    std::string rest = AsciiUpper(dir);
    if (!root.empty()) {
      // The drive's root must match whole directory names: root MH does not reach MHS, because the
      // character after it is S and not a backslash.
      if (rest.compare(0, root.size(), root) != 0 || (rest.size() > root.size() && rest[root.size()] != '\\'))
        continue;
      rest.erase(0, std::min(rest.size(), root.size() + 1));
    }
    // For FS2\SYS:MHS, a drive mapped to the volume's root gets MHS\EXE, and one mapped to MHS
    // gets EXE.
    d->insert_or_assign("current_dir", (rest.empty() ? std::string() : rest + "\\") + "EXE");
    ws["workstation"].as_table()->insert_or_assign("current_drive", std::string(letter.str()));
    const std::string out =
        (std::filesystem::path(workstationFile).parent_path() / "bench-mhsuser.toml").string();
    std::ofstream f(out, std::ios::trunc);
    f << ws << "\n";
    if (!f) throw std::runtime_error("cannot write " + out);
    return out;
  }
  throw std::runtime_error("no drive of " + workstationFile + " reaches " + mhsRoot);
}

}  // namespace tq::bench
