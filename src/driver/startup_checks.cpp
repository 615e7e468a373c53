// The start-up checks and the registered product directory they find.
#include "driver/startup_checks.h"

namespace tq {

String255 RegisteredProductPath;

void ResetStartupChecks() { RegisteredProductPath.clear(); }

}  // namespace tq
