// The demo layouts and the making of a site from a DemoSite.
#include "sim/demo_site.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>

#include "contracts/mhs_interface.h"
#include "sim/host_io.h"
#include "sim/mhs/sim_mhs.h"
#include "sim/net_types.h"
#include "sim/product_files.h"
#include "sim/server_state.h"
#include "sim/workstation_file.h"

namespace tq::sim {
namespace {

namespace fs = std::filesystem;

constexpr char ProductServer[] = "FS1";
constexpr char SecondServer[] = "FS2";
constexpr char ProductDir[] = "TESSIMAL";  // on SYS of both servers
constexpr char AdminName[] = "ADMIN";
constexpr char AdminValue[] = "MHS";
constexpr uint32_t SupervisorId = 0x00000001, EveryoneId = 0x02000001;
constexpr uint32_t Fs1AccountId = 0x1A000001, Fs2AccountId = 0x2A000001;

// The installation's messages for run-time errors, as the product ships
// them in TR.TQS (%1, %2, %3: code, address, program).
const std::map<int, std::string>& Messages() {
  static const std::map<int, std::string> m = {
      {57, "File not found at %1 in %2."},
      {58, "A file DIZERUZA needs is missing; check the product directory."},
      {59, "Path not found at %1 in %2."},
      {60, "A directory DIZERUZA needs is missing or the server is down."},
      {61, "Access denied at %1 in %2."},
      {62, "Check the file's attributes and your rights on the directory."},
      {63, "Disk write error at %1 in %2: the disk may be full."},
      {64, "Device error %1 at %2 in %3."},
      {65, "Check the server and the network connection, then run DIZERUZA again."},
      {66, "DOS error %1 at %2 in %3."},
      {67, "Input/output error %1 at %2 in %3."},
      {68, "Run-time error %1 at %2 in %3."},
  };
  return m;
}

// FS1's installation. Names that the short-name rules treat specially:
// an apostrophe and a hyphen (O'Brien-Smith), a hyphen kept (Wu-Chen),
// blanks dropped (De La Cruz), an empty last name (Cher), two default
// names that collide (Jane and John Smith, Jane first so that the refusal
// lands on her), one name key for two users (Mary Ann Lee, Mary Ann-Lee),
// and a default name that the address book gives to David Miller of FS2.
std::vector<DemoUser> Fs1Users() {
  return {
      {"Ann", "Lee", "ALEE", 0x1B000010, "ALEE", true},
      {"Robert", "Brown", "RBROWN", 0x1B000017, "RBROWN", true},
      {"Mary", "O'Brien-Smith", "MOBRIENS", 0x1B00001E, "MOBRIEN", true},
      {"Jane", "Smith", "JASMITH", 0x1B0000F7, "", true},
      {"John", "Smith", "JSMITH", 0x1B000025, "JSMITH", true},
      {"Carol", "Jones", "CJONES", 0x1B00002C, "CJONES", true},
      {"David", "Miller", "DMILLER", 0x1B000033, "", true},
      {"Elena", "Garcia", "EGARCIA", 0x1B00003A, "EGARCIA", true},
      {"Frank", "Wilson", "FWILSON", 0x1B000041, "FWILSON", false},
      {"Grace", "Moore", "GMOORE", 0x1B000048, "GMOORE", true},
      {"Henry", "Taylor", "HTAYLOR", 0x1B00004F, "HTAYLOR", true},
      {"Irene", "Anderson", "IANDERSO", 0x1B000056, "IANDERSO", true},
      {"James", "Thomas", "JTHOMAS", 0x1B00005D, "JTHOMAS", true},
      {"Karen", "Jackson", "KJACKSON", 0x1B000064, "KJACKSON", true},
      {"Louis", "White", "LWHITE", 0x1B00006B, "LWHITE", false},
      {"Monica", "Harris", "MHARRIS", 0x1B000072, "MHARRIS", true},
      {"Nathan", "Martin", "NMARTIN", 0x1B000079, "NMARTIN", true},
      {"Olivia", "Thompson", "OTHOMPSO", 0x1B000080, "OTHOMPSO", true},
      {"Peter", "Robinson", "PROBINSO", 0x1B000087, "PROBINSO", true},
      {"Quinn", "Clark", "QCLARK", 0x1B00008E, "QCLARK", true},
      {"Rachel", "Lewis", "RLEWIS", 0x1B000095, "RLEWIS", true},
      {"Samuel", "Walker", "SWALKER", 0x1B00009C, "SWALKER", true},
      {"Teresa", "Hall", "THALL", 0x1B0000A3, "THALL", true},
      {"Ulrich", "Allen", "UALLEN", 0x1B0000AA, "UALLEN", true},
      {"Vera", "Young", "VYOUNG", 0x1B0000B1, "VYOUNG", true},
      {"Walter", "King", "WKING", 0x1B0000B8, "WKING", true},
      {"Xavier", "Wright", "XWRIGHT", 0x1B0000BF, "XWRIGHT", true},
      {"Yvonne", "Scott", "YSCOTT", 0x1B0000C6, "YSCOTT", true},
      {"Zachary", "Green", "ZGREEN", 0x1B0000CD, "ZGREEN", true},
      {"Alice", "Baker", "ABAKER", 0x1B0000D4, "ABAKER", true},
      {"Bernard", "Adams", "BADAMS", 0x1B0000DB, "BADAMS", true},
      {"Cecilia", "Nelson", "CNELSON", 0x1B0000E2, "CNELSON", true},
      {"Dominic", "Carter", "DCARTER", 0x1B0000E9, "DCARTER", true},
      {"Anna", "Leeds", "ALEEDS", 0x1B0000F0, "ALEEDS", true},
      {"Cher", "", "CHER", 0x1B0000FE, "", true},
      {"Li", "Wu-Chen", "LWUCHEN", 0x1B000105, "LWU-CHEN", true},
      {"Mary Ann", "Lee", "MALEE", 0x1B00010C, "MLEE", true},
      {"Mary", "Ann-Lee", "MANNLEE", 0x1B000113, "", true},
      {"Sean", "O'Neil", "SONEIL", 0x1B00011A, "SONEIL", true},
      {"Oscar", "De La Cruz", "ODELACRU", 0x1B000121, "ODELAC", true},
      {"Hannah", "Schmidt", "HSCHMIDT", 0x1B000128, "HSCHMIDT", true},
      {"Tom", "Baker", "TBAKER", 0x1B00012F, "TBAKER", true},
      {"Nina", "Patel", "NPATEL", 0x1B000136, "NPATEL", true},
  };
}

std::vector<DemoGroup> Fs1Groups() {
  return {
      {"SALES TEAM", "ANN LEE, ROBERT BROWN, CAROL JONES", "SALES"},
      {"MARKETING", "GRACE MOORE, HENRY TAYLOR, TOM BAKER", "MKT"},
      {"EVERYONE ON FS1", "ANN LEE, ROBERT BROWN, JOHN SMITH, CAROL JONES, ELENA GARCIA", "FS1"},
      {"(R=D)", "PETER ROBINSON, QUINN CLARK", "RD"},
  };
}

std::vector<DemoUser> Fs2Users() {
  return {
      {"David", "Miller", "DMILLER", 0x2B000010, "DMILLER", true},
      {"Kim", "Wong", "KWONG", 0x2B000017, "KWONG", true},
  };
}

// What the product's address book on FS1 knows: the people registered
// with MHS, each with the server they belong to (John Smith without one).
std::vector<BookEntry> Book(const DemoSite& s) {
  std::vector<BookEntry> book;
  auto add = [&](const DemoUser& u, const std::string& server) {
    BookEntry e;
    e.address = u.saved + " @ " + s.mhsHost;
    e.first = u.first;
    e.last = u.last;
    e.hasThird = !server.empty();
    e.third = server;
    book.push_back(e);
  };
  if (s.earlierSave)
    for (const DemoUser& u : s.users)
      if (!u.saved.empty()) add(u, u.saved == "JSMITH" ? "" : ProductServer);
  for (const DemoUser& u : s.fs2Users) add(u, SecondServer);
  return book;
}

DemoSite Standard() {
  DemoSite s;
  s.layout = "standard";
  s.users = Fs1Users();
  s.groups = Fs1Groups();
  s.fs2Users = Fs2Users();
  s.book = Book(s);
  return s;
}

// The largest site the program is made for: a full table of users and as
// many groups, all saved before under distinct names that the address book
// confirms, in an MHS directory and an address book of 20,000 each.
DemoSite Maximal() {
  static const char* const firsts[] = {
      "Ann",   "Bert",  "Clara", "Dario", "Edith", "Felix",  "Gina",  "Hugo",  "Ines",  "Jonas",
      "Karin", "Lars",  "Mona",  "Nils",  "Olga",  "Pavel",  "Queenie", "Rolf", "Sina", "Timo",
      "Ute",   "Viktor", "Wanda", "Xaver", "Yara", "Zeno",   "Alma",  "Boris", "Cora",  "Dirk",
      "Elke",  "Fritz", "Greta", "Hanno", "Ilse",  "Jakob",  "Kira",  "Lutz",  "Maren", "Nora"};
  static const char* const lasts[] = {
      "Albers", "Brandt", "Conrad", "Dietz",  "Ebert",  "Fuchs",  "Graf",   "Hahn",   "Ihle",   "Jung",
      "Kraus",  "Lorenz", "Mayer",  "Nagel",  "Otto",   "Peters", "Quast",  "Roth",   "Sauer",  "Thiel",
      "Ulrich", "Vogel",  "Weber",  "Xylander", "Yilmaz", "Zander", "Arndt", "Busch", "Dahl", "Engel"};
  constexpr std::size_t Users = 1200, Groups = 1200, NetdirRecords = 20000, BookEntries = 20000;
  DemoSite s;
  s.layout = "maximal";
  s.fs2Users = Fs2Users();
  char text[32];
  for (std::size_t i = 0; i < Users; ++i) {
    DemoUser u;
    u.first = firsts[i % 40];
    u.last = lasts[(i / 40) % 30];
    std::snprintf(text, sizeof text, "U%04zu", i + 1);
    u.login = text;
    u.id = 0x1C000000u + static_cast<uint32_t>(i + 1);
    std::snprintf(text, sizeof text, "%c%.3s%04zu", u.first[0], u.last.c_str(), i + 1);
    u.saved = Upper(text);
    u.mhsAccess = i % 10 != 0;
    s.users.push_back(u);
  }
  for (std::size_t i = 0; i < Groups; ++i) {
    DemoGroup g;
    std::snprintf(text, sizeof text, "PROJECT %04zu", i + 1);
    g.name = text;
    const DemoUser& a = s.users[i % Users];
    const DemoUser& b = s.users[(i * 7 + 3) % Users];
    g.members = Upper(a.first + " " + a.last + ", " + b.first + " " + b.last);
    std::snprintf(text, sizeof text, "P%04zu", i + 1);
    g.saved = text;
    s.groups.push_back(g);
  }
  // Host, administrator, the two installations' entries, application and
  // gateway: the rest are MHS users of other hosts.
  s.otherMhsUsers = NetdirRecords - (2 + Users + Groups + s.fs2Users.size() + 2);
  s.book = Book(s);
  for (std::size_t i = 1; s.book.size() < BookEntries; ++i) {
    BookEntry e;
    std::snprintf(text, sizeof text, "M%07zu", i);
    e.address = std::string(text) + " @ " + s.mhsHost;
    e.first = "Mail";
    e.last = "User " + std::to_string(i);
    e.third = "FS3";
    e.hasThird = true;
    s.book.push_back(e);
  }
  return s;
}

// --- writing ---------------------------------------------------------------

void Fail(const std::string& what) { throw DemoSiteError(what); }

void WriteFile(const fs::path& p, std::string_view bytes) {
  std::string fault;
  if (!WriteWholeFile(p.string(), bytes, fault)) Fail(fault);
}

std::string ReadFile(const fs::path& p) {
  std::string text, fault;
  if (!ReadRegularFile(p.string(), text, fault)) Fail(p.string() + " " + fault);
  return text;
}

void MakeDirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) Fail("cannot make " + p.string() + ": " + ec.message());
}

