// The simulated MHS tree, its records and the NETDIR.TAB listing.
#include "sim/mhs/sim_mhs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "core/ascii.h"
#include "core/escape.h"
#include "sim/host_io.h"

namespace tq::sim {
namespace {

namespace fs = std::filesystem;
namespace user = mhs::user;

// A name of the tree: 1 to 8 printable characters without blanks.
bool ValidName(std::string_view name, bool mayBeEmpty) {
  // Bytes from 0x80 up fail whether char is signed or not: as negative values they are below the
  // blank, as positive ones above 0x7E.
  if (name.size() > 8 || (name.empty() && !mayBeEmpty)) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace

// The text ends at the first NUL; a field filled to its last byte has none and is returned at its
// whole width.
std::string FieldText(const mhs::RawRecord& rec, mhs::Field f) {
  std::string text(reinterpret_cast<const char*>(rec.data() + f.offset), f.width);
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// The whole field is zeroed first, so a short text leaves nothing of a longer one behind it. A
// text longer than the field is cut at its width; one that fills it gets no NUL, which FieldText
// allows for.
void PutField(mhs::RawRecord& rec, mhs::Field f, std::string_view text) {
  std::fill_n(rec.begin() + static_cast<std::ptrdiff_t>(f.offset), f.width, 0);
  // A NUL ends every text shorter than its field.
  const std::size_t n = std::min(text.size(), f.width);
  std::copy_n(text.begin(), n, rec.begin() + static_cast<std::ptrdiff_t>(f.offset));
}

mhs::RawRecord HostRecord(std::string_view host, std::string_view admin) {
  mhs::RawRecord r{};
  r[0] = mhskind::Host;
  PutField(r, mhs::host::HostName, AsciiUpper(host));
  PutField(r, mhs::host::AdminName, AsciiUpper(admin));
  return r;
}

// Builds the record from zeroes, so fields not set here read as empty. MHSUSER's AddUser and
// CreateMhsTree both make their users here and so get the same layout.
mhs::RawRecord UserRecord(std::string_view name, std::string_view value, std::string_view owner,
                          std::string_view application) {
  mhs::RawRecord r{};
  r[0] = mhskind::User;
  // The field given is one byte wider than the longest name kept, so a NUL always follows the
  // name.
  PutField(r, {user::Name.offset, user::MaxNameLength + 1}, AsciiUpper(name).substr(0, user::MaxNameLength));
  PutField(r, user::Value, AsciiUpper(value));
  PutField(r, {user::SlotOffset(1), user::SlotWidth}, "MHS");
  // Slot 1 holds MHS for every user, so an application of that name, in either case, is not
  // entered a second time in slot 2.
  if (!application.empty() && AsciiUpper(application) != "MHS")
    PutField(r, {user::SlotOffset(2), user::SlotWidth}, AsciiUpper(application).substr(0, 8));
  // The owner keeps its case, unlike the other texts, and is cut one byte short of its field so
  // that a NUL ends it.
  PutField(r, UserOwner, std::string(owner.substr(0, UserOwner.width - 1)));
  return r;
}

// Names, an existing NETDIR.TAB and the mhsuser program are checked before anything is made.
// NETDIR.TAB is written last: a run that stops before it leaves no table behind, so the command
// can be repeated over the directories and files already there.
bool CreateMhsTree(const std::string& mhsDir, const MhsTreeOptions& o, std::string& fault) {
  if (!ValidName(o.host, false) || !ValidName(o.admin, false) || !ValidName(o.adminValue, true)) {
    fault = "host name, administrator and value are at most 8 printable characters without blanks";
    return false;
  }
  std::error_code ec;
  const fs::path root(mhsDir);
  const fs::path netdir = root / "MAIL" / "PUBLIC" / "NETDIR.TAB";
  if (fs::exists(netdir, ec)) {
    fault = netdir.string() + " exists already";
    return false;
  }
  if (!fs::is_regular_file(o.mhsuser, ec)) {
    fault = "no mhsuser program at " + o.mhsuser;
    return false;
  }
  for (const fs::path& d : {root / "EXE", root / "MAIL" / "PUBLIC", root / "MAIL" / "USERS",
                            root / "MAIL" / "GATES" / "TQ" / "PUBLIC"}) {
    // A directory that exists already is no error here; ec is set only when one cannot be made.
    fs::create_directories(d, ec);
    if (ec) {
      fault = "cannot make " + d.string() + ": " + ec.message();
      return false;
    }
  }
  // A copy, not a link: the tree keeps working when the build moves, and a
  // link out of the volume would not be followed by the DOS layer anyway.
  const fs::path exe = root / "EXE" / "MHSUSER.EXE";
  fs::copy_file(o.mhsuser, exe, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fault = "cannot copy " + o.mhsuser + ": " + ec.message();
    return false;
  }
  // Sets mode 0755, whatever mode the copied program had.
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec, ec);

  // The count constructor keeps the 300 NULs, which a literal would end at. With the 34 bytes of
  // the first line before them, the version stamp starts at byte 334.
  std::string version = "MZ simulated MHS version utility\r\n" + std::string(300, '\0') +
                        std::string(mhs::VersionStamp) + " " + o.version + "\r\n";
  mhs::RawRecord admin = UserRecord(o.admin, o.adminValue, "", "");
  PutField(admin, user::FullName, "MHS administrator");
  // The host record must come first: MHSUSER passes over record 0 without looking at its kind, and
  // ListNetdir prints it as the host. The administrator follows as record 1, the only user of a
  // new tree.
  const mhs::RawRecord host = HostRecord(o.host, o.admin);
  std::string table(reinterpret_cast<const char*>(host.data()), host.size());
  table.append(reinterpret_cast<const char*>(admin.data()), admin.size());
  // Each write runs only if the one before succeeded, so fault names the first file that failed.
  // MHS.LCK gets a single zero byte; MHSUSER locks it but never reads it.
  return WriteWholeFile((root / "EXE" / "MHSVER.COM").string(), version, fault) &&
         WriteWholeFile((root / "MAIL" / "PUBLIC" / "MHS.LCK").string(), std::string(1, '\0'), fault) &&
         WriteWholeFile(netdir.string(), table, fault);
}

void ListNetdir(const std::string& bytes, std::ostream& out, bool numbered) {
  // The division drops a partial record, which the last lines report: 300 bytes are two records of
  // 128 and 44 bytes left over.
  const std::size_t count = bytes.size() / mhs::RecordSize;
  for (std::size_t i = 0; i < count; ++i) {
    mhs::RawRecord r;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * mhs::RecordSize), mhs::RecordSize, r.begin());
    if (numbered) {
      char num[32];
      // Numbers count from 0, so the host setup record is 0 and the first record after it 1.
      std::snprintf(num, sizeof num, "%4zu  ", i);
      out << num;
    }
    if (i == 0) {
      out << "host  " << EscapeControlChars(FieldText(r, mhs::host::HostName)) << "  administrator "
          << EscapeControlChars(FieldText(r, mhs::host::AdminName)) << "\n";
      continue;
    }
    const std::string name = EscapeControlChars(FieldText(r, user::Name));
    // Padding is measured on the escaped name, as that is what gets printed. The test keeps the
    // unsigned subtraction from wrapping round when escapes make the name longer than 8.
    std::string padded = name + std::string(name.size() < 8 ? 8 - name.size() : 0, ' ');
    switch (r[0]) {
      case mhskind::User: {
        // Empty slots keep their commas, so the place of each application shows: MHS, an empty
        // slot and X give "MHS,,X". Commas at the end are then dropped, and a user with no
        // application at all shows "-".
        std::string apps;
        for (std::size_t k = 1; k <= user::SlotCount; ++k) {
          std::string a = FieldText(r, {user::SlotOffset(k), user::SlotWidth});
          apps += (k > 1 ? "," : "") + EscapeControlChars(a);
        }
        while (!apps.empty() && apps.back() == ',') apps.pop_back();
        out << "user  " << padded << "  \"" << EscapeControlChars(FieldText(r, user::FullName)) << "\"  apps "
            << (apps.empty() ? "-" : apps) << "  value " << EscapeControlChars(FieldText(r, user::Value));
        const std::string owner = FieldText(r, UserOwner);
        if (!owner.empty()) out << "  owner " << EscapeControlChars(owner);
        out << "\n";
        break;
      }
      // Applications and gateways share one layout; the type is printed for gateways only, the one
      // kind for which MHSUSER fills it.
      case mhskind::Application:
      case mhskind::Gateway:
        out << (r[0] == mhskind::Application ? "app   " : "gate  ") << padded << "  \""
            << EscapeControlChars(FieldText(r, mhsapp::Description)) << "\"  code " << EscapeControlChars(FieldText(r, mhsapp::Code));
        if (r[0] == mhskind::Gateway) out << "  type " << EscapeControlChars(FieldText(r, mhsapp::Type));
        out << "  value " << EscapeControlChars(FieldText(r, mhsapp::Value)) << "\n";
        break;
      default:
        // The kind is widened to int because a stream would print the byte itself as a character.
        out << "kind " << int{r[0]} << "  " << name << "\n";
        break;
    }
  }
  if (bytes.size() % mhs::RecordSize != 0)
    out << (numbered ? "      (" : "(") << bytes.size() % mhs::RecordSize << " bytes of a partial record)\n";
}

}  // namespace tq::sim
