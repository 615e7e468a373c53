// Securing the rights the program needs on a directory of another file
// server: when the current login lacks them, the workstation logs in there as
// the product's own bindery user, and the exit chain logs out again at every
// end of the program.
#pragma once

#include <string>
#include <string_view>

#include "core/pstring.h"

namespace tq {

constexpr uint8_t AccessRightsMask = 0xDF;  // every right except parental
extern const char* const ProductAccountName;  // "TESSIMAL"

extern bool AccessInitialised;
extern bool AccessInProgress;
extern bool LoggedInByAccess;
extern String255 AccessServer;
// The product account's password: from PW.TQS, else DefaultAccountPassword.
extern String255 AccountPassword;
// The setting used when PW.TQS cannot be read and tried again when the
// login with its password fails. Taken at module start-up from the DOS
// environment variable named by DefaultAccountPasswordVariable; without it
// the default value, KELVO.
extern String255 DefaultAccountPassword;
extern const char* const DefaultAccountPasswordVariable;  // "TQACCOUNTPW"

// productDirectory: the directory holding PW.TQS. May be called again.
void InitAccess(std::string_view productDirectory);
// True when the login holds the needed rights on the path at the end.
void Access(std::string_view path, bool& success);
bool Access(std::string_view path);
void EndAccess();

String255 ReadPasswordFile(std::string_view fileName);
// The server of a canonical path; empty for a drive path or a volume path
// without a server.
std::string ServerOfPath(std::string_view path);
bool HasRights(std::string_view path, uint8_t mask);
// At every end of the program: closes an open access (detaching a server
// the access logged in on).
void AccessExitHook();

// No access, no password known (both wiped).
void ResetAccessModule();
// Module start-up: resets the state, reads the setting and joins the exit
// chain.
void StartAccessModule();

}  // namespace tq
