// The start-up checks in their order, and the registered product directory
// they keep for the server-list check and the gateway installation.
#include "driver/startup_checks.h"

#include <optional>
#include <string>

#include "config/mhs_location.h"
#include "config/path_params.h"
#include "config/server_lists.h"
#include "core/escape.h"
#include "config/text_lines.h"
#include "dos/dos.h"
#include "dos/files.h"
#include "driver/screen_utils.h"
#include "driver/tables.h"
#include "mhs/netdir_records.h"
#include "netware/bindery.h"
#include "netware/paths_rights.h"
#include "netware/shell_state.h"

namespace tq {

String255 RegisteredProductPath;

namespace {

std::string Before(std::string_view text, char c) { return std::string(text.substr(0, text.find(c))); }

bool CanOpenForReading(const std::string& name) {
  BinaryFile file(1);
  const bool ok = file.Reset(name, dosmode::Read) == 0;
  if (ok) file.Close();
  return ok;
}

// The MHS volume of the product's own server: TESSIMAL gets every right on
// the MHS directory when that is not on SYS.
void GrantMhsVolume(const std::string& productServer) {
  const std::string_view gateway = GatewayPublicPath.view();
  if (Before(gateway, '\\') != productServer) return;
  const std::size_t slash = gateway.find('\\');
  const std::size_t colon = gateway.find(':');
  if (slash == std::string_view::npos || colon == std::string_view::npos || colon < slash) return;
  if (gateway.substr(slash + 1, colon - slash) == "SYS:") return;
  const std::size_t mhs = gateway.find("MHS\\");
  if (mhs == std::string_view::npos) return;
  // Not examined: a failed assignment shows later as missing rights.
  AddTrustee("TESSIMAL", nwobject::User, gateway.substr(0, mhs + 3), 0xFF);
}

}  // namespace

void ResetStartupChecks() { RegisteredProductPath.clear(); }

void CheckServerListed() {
  const std::string dir =
      RegisteredProductPath.empty() ? CustomPath.str() : RegisteredProductPath.str();
  if (std::optional<std::string> name = ListedNameOf(dir, ProductPath.view())) ListedServerName = *name;
}

void StartupChecks() {
  if (!NetworkPresent) FatalError("Must be on a Novell Network to run DIZERUZA");
  const std::string productServer = Before(ProductPath.view(), '\\');
  if (!IsSupervisor(productServer))
    FatalError("You must be logged in as SUPERVISOR on " + Shown(productServer) +
               "\r\nin order to run this program.");
  if (!CanOpenForReading(PathIn(ProductPath, "BOOK.IDX")))
    FatalError("Tessimal not installed in " + Shown(ProductPath));

  EstablishMhsLocation();
  RegisteredProductPath = ProductPath;
  ProductPath = CustomPath;
  GrantMhsVolume(productServer);

  LoadMhsHostInfo();

  NormalizePath(ProductPath);
  NormalizePath(GatewayPublicPath);
  ListedServerName = "Everyone";
  CheckServerListed();
}

}  // namespace tq