// The product's files carry the date of its release, and so do their
// copies in the gateway directory (a copy keeps its source's stamp).
void StampRelease(const fs::path& p) {
  std::tm tm{};
  tm.tm_year = 94;
  tm.tm_mon = 4;
  tm.tm_mday = 2;
  tm.tm_hour = 9;
  tm.tm_min = 30;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  const utimbuf times{t, t};
  if (::utime(p.c_str(), &times) != 0) Fail("cannot set the time of " + p.string());
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

std::string UsersText(const std::vector<DemoUser>& users, const std::string& server) {
  std::vector<std::string> lines;
  for (const DemoUser& u : users)
    lines.push_back("\"" + u.first + "\",\"" + u.last + "\",\"" + server + "\\SYS:MAIL\\" + FormatObjectId(u.id) + "\"");
  return Lines(lines);
}

// The names a group entry gets: before and after the first blank of the
// name with its blanks collapsed and its protecting parentheses removed.
SavedEntry GroupEntry(const DemoGroup& g) {
  std::string name = g.name;
  if (name.size() >= 2 && name.front() == '(' && name.back() == ')') name = name.substr(1, name.size() - 2);
  SavedEntry e;
  const std::size_t blank = name.find(' ');
  if (blank == std::string::npos) {
    e.last = name;
  } else {
    e.first = name.substr(0, blank);
    e.last = name.substr(blank + 1);
  }
  e.shortName = g.saved;
  // As the first save left it: without a TQNETDIR.TAB every entry starts
  // with access, groups too, and keeps it from then on.
  e.mhsAccess = true;
  return e;
}

// The entries of the earlier save, in the order a save writes them (by
// upper-cased short name, equal ones in table order).
std::vector<SavedEntry> EarlierSave(const DemoSite& s) {
  std::vector<SavedEntry> entries;
  for (const DemoUser& u : s.users)
    if (!u.saved.empty()) entries.push_back({u.first, u.last, u.saved, u.id, u.mhsAccess});
  for (const DemoGroup& g : s.groups)
    if (!g.saved.empty()) entries.push_back(GroupEntry(g));
  std::stable_sort(entries.begin(), entries.end(), [](const SavedEntry& a, const SavedEntry& b) {
    return Upper(a.shortName) < Upper(b.shortName);
  });
  return entries;
}

// A user record as the user utility adds it and the save then edits it:
// TQ first, MHS second, the full name filled in.
mhs::RawRecord RegisteredUser(const std::string& shortName, const std::string& fullName, const std::string& owner) {
  mhs::RawRecord r = UserRecord(shortName, AdminValue, owner, "");
  PutField(r, {mhs::user::SlotOffset(1), mhs::user::SlotWidth}, "TQ");
  PutField(r, {mhs::user::SlotOffset(2), mhs::user::SlotWidth}, "MHS");
  PutField(r, mhs::user::FullName, fullName.substr(0, mhs::user::FullName.width));
  return r;
}

mhs::RawRecord Registration(uint8_t kind, const std::string& code) {
  mhs::RawRecord r{};
  r[0] = kind;
  PutField(r, mhsapp::Name, "TQ");
  PutField(r, mhsapp::Description, "The Tessimal");
  PutField(r, mhsapp::Value, AdminValue);
  PutField(r, mhsapp::Code, code);
  if (kind == mhskind::Gateway) PutField(r, mhsapp::Type, "4");
  return r;
}

std::string NameOf(const mhs::RawRecord& r) { return FieldText(r, mhs::user::Name); }

// NETDIR.TAB after the earlier saves of both installations: the host setup
// record, the users in name order (the administrator among them), then the
// product's application and gateway.
void WriteEarlierNetdir(const fs::path& netdir, const DemoSite& s) {
  const std::string old = ReadFile(netdir);
  if (old.size() < 2 * mhs::RecordSize) Fail(netdir.string() + " lacks its first records");
  auto record = [&](std::size_t i) {
    mhs::RawRecord r;
    std::copy_n(old.begin() + static_cast<std::ptrdiff_t>(i * mhs::RecordSize), mhs::RecordSize, r.begin());
    return r;
  };
  std::vector<mhs::RawRecord> users{record(1)};
  auto owner = [&](const DemoUser& u, const std::string& server) {
    return server == s.mhsServer && u.id != 0 ? u.login : std::string("TESSIMAL");
  };
  if (s.earlierSave) {
    for (const DemoUser& u : s.users)
      if (!u.saved.empty())
        users.push_back(RegisteredUser(u.saved, SavedFullName({u.first, u.last, u.saved}), owner(u, ProductServer)));
    for (const DemoGroup& g : s.groups)
      if (!g.saved.empty()) users.push_back(RegisteredUser(g.saved, SavedFullName(GroupEntry(g)), "TESSIMAL"));
    for (const DemoUser& u : s.fs2Users)
      users.push_back(RegisteredUser(u.saved, SavedFullName({u.first, u.last, u.saved}), owner(u, SecondServer)));
  }
  for (std::size_t i = 1; i <= s.otherMhsUsers; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "M%07zu", i);
    mhs::RawRecord r = UserRecord(name, AdminValue, "", "");
    PutField(r, mhs::user::FullName, "Mail user " + std::to_string(i));
    users.push_back(r);
  }
  std::stable_sort(users.begin(), users.end(),
                   [](const mhs::RawRecord& a, const mhs::RawRecord& b) { return NameOf(a) < NameOf(b); });
  for (std::size_t i = 1; i < users.size(); ++i)
    if (NameOf(users[i]) == NameOf(users[i - 1])) Fail("two MHS users named " + NameOf(users[i]));
  std::string table = old.substr(0, mhs::RecordSize);
  auto append = [&](const mhs::RawRecord& r) { table.append(reinterpret_cast<const char*>(r.data()), r.size()); };
  for (const mhs::RawRecord& r : users) append(r);
  if (s.earlierSave) {
    append(Registration(mhskind::Application, "71"));  // HL=ON
    append(Registration(mhskind::Gateway, "70"));
  }
  WriteFile(netdir, table);
}

