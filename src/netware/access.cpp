/*
 * Opens a directory on another file server and closes it again. Access is content with the present
 * login where that has the rights; otherwise it may replace the login on that server with the
 * product account, which EndAccess then detaches. The flags and AccessServer link the two calls,
 * one server at a time. StartAccessModule comes first, then InitAccess, because an unreadable
 * password file falls back on the default that StartAccessModule sets.
 */
#include "netware/access.h"

#include "contracts/login_crypt.h"
#include "core/platform.h"
#include "core/program.h"
#include "core/text.h"
#include "dos/dos.h"
#include "dos/files.h"
#include "driver/screen_utils.h"
#include "netware/attach_login.h"
#include "netware/bindery.h"
#include "netware/paths_rights.h"
#include "netware/shell_state.h"

namespace tq {

const char* const ProductAccountName = "TESSIMAL";
const char* const DefaultAccountPasswordVariable = "TQACCOUNTPW";

bool AccessInitialised = false;
bool AccessInProgress = false;
bool LoggedInByAccess = false;
String255 AccessServer;
String255 AccountPassword;
String255 DefaultAccountPassword;

namespace {

// The one place the default value of the setting is written.
constexpr char DefaultAccountPasswordValue[] = "KELVO";

constexpr char NotInitialised[] = "Call in unit ROrevazu before InitAccess";

void WipeString(String255& s) {
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = '\0';
  s.clear();
}

}  // namespace

// Only the first call resets the flags; a later one reloads the password and leaves an open access
// as it is.
void InitAccess(std::string_view productDirectory) {
  if (!AccessInitialised) {
    AccessInitialised = true;
    LoggedInByAccess = false;
    AccessInProgress = false;
  }
  WipeString(AccountPassword);
  AccountPassword = ReadPasswordFile(JoinPath(productDirectory, "PW.TQS"));
}

String255 ReadPasswordFile(std::string_view fileName) {
  uint8_t record[512];
  BinaryFile file(sizeof record);
  bool ok = file.Reset(fileName, dosmode::ReadWrite) == 0;
  if (ok) ok = file.Read(record, 1) == 0;
  // Close stands before ok in the condition so that it runs after a failed read too.
  if (file.IsOpen()) ok = file.Close() == 0 && ok;
  if (!ok) {
    WipeSecret(record, sizeof record);
    return DefaultAccountPassword;
  }
  // The second 256 bytes are the XOR mask of the first, which hold a length byte and the
  // characters. With 0x47 at 0 and 0x42 at 256 the length is 5, so bytes 1 to 5 are the password.
  for (int i = 0; i < 256; ++i) record[i] ^= record[i + 256];
  String255 password(std::string_view(reinterpret_cast<const char*>(record + 1), record[0]));
  WipeSecret(record, sizeof record);
  return password;
}

// FS1\SYS:MAIL gives FS1; SYS:MAIL and C:\DATA give an empty string, as no backslash comes before
// the colon.
std::string ServerOfPath(std::string_view path) {
  std::size_t colon = path.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view before = path.substr(0, colon);
  std::size_t slash = before.find('\\');
  if (slash == std::string_view::npos) return {};
  return std::string(before.substr(0, slash));
}

bool HasRights(std::string_view path, uint8_t mask) {
  SearchRec rec;
  if (Sys().dos->FindFirst(std::string(path) + "\\*.*", 0x3F, rec) == doserr::PathNotFound)
    return false;
  if (!NetworkPresent) return false;
  return (EffectiveRights(path) & mask) == mask;
}

void Access(std::string_view pathIn, bool& success) {
  if (!AccessInitialised) FatalErrorNoWait(NotInitialised);
  String255 path(pathIn);
  NormalizePath(path);
  std::string server = ServerOfPath(path.view());
  // A second Access to the same server may pass, but one to another server would overwrite the
  // name EndAccess needs for detaching.
  if (AccessInProgress && AccessServer.view() != server)
    FatalErrorNoWait("Call to Access " + server + " before EndAccess on " + AccessServer.str());
  AccessServer = server;

  bool ok = HasRights(path.view(), AccessRightsMask);
  // The current server is left out, as getting in as the product account would mean detaching from
  // it.
  if (!ok && NetworkPresent && server != CurrentServer.view() && ServerKnown(server)) {
    PString<48> current = UserOnServer(server);
    if (current.view() == ProductAccountName) {
      // Already the product account, and still without rights: leave the
      // state as it is.
      success = false;
      return;
    }
    if (!current.empty()) DetachServer(server);
    LoggedInByAccess = AttachAndLogin(server, ProductAccountName, AccountPassword.view());
    if (!LoggedInByAccess)
      LoggedInByAccess = AttachAndLogin(server, ProductAccountName, DefaultAccountPassword.view());
    ok = HasRights(path.view(), AccessRightsMask);
    if (LoggedInByAccess && !ok) {
      DetachServer(server);
      LoggedInByAccess = false;
    }
  }
  // The branch above clears the flag when it fails, so a flag still set belongs to an earlier
  // Access on this server.
  if (!ok && LoggedInByAccess) {
    // No access stays open, so the login it made must not outlive it.
    DetachServer(AccessServer.view());
    LoggedInByAccess = false;
  }
  AccessInProgress = ok;
  success = ok;
}

bool Access(std::string_view path) {
  bool ok = false;
  Access(path, ok);
  return ok;
}

void EndAccess() {
  if (!AccessInitialised) FatalErrorNoWait(NotInitialised);
  if (!AccessInProgress) FatalErrorNoWait("Call to EndAccess with no access in progress!");
  if (LoggedInByAccess) {
    DetachServer(AccessServer.view());
    LoggedInByAccess = false;
  }
  AccessInProgress = false;
}

void AccessExitHook() {
  // EndAccess is fatal with no access open, hence the test.
  if (AccessInProgress) EndAccess();
}

void ResetAccessModule() {
  AccessInitialised = false;
  AccessInProgress = false;
  LoggedInByAccess = false;
  AccessServer = "";
  WipeString(AccountPassword);
  WipeString(DefaultAccountPassword);
}

void StartAccessModule() {
  ResetAccessModule();
  std::optional<std::string> setting =
      Sys().dos ? Sys().dos->GetEnv(DefaultAccountPasswordVariable) : std::nullopt;
  DefaultAccountPassword = setting ? *setting : std::string(DefaultAccountPasswordValue);
  InstallExitHook("AccessExitHook", AccessExitHook);
}

}  // namespace tq
