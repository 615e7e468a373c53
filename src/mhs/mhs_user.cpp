// MHSUSER.EXE runs: argument lines, owner names, and the child run.
#include "mhs/mhs_user.h"

#include <string>

#include "config/path_params.h"
#include "config/settings.h"
#include "contracts/mhs_interface.h"
#include "core/escape.h"
#include "core/platform.h"
#include "core/program.h"
#include "dos/dos.h"
#include "driver/screen_utils.h"
#include "mhs/netdir_records.h"
#include "netware/bindery.h"
#include "netware/paths_rights.h"

namespace tq {
namespace {

// Builds the argument lines for the MHS user utility and runs it as a child program. The
// RunMhsUserX functions pass a finished line to RunMhsUser, which shows it, runs the utility from
// its own directory and changes back. Paths and settings come from globals, so these must be set
// before a call.
constexpr std::size_t MaxOwnerLength = 48;

// The text before the first "\"; empty when there is none.
std::string_view ServerPart(std::string_view path) {
  const std::size_t slash = path.find('\\');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

}  // namespace

std::string MhsUserOwnerName(const ObjectId& id) {
  std::string owner = "TESSIMAL";
  // Two paths without a backslash both give an empty server part and so count as sharing a server.
  // The comparison is case-sensitive.
  if (ServerPart(ProductPath) == ServerPart(MhsRootPath) && !IsZeroId(id))
    owner = UserNameForHexId(BytesToHex(id.data(), 4, 1, 0)).str();
  return owner.substr(0, MaxOwnerLength);
}

std::string MhsUserX01Args(std::string_view shortName, const ObjectId& id) {
  // Nothing is quoted here, so shortName must hold no blank if it is to stay one argument.
  return "-X01 -U" + std::string(shortName) + " -ATQ -S" + MhsAdminValue.str() + " -O" +
         MhsUserOwnerName(id) + " -V";
}

std::string MhsUserX10Args() {
  return "-X10 -ATQ -S" + MhsAdminValue.str() + " -EThe_Tessimal -C" + HlCode.str() + " -V";
}

std::string MhsUserX31Args() {
  return "-X31 -EThe_Tessimal -HTQ -S" + MhsAdminValue.str() + " -T4 -C70 -V";
}

std::string MhsUserRun::ExitText() const {
  return std::to_string(startError) + "/" + std::to_string(returnCode);
}

MhsUserRun RunMhsUser(std::string_view args) {
  Dos& dos = *Sys().dos;
  OutLn("Exec: MHSUSER " + Shown(args));
  // Shown while the run lasts, not only with the utility's first output.
  Con().Refresh();

  std::string dir;
  IoCheck(dos.GetCurrentDirectory(0, dir));
  // Taken before the directory change below; drive number 2, for example, gives "C:\" plus dir.
  std::string saved = std::string(1, static_cast<char>('A' + dos.CurrentDrive())) + ":\\" + dir;
  NormalizePath(saved);

  IoCheck(dos.ChangeDirectory(MhsRootPath.str() + "\\" + std::string(mhs::ExeDir)));
  MhsUserRun run;
  // A failed start is kept in the result instead of going through IoCheck, so the exit line and
  // the return to the saved directory still follow.
  run.startError = dos.Exec(mhs::UserUtilityName, args, run.returnCode);
  OutLn("Exit code " + run.ExitText());
  OutLn();
  IoCheck(dos.ChangeDirectory(saved));
  return run;
}

MhsUserRun RunMhsUserX01(std::string_view shortName, const ObjectId& id) {
  return RunMhsUser(MhsUserX01Args(shortName, id));
}

MhsUserRun RunMhsUserX10() { return RunMhsUser(MhsUserX10Args()); }

MhsUserRun RunMhsUserX31() { return RunMhsUser(MhsUserX31Args()); }

}  // namespace tq
