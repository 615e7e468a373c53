// Canonical paths (SERVER\VOLUME:DIR on a network drive, X:\DIR locally)
// and the rights the login holds there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/pstring.h"

namespace tq {

// Rights mask in the directory-rights bits of NetWare before 3.0; servers of
// 3.0 and later have no open right, which is added and removed here so that
// callers always see this form.
namespace nwrights {
constexpr uint8_t Read = 0x01, Write = 0x02, Open = 0x04, Create = 0x08, Delete = 0x10,
                  Parental = 0x20, Search = 0x40, Modify = 0x80;
}

// Upper case, "\" only, no surrounding blanks, no trailing "\", a network
// drive path as SERVER\VOLUME:DIR.
void NormalizePath(String255& path);
void NormalizePath(std::string& path);
// Rights of the logged-in user at the path: 0 to 255.
uint8_t EffectiveRights(std::string_view path);
// Makes the bindery object a trustee of the directory with those rights.
bool AddTrustee(std::string_view objectName, uint16_t objectType, std::string_view path,
                uint8_t rights);
// Sets exactly the shareable attribute on a file: DOS error code, 0 = done.
int MakeShareable(std::string_view fileName);
bool IsNetWare3(std::string_view serverName);
// A temporary directory handle for VOLUME:DIR on the server, 0 on failure.
uint8_t AllocTempHandle(std::string_view serverName, std::string_view path);
void FreeTempHandle(std::string_view serverName, uint8_t handle);

}  // namespace tq
