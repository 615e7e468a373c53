// What the program hands to MHS and relies on from it: the items of the MHS
// tree, the 128-byte records of its directory NETDIR.TAB with the fields the
// program reads and edits, and the byte of MHS.LCK that guards changes.
// Whatever takes MHS's place (the simulated MHS in src/sim/mhs) keeps to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tq::mhs {

// Items under the MHS directory.
inline constexpr std::string_view UserUtility = "EXE\\MHSUSER.EXE";  // started from EXE
inline constexpr std::string_view UserUtilityName = "MHSUSER.EXE";
inline constexpr std::string_view VersionUtility = "EXE\\MHSVER.COM";
inline constexpr std::string_view ExeDir = "EXE";
inline constexpr std::string_view MailDir = "MAIL";
inline constexpr std::string_view PublicDir = "MAIL\\PUBLIC";
inline constexpr std::string_view DirectoryFile = "MAIL\\PUBLIC\\NETDIR.TAB";
inline constexpr std::string_view LockFile = "MAIL\\PUBLIC\\MHS.LCK";
inline constexpr std::string_view GatewayPublicDir = "MAIL\\GATES\\TQ\\PUBLIC";
// The version utility carries this stamp, optional blanks and a version.
inline constexpr std::string_view VersionStamp = "MHS-Version:";

// The region of MHS.LCK held while NETDIR.TAB is changed.
inline constexpr uint32_t LockOffset = 0;
inline constexpr uint32_t LockLength = 1;

// NETDIR.TAB is a file of these, the host setup record first.
inline constexpr std::size_t RecordSize = 128;
using RawRecord = std::array<uint8_t, RecordSize>;

namespace kind {
inline constexpr uint8_t User = 2;
inline constexpr uint8_t EndMarker = 0xFF;  // never stored: no whole record left
}  // namespace kind

// A field: offset in the record and width in bytes.
struct Field {
  std::size_t offset;
  std::size_t width;
};

// Host setup record (the first record, whatever its kind byte).
namespace host {
inline constexpr Field AdminName{46, 8};  // NUL-terminated when shorter
inline constexpr Field HostName{118, 8};  // NUL-terminated when shorter
}  // namespace host

// User record (kind 2). User records stand in ascending order of their
// names, so that one forward pass meets the users of a sorted list in turn.
namespace user {
inline constexpr Field Kind{0, 1};
inline constexpr Field Name{1, 9};       // at most 8 characters and a NUL
inline constexpr Field FullName{10, 25}; // empty when the first byte is NUL
inline constexpr Field Value{35, 8};     // read from the administrator's record
inline constexpr std::size_t SlotCount = 5;
inline constexpr std::size_t SlotWidth = 9;  // an application name and a NUL
inline constexpr std::size_t FirstSlot = 46;
inline constexpr Field Slots{FirstSlot, SlotCount * SlotWidth};  // 46..90
// Offset of application slot k, 1 to 5.
constexpr std::size_t SlotOffset(std::size_t k) { return 37 + 9 * k; }
inline constexpr std::size_t MaxNameLength = 8;
}  // namespace user

}  // namespace tq::mhs
