// MHSUSER.EXE of the simulated MHS: parsing the switches and changing
// NETDIR.TAB under MHS's lock, whole file by whole file.
#include "sim/mhs/mhsuser_tool.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <ostream>
#include <thread>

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

// A DOS file closed (and MHS.LCK's region unlocked first) at the end of
// scope or on Close.
struct HeldFile {
  Dos& dos;
  uint16_t handle = 0;
  bool locked = false;
  ~HeldFile() { Close(); }
  void Close() {
    // Closing the handle frees the region all the same, and nothing is
    // written through either file: neither result can matter here.
    if (locked) (void)dos.UnlockRegion(handle, mhs::LockOffset, mhs::LockLength);
    if (handle) (void)dos.Close(handle);
    handle = 0;
    locked = false;
  }
};

// Written to the new NETDIR.TAB a block at a time.
constexpr std::size_t OutputBlock = 512 * mhs::RecordSize;

// NETDIR.TAB read through a buffer of its own, block by block: a directory
// of tens of thousands of records is never held whole.
class NetdirReader {
 public:
  // From where the file stands.
  NetdirReader(Dos& dos, uint16_t handle) : dos_(dos), handle_(handle) {}
  // The same file through another handle, unread.
  void Reopened(uint16_t handle) {
    handle_ = handle;
    have_ = next_ = 0;
  }
  // To record n; 0 or the DOS error.
  int SeekRecord(std::size_t n) {
    uint32_t at = 0;
    have_ = next_ = 0;
    return dos_.Seek(handle_, static_cast<int64_t>(n * mhs::RecordSize), 0, at);
  }
  // The next whole record, nullptr at the end (a partial one is not
  // counted); 0 or the DOS error.
  int Next(const uint8_t*& rec) {
    rec = nullptr;
    if (next_ + mhs::RecordSize > have_) {
      // Keep a partial record's bytes, then fill up.
      std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(next_), buf_.begin() + static_cast<std::ptrdiff_t>(have_),
                buf_.begin());
      have_ -= next_;
      next_ = 0;
      std::size_t n = 0;
      if (int e = dos_.Read(handle_, buf_.data() + have_, buf_.size() - have_, n)) return e;
      have_ += n;
      if (have_ < mhs::RecordSize) return 0;
    }
    rec = buf_.data() + next_;
    next_ += mhs::RecordSize;
    return 0;
  }

 private:
  Dos& dos_;
  uint16_t handle_;
  std::array<uint8_t, 512 * mhs::RecordSize> buf_;
  std::size_t have_ = 0, next_ = 0;
};

// The order of a record's name against name, as the upper-cased texts
// compare: negative, zero or positive.
int CompareName(const uint8_t* rec, std::string_view name) {
  // One pass, as most names differ in their first character.
  const uint8_t* field = rec + user::Name.offset;
  for (std::size_t i = 0;; ++i) {
    const bool fieldEnd = i == user::Name.width || field[i] == 0, nameEnd = i == name.size();
    if (fieldEnd || nameEnd) return fieldEnd == nameEnd ? 0 : (fieldEnd ? -1 : 1);
    const auto c = static_cast<unsigned char>(AsciiUpper(static_cast<char>(field[i])));
    const unsigned char d = static_cast<unsigned char>(name[i]);
    if (c != d) return c < d ? -1 : 1;
  }
}

// The new file's records gathered into blocks, each written in one call.
class BlockWriter {
 public:
  explicit BlockWriter(FileReplacement& replacement) : replacement_(replacement) {}
  // A failed write is kept for error(); what follows it is dropped.
  void Put(const uint8_t* record) {
    if (error_ != 0) return;
    std::memcpy(buf_.data() + fill_, record, mhs::RecordSize);
    fill_ += mhs::RecordSize;
    if (fill_ == buf_.size()) Flush();
  }
  void Flush() {
    if (error_ == 0 && fill_ > 0)
      error_ = replacement_.Write(std::string_view(reinterpret_cast<const char*>(buf_.data()), fill_));
    fill_ = 0;
  }
  int& Error() { return error_; }

 private:
  FileReplacement& replacement_;
  std::array<uint8_t, OutputBlock> buf_;
  std::size_t fill_ = 0;
  int error_ = 0;
};

