// MHSUSER.EXE of the simulated MHS: parsing the switches and changing
// NETDIR.TAB under MHS's lock, whole file by whole file.
#include "sim/mhs/mhsuser_tool.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "core/ascii.h"
#include "core/escape.h"
#include "dos/dos.h"
#include "dos/whole_file.h"
#include "sim/mhs/sim_mhs.h"

namespace tq::sim {
namespace {

namespace user = mhs::user;

const std::string NetdirName = "..\\MAIL\\PUBLIC\\NETDIR.TAB";
const std::string LockName = "..\\MAIL\\PUBLIC\\MHS.LCK";

bool Printable(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) { return c > ' ' && c < 0x7F; });
}
bool Digits(std::string_view v) {
  return !v.empty() && v.size() <= 3 &&
         std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Which switches each operation takes, besides -X and -V.
const std::map<int, std::string> Required = {{1, "UASO"}, {10, "ASEC"}, {31, "EHSTC"}};

struct Held {
  Dos& dos;
  uint16_t handle = 0;
  bool locked = false;
  ~Held() {
    if (locked) dos.UnlockRegion(handle, mhs::LockOffset, mhs::LockLength);
    if (handle) dos.Close(handle);
  }
};

int ReadAll(Dos& dos, const std::string& name, std::string& bytes) {
  uint16_t h = 0;
  if (int e = dos.Open(name, dosmode::Read | dosmode::DenyNone, h)) return e;
  char buf[8192];
  std::size_t n = 0;
  int e = 0;
  while ((e = dos.Read(h, buf, sizeof buf, n)) == 0 && n > 0) bytes.append(buf, n);
  dos.Close(h);
  return e;
}

mhs::RawRecord RecordAt(const std::string& bytes, std::size_t i) {
  mhs::RawRecord r;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * mhs::RecordSize), mhs::RecordSize, r.begin());
  return r;
}

std::string NameOf(const mhs::RawRecord& r) { return AsciiUpper(FieldText(r, user::Name)); }

std::string AsText(const mhs::RawRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.data()), r.size());
}

}  // namespace

std::optional<MhsUserRequest> ParseMhsUserArgs(const std::vector<std::string>& args,
                                               std::string& fault) {
  std::map<char, std::string> given;
  for (const std::string& a : args) {
    if (a.size() < 2 || a[0] != '-') {
      fault = "unexpected argument \"" + EscapeControlChars(a) + "\"";
      return std::nullopt;
    }
    const char s = AsciiUpper(a.substr(1, 1))[0];
    if (std::string_view("XUASOEHTCV").find(s) == std::string_view::npos) {
      fault = "unknown switch -" + EscapeControlChars(std::string(1, a[1]));
      return std::nullopt;
    }
    if (!given.emplace(s, a.substr(2)).second) {
      fault = "switch -" + std::string(1, s) + " given twice";
      return std::nullopt;
    }
  }
  MhsUserRequest r;
  const auto x = given.find('X');
  if (x == given.end() || (x->second != "01" && x->second != "10" && x->second != "31")) {
    fault = "one of -X01, -X10 and -X31 is needed";
    return std::nullopt;
  }
  r.operation = std::stoi(x->second);
  const std::string& needs = Required.at(r.operation);
  for (const auto& [s, v] : given) {
    if (s == 'X') continue;
    if (s == 'V') {
      if (!v.empty()) {
        fault = "-V takes no value";
        return std::nullopt;
      }
      r.verbose = true;
      continue;
    }
    if (needs.find(s) == std::string::npos) {
      fault = "-" + std::string(1, s) + " does not go with -X" + x->second;
      return std::nullopt;
    }
  }
  for (char s : needs)
    if (!given.count(s)) {
      fault = "-X" + x->second + " needs -" + std::string(1, s);
      return std::nullopt;
    }
  auto value = [&](char s) { return given.count(s) ? given[s] : std::string(); };
  r.user = value('U');
  r.application = value('A');
  r.value = value('S');
  r.owner = value('O');
  r.description = value('E');
  r.gateway = value('H');
  r.type = value('T');
  r.code = value('C');
  std::replace(r.description.begin(), r.description.end(), '_', ' ');
  const struct {
    char s;
    const std::string& v;
    std::size_t min, max;
  } limits[] = {{'U', r.user, 1, 8},  {'A', r.application, 1, 8}, {'H', r.gateway, 1, 8},
                {'S', r.value, 0, 8}, {'O', r.owner, 0, 48},      {'E', r.description, 0, 25}};
  for (const auto& l : limits) {
    if (needs.find(l.s) == std::string::npos) continue;
    // The description stands for blanks with "_", so blanks it may hold.
    const bool fits = l.v.size() >= l.min && l.v.size() <= l.max &&
                      (l.s == 'E' ? std::all_of(l.v.begin(), l.v.end(), [](char c) { return c >= ' ' && c < 0x7F; })
                                  : Printable(l.v));
    if (!fits) {
      fault = "-" + std::string(1, l.s) + " must be " + std::to_string(l.min) + " to " +
              std::to_string(l.max) + " printable characters without blanks";
      return std::nullopt;
    }
  }
  for (char s : std::string("CT"))
    if (needs.find(s) != std::string::npos && !Digits(value(s))) {
      fault = "-" + std::string(1, s) + " must be 1 to 3 digits";
      return std::nullopt;
    }
  return r;
}