BinderyObject User(const std::string& name, uint32_t id, const std::string& password) {
  BinderyObject o;
  o.id = id;
  o.type = 1;
  o.name = name;
  if (!password.empty()) o.SetPassword(password);
  return o;
}

ServerState ServerBase(const DemoSite& s, uint32_t accountId) {
  ServerState st;
  st.objects.push_back(User("SUPERVISOR", SupervisorId, s.supervisorPassword));
  BinderyObject account = User("TESSIMAL", accountId, s.accountPassword);
  account.groups = {"EVERYONE"};
  st.objects.push_back(account);
  BinderyObject everyone;
  everyone.id = EveryoneId;
  everyone.type = 2;
  everyone.name = "EVERYONE";
  st.objects.push_back(everyone);
  st.trustees["SYS:PUBLIC"][EveryoneId] = *ParseRights("RF");
  return st;
}

void AddUsers(ServerState& st, const std::vector<DemoUser>& users) {
  for (const DemoUser& u : users) {
    if (!ValidBinderyName(u.login) || u.id == 0 || st.Find(u.id) || st.Find(u.login, 1))
      Fail("user " + u.login + " cannot join the bindery");
    BinderyObject o = User(u.login, u.id, "");
    o.groups = {"EVERYONE"};
    st.objects.push_back(o);
  }
}

