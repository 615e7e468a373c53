// Whole simulated sites for the demo and the tests: the workstation
// description, the servers' state files, the product installed on FS1 (and
// a second installation on FS2) and MHS, laid out in a fresh directory from
// the parameters of a DemoSite. The layouts are described in docs/demo.md.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/address_book_writer.h"

namespace tq::sim {

struct DemoUser {
  std::string first, last;  // as TQUSERS.TXT gives them
  std::string login;        // the bindery user of that ID on the user's server
  uint32_t id = 0;
  // The short name an earlier save gave the user (in MHSUSERS.TXT,
  // TQNETDIR.TAB and NETDIR.TAB); empty: added since, or no earlier save.
  std::string saved;
  bool mhsAccess = true;  // the earlier save's access flag
};

struct DemoGroup {
  std::string name;     // as GROUPS.DEF names it, e.g. "(R=D)"
  std::string members;  // the text after "=", without the closing ";"
  std::string saved;    // the earlier save's short name
};

struct DemoSite {
  std::string layout;
  // FS1 is the product's server (NetWare 3.11, volumes SYS and VOL1, the
  // product in SYS:TESSIMAL, drive F:, SUPERVISOR logged in); FS2 holds a
  // second installation in SYS:TESSIMAL and is not attached.
  std::string fs2Version = "2.15";
  // Where MHS is and how the program finds it.
  std::string mhsServer = "FS1", mhsVolume = "SYS", mhsDir = "MHS";
  std::string mhsVersion = "1.51";
  std::string mhsHost = "HOST1";
  bool mhsPathFile = true;  // MHSPATH.TXT names the gateway directory
  bool mvVariable = false;  // the workstation's environment has MV
  // MHSUSERS.TXT, TQNETDIR.TAB, the users' NETDIR.TAB records, the gateway
  // files and TQPATH.TXT as an earlier save left them.
  bool earlierSave = true;
  std::vector<DemoUser> users;       // FS1's installation, in TQUSERS.TXT order
  std::vector<DemoGroup> groups;     // in GROUPS.DEF order
  std::vector<DemoUser> fs2Users;    // FS2's installation (registered with MHS)
  std::size_t otherMhsUsers = 0;     // further NETDIR.TAB users, of hosts elsewhere
  std::vector<BookEntry> book;       // FS1's address book
  std::string accountPassword = "MAILBAG";  // TESSIMAL on both servers, in PW.TQS
  std::string supervisorPassword = "SECRET";

  std::string MhsPath() const { return mhsServer + "\\" + mhsVolume + ":" + mhsDir; }
};

class DemoSiteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<std::string> DemoLayoutNames();
std::optional<DemoSite> DemoLayout(std::string_view name);

// The file written into the site's directory to say what it is; scripts
// replace a directory that holds it, and only such a one.
inline constexpr char DemoSiteMarker[] = "SITE.TXT";

// Lays the site out in dir, which must be missing or an empty directory.
// mhsuser is the host path of the simulated MHS's user utility that the
// MHS tree gets as EXE\MHSUSER.EXE. Throws DemoSiteError.
void MakeDemoSite(const std::string& dir, const DemoSite& site, const std::string& mhsuser);

}  // namespace tq::sim
