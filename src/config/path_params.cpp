#include "config/path_params.h"

#include "config/messages.h"
#include "config/text_utils.h"
#include "core/program.h"
#include "netware/shell_state.h"

namespace tq {

String255 CustomPath;
String255 ProductPath;
String255 MhsRootPath;
String255 MhsMailPath;
String255 GatewayPublicPath;
String255 ParamsPath;

void ResetPathParameters() {
  CustomPath.clear();
  ProductPath.clear();
  MhsRootPath.clear();
  MhsMailPath.clear();
  GatewayPublicPath.clear();
  ParamsPath.clear();
}

void StartPathParameters() {
  InstallExitHook("ExitHandler", ExitHandler);
  InitNetServices();
  CustomPath = HomePath;
  MhsRootPath.clear();
  GatewayPublicPath.clear();
  ProductPath = CustomPath;
}

void SelectProductDirectory(std::string_view path) {
  CustomPath = path;
  HomePath = path;
  const auto slash = path.find('\\');
  CurrentServer = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// Names of the PARAMS and CUSTOM families would select ParamsPath, which
// nothing sets; every name the program resolves is joined to CustomPath.
std::string ResolveName(std::string_view name) {
  return JoinPath(CustomPath, UpperCase(name));
}

}  // namespace tq
