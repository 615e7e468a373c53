// The runs of MHS's user utility MHSUSER.EXE: the argument lines that add a
// user and register the product's application TQ, and the child run from
// MHS's EXE directory with its exit code shown on the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "netware/object_id.h"

namespace tq {

// The NetWare name of the user object with that ID on the current server
// when the product and MHS share a server, else the product's own account;
// at most 48 characters.
std::string MhsUserOwnerName(const ObjectId& id);

// The argument lines, built by plain concatenation.
std::string MhsUserX01Args(std::string_view shortName, const ObjectId& id);
// -C: HlCode of the settings file.
std::string MhsUserX10Args();
std::string MhsUserX31Args();

// How a run of the utility ended: the DOS error of its start (0: it ran)
// and its return code. Only a run that started and returned 0 did its work.
struct MhsUserRun {
  int startError = 0;
  uint16_t returnCode = 0;
  bool Succeeded() const { return startError == 0 && returnCode == 0; }
  // "A/B", as the line "Exit code A/B" shows them.
  std::string ExitText() const;
};

// Shows "Exec: MHSUSER " and the arguments, runs the utility from
// MhsRootPath + "\EXE", shows "Exit code " with the start error and the
// child's return code, and goes back to the directory it started in.
MhsUserRun RunMhsUser(std::string_view args);
MhsUserRun RunMhsUserX01(std::string_view shortName, const ObjectId& id);
MhsUserRun RunMhsUserX10();
MhsUserRun RunMhsUserX31();

}  // namespace tq