std::string WorkstationText(const DemoSite& s) {
  std::ostringstream t;
  t << "# The workstation of a demo site (layout " << s.layout << "), made by nwsim demo.\n"
    << "# Logged in as SUPERVISOR on FS1, whose volume SYS is drive F:; the product\n"
    << "# directory F:\\TESSIMAL (FS1\\SYS:TESSIMAL) is the current directory and holds\n"
    << "# the program. FS2 is a second server, not attached. MHS is at " << s.MhsPath() << ".\n"
    << "[workstation]\ncurrent_drive = \"F\"\nprogram = 'F:\\TESSIMAL\\DIZERUZA.EXE'\n\n";
  if (s.mvVariable) t << "[environment]\nMV = '" << s.MhsPath() << "'\n\n";
  t << "[drives.C]\npath = \"c\"\n\n"
    << "[drives.F]\nserver = \"FS1\"\nvolume = \"SYS\"\ncurrent_dir = 'TESSIMAL'\n\n"
    << "[network]\nstate_dir = \"state\"\n\n"
    << "[servers.FS1]\nversion = \"3.11\"\naddress = \"00000010:000000000001:0451\"\n"
    << "volumes = { SYS = \"fs1/sys\", VOL1 = \"fs1/vol1\" }\n\n"
    << "[servers.FS2]\nversion = \"" << s.fs2Version << "\"\naddress = \"00000020:000000000001:0451\"\n"
    << "volumes = { SYS = \"fs2/sys\" }\n\n"
    << "[[connections]]\nserver = \"FS1\"\nuser = \"SUPERVISOR\"\n";
  return t.str();
}