// For tests only: NWSIM_MHSUSER_DELAY_MS in the DOS environment holds the
// utility that long in the middle of its write (the new NETDIR.TAB begun),
// so that a test can act on its parent while it runs.
void TestDelay(Dos& dos) {
  const std::optional<std::string> v = dos.GetEnv("NWSIM_MHSUSER_DELAY_MS");
  if (!v || v->empty() || v->size() > 6 ||
      !std::all_of(v->begin(), v->end(), [](char c) { return c >= '0' && c <= '9'; }))
    return;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(*v)));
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

namespace {

// Locks MHS.LCK's region into lock; 0 or the exit code, reported to err.
int TakeLock(Dos& dos, HeldFile& lock, std::ostream& err) {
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
  return mhsuser_exit::Done;
}

// Opens NETDIR.TAB into file, at its start, and gives the number of its
// records; 0 or the exit code, reported to err. Under the lock.
int OpenNetdir(Dos& dos, HeldFile& file, std::size_t& count, std::ostream& err) {
  // What a replacement of an older MHSUSER left is put right while the
  // lock keeps every other writer out.
  (void)RecoverReplacedFile(dos, NetdirName);  // a failure: the open below tells
  uint32_t size = 0;
  int e = dos.Open(NetdirName, dosmode::Read | dosmode::DenyNone, file.handle);
  if (e != 0) file.handle = 0;
  if (e == 0) e = dos.Seek(file.handle, 0, 2, size);
  uint32_t start = 0;
  if (e == 0) e = dos.Seek(file.handle, 0, 0, start);
  if (e != 0) {
    err << "MHSUSER: cannot read " << NetdirName << " (DOS error " << e << ")\n";
    return mhsuser_exit::NoDirectory;
  }
  if (size == 0 || size % mhs::RecordSize != 0) {
    err << "MHSUSER: " << NetdirName << " is damaged: " << size
        << " bytes, not a host setup record and whole records of 128 bytes\n";
    return mhsuser_exit::NoDirectory;
  }
  count = size / mhs::RecordSize;
  return mhsuser_exit::Done;
}

// The records of NETDIR.TAB one after the other, each with its number
// (1 = the first), a read that fails reported to err.
struct RecordCursor {
  NetdirReader& reader;
  std::ostream& err;
  const uint8_t* record = nullptr;  // nullptr at the end
  std::size_t number = 0;
  bool Next() {
    if (int e = reader.Next(record)) {
      err << "MHSUSER: cannot read " << NetdirName << " (DOS error " << e << ")\n";
      return false;
    }
    ++number;
    return true;
  }
};

// What the request does to a NETDIR.TAB of count records.
struct NetdirEdit {
  mhs::RawRecord record{};
  std::size_t at = 0;    // the record's place
  bool insert = false;   // put before the record at `at`, else in its stead
  bool changed = true;   // false: the file stays as it is
  std::string what;      // the report, after "MHSUSER: "
};

// Adds the user of an -X01 request in one pass over NETDIR.TAB, open in
// file and read through reader from its start: the records are copied into
// the new file as the search reads them. A new file that could not be
// begun is reported only when the name turns out to be new. Open, the file
// could not be replaced: it is opened again after the new file is begun,
// past the host setup record already read. 0 or the exit code, reported
// to err; with -V, what was done to out.
int AddUser(Dos& dos, const MhsUserRequest& req, HeldFile& file, NetdirReader& reader, std::size_t count,
            std::ostream& out, std::ostream& err) {
  RecordCursor cursor{reader, err};
  const uint8_t*& r = cursor.record;
  const std::size_t& i = cursor.number;
  auto next = [&] { return cursor.Next(); };
  if (!next()) return mhsuser_exit::NoDirectory;  // the host setup record
  const std::string name = AsciiUpper(req.user);
  const mhs::RawRecord rec = UserRecord(name, req.value, req.owner, req.application);
  mhs::RawRecord host{};
  std::copy_n(r, mhs::RecordSize, host.begin());
  file.Close();
  FileReplacement replacement(dos);
  BlockWriter writer(replacement);
  int& e2 = writer.Error();
  e2 = replacement.Begin(NetdirName);
  if (e2 == 0) TestDelay(dos);
  const int begun = e2;
  int e3 = dos.Open(NetdirName, dosmode::Read | dosmode::DenyNone, file.handle);
  if (e3 != 0) file.handle = 0;
  reader.Reopened(file.handle);
  if (e3 == 0) e3 = reader.SeekRecord(1);
  if (e3 != 0) {
    err << "MHSUSER: cannot read " << NetdirName << " (DOS error " << e3 << ")\n";
    return mhsuser_exit::NoDirectory;
  }
  writer.Put(host.data());
  // Users stand in ascending order of their names: the new one goes
  // before the first greater name, else after the last user.
  std::size_t at = 0, lastUser = 0;
  while (true) {
    if (!next()) return mhsuser_exit::NoDirectory;
    if (!r) break;
    if (r[0] == mhs::kind::User) {
      const int order = CompareName(r, name);
      if (order == 0) {
        if (req.verbose) out << "MHSUSER: user " << EscapeControlChars(name) << " is registered already\n";
        return mhsuser_exit::Done;  // the new file goes with the replacement
      }
      if (order > 0 && at == 0) {
        at = i - 1;
        writer.Put(rec.data());
      }
      if (at == 0) lastUser = i - 1;
    }
    writer.Put(r);
  }
  if (at == 0) {
    // No greater name: the records after the last user were copied
    // already; they are written again after the new one (a few records
    // at the end of the file, read a second time).
    at = lastUser + 1;
    writer.Flush();
    uint32_t pos = 0;
    if (e2 == 0) e2 = dos.Seek(replacement.Handle(), static_cast<int64_t>(at * mhs::RecordSize), 0, pos);
    writer.Put(rec.data());
    if ((e3 = reader.SeekRecord(at)) != 0) {
      err << "MHSUSER: cannot read " << NetdirName << " (DOS error " << e3 << ")\n";
      return mhsuser_exit::NoDirectory;
    }
    for (std::size_t k = at; k < count; ++k) {
      if (!next()) return mhsuser_exit::NoDirectory;
      if (!r) {
        err << "MHSUSER: cannot read " << NetdirName << " (DOS error " << doserr::ReadFault << ")\n";
        return mhsuser_exit::NoDirectory;
      }
      writer.Put(r);
    }
  }
  writer.Flush();
  // The old file is closed before the new one takes its name.
  file.Close();
  if (e2 == 0) e2 = replacement.Finish();
  if (e2 != 0) {
    if (begun != 0 && !replacement.Blocker().empty())
      err << "MHSUSER: cannot replace " << NetdirName << ": " << EscapeControlChars(replacement.Blocker())
          << " is in the way (DOS error " << e2 << "); it is unchanged\n";
    else
      err << "MHSUSER: cannot replace " << NetdirName << " (DOS error " << e2 << "); it is unchanged\n";
    return mhsuser_exit::WriteFailed;
  }
  if (req.verbose) out << "MHSUSER: user " << EscapeControlChars(name) << " added\n";
  return mhsuser_exit::Done;
}

// Finds the edit of an -X10 or -X31 request by reading NETDIR.TAB through
// reader from its start; nullopt when it cannot be read (reported to err).
std::optional<NetdirEdit> FindEdit(const MhsUserRequest& req, NetdirReader& reader, std::size_t count,
                                   std::ostream& err) {
  NetdirEdit edit;
  RecordCursor cursor{reader, err};
  const uint8_t*& r = cursor.record;
  const std::size_t& i = cursor.number;
  auto next = [&] { return cursor.Next(); };
  if (!next()) return std::nullopt;  // the host setup record
  const uint8_t kind = req.operation == 10 ? mhskind::Application : mhskind::Gateway;
  const std::string name = AsciiUpper(req.operation == 10 ? req.application : req.gateway);
  mhs::RawRecord& rec = edit.record;
  mhs::RawRecord old{};
  rec[0] = kind;
  PutField(rec, mhsapp::Name, name);
  PutField(rec, mhsapp::Description, req.description);
  PutField(rec, mhsapp::Value, AsciiUpper(req.value));
  PutField(rec, mhsapp::Code, req.code);
  if (kind == mhskind::Gateway) PutField(rec, mhsapp::Type, req.type);
  // The last record of the kind and name is replaced; without one the
  // record is added at the end.
  edit.at = count;
  while (true) {
    if (!next()) return std::nullopt;
    if (!r) break;
    if (r[0] == kind && CompareName(r, name) == 0) {
      edit.at = i - 1;
      std::copy_n(r, mhs::RecordSize, old.begin());
    }
  }
  edit.insert = edit.at == count;
  edit.changed = edit.insert || old != rec;
  edit.what = std::string(kind == mhskind::Application ? "application " : "gateway ") +
              EscapeControlChars(name) + " registered";
  return edit;
}

// Replaces NETDIR.TAB, open in file, by the new file: the records before
// the place, the record, the rest. 0 or the exit code, reported to err.
int ReplaceNetdir(Dos& dos, HeldFile& file, const NetdirEdit& edit, std::size_t count, std::ostream& err) {
  FileReplacement replacement(dos);
  // Open, the file could not be replaced; it is read again for the copy.
  file.Close();
  int e2 = replacement.Begin(NetdirName);
  if (e2 == 0) TestDelay(dos);
  bool readFailed = false;
  if (e2 == 0) {
    e2 = dos.Open(NetdirName, dosmode::Read | dosmode::DenyNone, file.handle);
    if (e2 != 0) {
      file.handle = 0;
      readFailed = true;
    }
  }
  NetdirReader copier(dos, file.handle);
  BlockWriter writer(replacement);
  auto put = [&](const uint8_t* bytes) {
    writer.Put(bytes);
    return writer.Error();
  };
  const uint8_t* r = nullptr;
  for (std::size_t k = 0; e2 == 0 && k <= count; ++k) {
    if (k == edit.at) e2 = put(edit.record.data());
    if (e2 != 0 || k == count) break;
    if ((e2 = copier.Next(r)) != 0 || !r) {
      readFailed = true;
      e2 = e2 ? e2 : doserr::ReadFault;
      break;
    }
    if (k == edit.at && !edit.insert) continue;  // the record replaced
    e2 = put(r);
  }
  if (e2 == 0) {
    writer.Flush();
    e2 = writer.Error();
  }
  // The old file is closed before the new one takes its name.
  file.Close();
  if (e2 == 0) e2 = replacement.Finish();
  if (e2 != 0) {
    if (!replacement.Blocker().empty())
      err << "MHSUSER: cannot replace " << NetdirName << ": " << EscapeControlChars(replacement.Blocker())
          << " is in the way (DOS error " << e2 << "); it is unchanged\n";
    else if (readFailed)
      err << "MHSUSER: cannot read " << NetdirName << " (DOS error " << e2 << ")\n";
    else
      err << "MHSUSER: cannot replace " << NetdirName << " (DOS error " << e2 << "); it is unchanged\n";
    return readFailed ? mhsuser_exit::NoDirectory : mhsuser_exit::WriteFailed;
  }
  return mhsuser_exit::Done;
}

// With -V, what was done.
void Report(const MhsUserRequest& req, const NetdirEdit& edit, std::ostream& out) {
  if (req.verbose) out << "MHSUSER: " << edit.what << "\n";
}

}  // namespace

int RunMhsUserTool(Dos& dos, const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err) {
  std::string fault;
  const std::optional<MhsUserRequest> req = ParseMhsUserArgs(args, fault);
  if (!req) {
    err << "MHSUSER: " << fault << "\n";
    return mhsuser_exit::BadArguments;
  }
  HeldFile lock{dos};
  if (int code = TakeLock(dos, lock, err)) return code;
  HeldFile file{dos};
  std::size_t count = 0;
  if (int code = OpenNetdir(dos, file, count, err)) return code;
  NetdirReader reader(dos, file.handle);
  if (req->operation == 1) return AddUser(dos, *req, file, reader, count, out, err);
  const std::optional<NetdirEdit> edit = FindEdit(*req, reader, count, err);
  if (!edit) return mhsuser_exit::NoDirectory;
  if (edit->changed)
    if (int code = ReplaceNetdir(dos, file, *edit, count, err)) return code;
  Report(*req, *edit, out);
  return mhsuser_exit::Done;
}

}  // namespace tq::sim
