// The simulated MHS: the directory tree it keeps on a server volume, the
// records of its directory NETDIR.TAB beyond those the product edits, and a
// readable listing of that file. The layout is in docs/files.md; the items the
// product relies on are those of contracts/mhs_interface.h.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/mhs_interface.h"

namespace tq::sim {

// Record kinds of the simulated MHS's NETDIR.TAB.
namespace mhskind {
inline constexpr uint8_t Host = 1;         // the first record
inline constexpr uint8_t User = mhs::kind::User;
inline constexpr uint8_t Application = 3;  // registered by MHSUSER -X10
inline constexpr uint8_t Gateway = 4;      // registered by MHSUSER -X31
}  // namespace mhskind

// Fields of the application and gateway records (beside the name at 1).
namespace mhsapp {
inline constexpr mhs::Field Name{1, 9};
inline constexpr mhs::Field Description{10, 25};
inline constexpr mhs::Field Value{35, 8};  // the -S value
inline constexpr mhs::Field Code{46, 4};   // the -C code
inline constexpr mhs::Field Type{50, 4};   // the -T type (gateways)
}  // namespace mhsapp

// Where a user record keeps its owner (the -O name, cut to 36 characters).
inline constexpr mhs::Field UserOwner{91, 37};

struct MhsTreeOptions {
  std::string host = "HOST1";     // MHS host name, at most 8 characters
  std::string admin = "ADMIN";    // the administrative user
  std::string adminValue = "MHS";  // offset 35 of the administrator's record
  std::string version = "1.51";   // what MHSVER.COM's stamp says
  std::string mhsuser;            // host path of the built mhsuser to install
};

// Makes the tree under the host directory mhsDir (the MHS directory on a
// volume): EXE\MHSUSER.EXE, EXE\MHSVER.COM, MAIL\PUBLIC\NETDIR.TAB with
// the host setup record and the administrator's record, MAIL\PUBLIC\MHS.LCK,
// MAIL\USERS and MAIL\GATES\TQ\PUBLIC. Refuses (false and a fault) names
// that do not fit, a missing mhsuser, and a tree that holds a NETDIR.TAB
// already.
bool CreateMhsTree(const std::string& mhsDir, const MhsTreeOptions& options, std::string& fault);


// Text of a NUL-terminated field (all of it when it has no NUL).
std::string FieldText(const mhs::RawRecord& rec, mhs::Field f);
void PutField(mhs::RawRecord& rec, mhs::Field f, std::string_view text);
mhs::RawRecord HostRecord(std::string_view host, std::string_view admin);
mhs::RawRecord UserRecord(std::string_view name, std::string_view value, std::string_view owner,
                          std::string_view application);

// One line per record: number (unless not numbered), kind, name, full name
// or description and the fields of that kind; control characters shown as
// \xHH. A trailing partial record is reported as such.
void ListNetdir(const std::string& bytes, std::ostream& out, bool numbered = true);

}  // namespace tq::sim
