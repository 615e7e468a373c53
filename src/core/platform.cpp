/*
 * Holds the process-wide Platform that SetPlatform overwrites by copy and Sys() returns by
 * reference.
 */
#include "core/platform.h"

namespace tq {
namespace {
Platform g_platform;
}

Platform& Sys() { return g_platform; }
void SetPlatform(const Platform& platform) { g_platform = platform; }

}  // namespace tq