// The host directory of a volume of the site.
fs::path VolumeDir(const fs::path& root, const std::string& server, const std::string& volume) {
  std::string s = server, v = volume;
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!((s == "fs1" && (v == "sys" || v == "vol1")) || (s == "fs2" && v == "sys")))
    Fail("the site has no volume " + server + "\\" + volume + ":");
  return root / s / v;
}

// A directory path below a volume, "\"-separated.
fs::path Below(fs::path dir, const std::string& dosPath) {
  std::stringstream parts(dosPath);
  std::string part;
  while (std::getline(parts, part, '\\'))
    if (!part.empty()) {
      if (part == "." || part == "..") Fail("\"" + dosPath + "\" leaves its volume");
      dir /= part;
    }
  return dir;
}

void CheckEmpty(const fs::path& root) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(root, ec);
  if (ec || !fs::exists(st)) return;
  if (!fs::is_directory(st)) Fail(root.string() + " exists and is not a directory");
  if (!fs::is_empty(root, ec) || ec) Fail(root.string() + " is not empty");
}

void LayOut(const fs::path& root, const DemoSite& s, const std::string& mhsuser) {
  for (const char* d : {"c", "state", "fs1/sys/PUBLIC", "fs1/sys/TESSIMAL/BOOK", "fs1/vol1", "fs2/sys/PUBLIC",
                        "fs2/sys/TESSIMAL/BOOK"})
    MakeDirs(root / d);
  WriteFile(root / DemoSiteMarker, "A simulated site made by nwsim demo, layout " + s.layout +
                                       " (see docs/demo.md).\nThe program runs on it with\n"
                                       "  NWSIM_WORKSTATION=" + fs::absolute(root / "workstation.toml").string() +
                                       " dizeruza\n");
  WriteFile(root / "workstation.toml", WorkstationText(s));

  // FS1's installation.
  const fs::path product = root / "fs1/sys" / ProductDir;
  const std::string productPath = std::string(ProductServer) + "\\SYS:" + ProductDir;
  WriteFile(product / "TQUSERS.TXT", UsersText(s.users, ProductServer));
  std::vector<std::string> groups;
  // A name in parentheses needs its "=" right after the ")" to lose them.
  for (const DemoGroup& g : s.groups)
    groups.push_back(g.name + (!g.name.empty() && g.name.back() == ')' ? "= " : " = ") + g.members + ";");
  WriteFile(product / "GROUPS.DEF", Lines(groups));
  WriteFile(product / "SYS.TQC", Lines({"HL=ON", "AP=BOOK"}));
  WriteFile(product / "XSERVERS.TXT", Lines({"; The servers that can be named on the command line.",
                                             "FS1 = FS1\\SYS:TESSIMAL", "FS2 = FS2\\SYS:TESSIMAL"}));
  WriteFile(product / "MHSSRVRS.TXT", Lines({"; The installations of Tessimal that share one MHS.",
                                             "FS1 = FS1\\SYS:TESSIMAL   XUSERS XGROUPS",
                                             "FS2 = FS2\\SYS:TESSIMAL   REMOTE"}));
  WriteFile(product / "BOOK.IDX", "Tessimal address book index (installation marker)\r\n");
  try {
    WriteAddressBook((product / "BOOK").string(), s.book);
  } catch (const std::exception& e) {
    Fail(std::string("address book: ") + e.what());
  }
  WriteFile(product / "PW.TQS", PasswordFileBytes(s.accountPassword));
  WriteFile(product / "TR.TQS", MessageCatalogueBytes(Messages()));
  WriteFile(product / "VEVODO.EXE", "VEVODO: the Tessimal MHS gateway program of the demo site.\r\n");
  for (const char* f : {"TR.TQS", "VEVODO.EXE", "PW.TQS", "BOOK.IDX"}) StampRelease(product / f);
  if (s.mhsPathFile) WriteFile(product / "MHSPATH.TXT", Lines({s.MhsPath() + "\\MAIL\\GATES\\TQ\\PUBLIC"}));
  const std::string mhsMail = s.MhsPath() + "\\MAIL";
  if (s.earlierSave) {
    const std::vector<SavedEntry> saved = EarlierSave(s);
    WriteFile(product / "MHSUSERS.TXT", MhsUsersText(saved, s.mhsHost));
    WriteFile(product / "TQNETDIR.TAB", TqNetdirBytes(saved, ProductServer, mhsMail));
  }

  // FS2's installation: its users, and what an installation needs for a
  // save on the command line's road: the F10 check reads the address book
  // of the named installation, and a run-time error its TR.TQS.
  const fs::path second = root / "fs2/sys" / ProductDir;
  WriteFile(second / "TQUSERS.TXT", UsersText(s.fs2Users, SecondServer));
  WriteFile(second / "SYS.TQC", Lines({"HL=ON", "AP=BOOK"}));
  WriteFile(second / "MHSPATH.TXT", Lines({s.MhsPath() + "\\MAIL\\GATES\\TQ\\PUBLIC"}));
  for (const char* f : {"BOOK/TQBOOK.TXT", "BOOK/TQBOOK.IDX"}) WriteFile(second / f, ReadFile(product / f));
  for (const char* f : {"BOOK.IDX", "PW.TQS", "TR.TQS", "VEVODO.EXE"}) {
    WriteFile(second / f, ReadFile(product / f));
    StampRelease(second / f);
  }

  // MHS, with the tree the simulated MHS makes.
  const fs::path mhsHost = Below(VolumeDir(root, s.mhsServer, s.mhsVolume), s.mhsDir);
  MakeDirs(mhsHost);
  MhsTreeOptions o;
  o.host = s.mhsHost;
  o.admin = AdminName;
  o.adminValue = AdminValue;
  o.version = s.mhsVersion;
  o.mhsuser = mhsuser;
  std::string fault;
  if (!CreateMhsTree(mhsHost.string(), o, fault)) Fail(fault);
  WriteEarlierNetdir(mhsHost / "MAIL/PUBLIC/NETDIR.TAB", s);
  const fs::path gateway = mhsHost / "MAIL/GATES/TQ/PUBLIC";
  if (s.earlierSave) {
    WriteFile(gateway / "TQPATH.TXT", Lines({productPath}));
    for (const char* f : {"VEVODO.EXE", "TR.TQS"}) {
      WriteFile(gateway / f, ReadFile(product / f));
      StampRelease(gateway / f);
    }
  }

  // The servers' binderies, rights and attributes.
  ServerState fs1 = ServerBase(s, Fs1AccountId);
  AddUsers(fs1, s.users);
  ServerState fs2 = ServerBase(s, Fs2AccountId);
  AddUsers(fs2, s.fs2Users);
  fs2.trustees[std::string("SYS:") + ProductDir][Fs2AccountId] = *ParseRights("ALL");
  const std::string mhsKey = s.mhsVolume + ":" + s.mhsDir;
  if (s.mhsServer == SecondServer) fs2.trustees[mhsKey][Fs2AccountId] = *ParseRights("ALL");
  if (s.earlierSave) {
    // The earlier save made the product's files shareable.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(product, ec))
      if (e.is_regular_file(ec))
        fs1.attributes[std::string("SYS:") + ProductDir + "\\" + e.path().filename().string()] = 0x80;
  }
  try {
    SaveServerState((root / "state/FS1.toml").string(), fs1, ProductServer);
    SaveServerState((root / "state/FS2.toml").string(), fs2, SecondServer);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

}  // namespace

std::vector<std::string> DemoLayoutNames() { return {"standard", "remote-mhs", "old-mhs", "fresh", "maximal"}; }

std::optional<DemoSite> DemoLayout(std::string_view name) {
  if (name == "maximal") return Maximal();
  DemoSite s = Standard();
  if (name == "standard") return s;
  if (name == "remote-mhs") {
    s.layout = "remote-mhs";
    s.mhsServer = SecondServer;
    return s;
  }
  if (name == "old-mhs") {
    s.layout = "old-mhs";
    s.mhsVolume = "VOL1";
    s.mhsVersion = "1.10";
    s.mhsPathFile = false;
    s.mvVariable = true;
    return s;
  }
  if (name == "fresh") {
    // A first installation: no earlier save, and MHS found at the root of
    // SYS. The address book knows the people of FS2's installation all the
    // same.
    s.layout = "fresh";
    s.earlierSave = false;
    s.mhsPathFile = false;
    s.book = Book(s);
    return s;
  }
  return std::nullopt;
}

void MakeDemoSite(const std::string& dir, const DemoSite& s, const std::string& mhsuser) {
  if (s.mhsServer != ProductServer && s.mhsServer != SecondServer) Fail("MHS must be on FS1 or FS2");
  const fs::path root(dir);
  CheckEmpty(root);
  std::error_code ec;
  const bool existed = fs::exists(root, ec);
  MakeDirs(root);
  // No half-made site is left behind: the directory was missing or empty.
  try {
    LayOut(root, s, mhsuser);
  } catch (...) {
    if (existed) {
      for (const auto& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
    } else {
      fs::remove_all(root, ec);
    }
    throw;
  }
}

}  // namespace tq::sim