int RunMhsUserTool(Dos& dos, const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err) {
  std::string fault;
  const std::optional<MhsUserRequest> req = ParseMhsUserArgs(args, fault);
  if (!req) {
    err << "MHSUSER: " << fault << "\n";
    return mhsuser_exit::BadArguments;
  }

  Held lock{dos};
  if (int e = dos.Open(LockName, dosmode::ReadWrite | dosmode::DenyNone, lock.handle)) {
    lock.handle = 0;
    err << "MHSUSER: cannot open " << LockName << " (DOS error " << e << ")\n";
    return mhsuser_exit::NoDirectory;
  }
  if (int e = dos.LockRegion(lock.handle, mhs::LockOffset, mhs::LockLength)) {
    if (e == doserr::LockViolation) {
      err << "MHSUSER: NETDIR.TAB is in use: another process holds MHS.LCK\n";
      return mhsuser_exit::Locked;
    }
    err << "MHSUSER: cannot lock MHS.LCK (DOS error " << e << ")\n";
    return mhsuser_exit::NoDirectory;
  }
  lock.locked = true;

  std::string bytes;
  if (int e = ReadAll(dos, NetdirName, bytes)) {
    err << "MHSUSER: cannot read " << NetdirName << " (DOS error " << e << ")\n";
    return mhsuser_exit::NoDirectory;
  }
  if (bytes.empty() || bytes.size() % mhs::RecordSize != 0) {
    err << "MHSUSER: " << NetdirName << " is damaged: " << bytes.size()
        << " bytes, not a host setup record and whole records of 128 bytes\n";
    return mhsuser_exit::NoDirectory;
  }
  const std::size_t count = bytes.size() / mhs::RecordSize;

  std::string changed;
  std::string what;
  if (req->operation == 1) {
    const std::string name = AsciiUpper(req->user);
    // Users stand in ascending order of their names: the new one goes
    // before the first greater name, else after the last user.
    std::size_t at = 0, lastUser = 0;
    for (std::size_t i = 1; i < count && at == 0; ++i) {
      const uint8_t* rec = reinterpret_cast<const uint8_t*>(bytes.data()) + i * mhs::RecordSize;
      if (rec[0] != mhs::kind::User) continue;
      const std::string other = NameOf(RecordAt(bytes, i));
      if (other == name) {
        if (req->verbose) out << "MHSUSER: user " << EscapeControlChars(name) << " is registered already\n";
        return mhsuser_exit::Done;
      }
      if (other > name) at = i;
      lastUser = i;
    }
    if (at == 0) at = lastUser + 1;
    const mhs::RawRecord rec = UserRecord(name, req->value, req->owner, req->application);
    changed = bytes.substr(0, at * mhs::RecordSize) + AsText(rec) + bytes.substr(at * mhs::RecordSize);
    what = "user " + EscapeControlChars(name) + " added";
  } else {
    const uint8_t kind = req->operation == 10 ? mhskind::Application : mhskind::Gateway;
    const std::string name = AsciiUpper(req->operation == 10 ? req->application : req->gateway);
    mhs::RawRecord rec{};
    rec[0] = kind;
    PutField(rec, mhsapp::Name, name);
    PutField(rec, mhsapp::Description, req->description);
    PutField(rec, mhsapp::Value, AsciiUpper(req->value));
    PutField(rec, mhsapp::Code, req->code);
    if (kind == mhskind::Gateway) PutField(rec, mhsapp::Type, req->type);
    std::size_t at = count;
    for (std::size_t i = 1; i < count; ++i) {
      const mhs::RawRecord r = RecordAt(bytes, i);
      if (r[0] == kind && NameOf(r) == name) at = i;
    }
    changed = bytes;
    if (at < count)
      changed.replace(at * mhs::RecordSize, mhs::RecordSize, AsText(rec));
    else
      changed += AsText(rec);
    what = std::string(kind == mhskind::Application ? "application " : "gateway ") + EscapeControlChars(name) +
           " registered";
  }
  if (changed != bytes) {
    if (int e = ReplaceFile(dos, NetdirName, changed)) {
      err << "MHSUSER: cannot replace " << NetdirName << " (DOS error " << e << "); it is unchanged\n";
      return mhsuser_exit::WriteFailed;
    }
  }
  if (req->verbose) out << "MHSUSER: " << what << "\n";
  return mhsuser_exit::Done;
}

}  // namespace tq::sim
