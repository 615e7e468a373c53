/*
 * Runs the nwsim command line, which edits and shows the state of simulated servers. RunNwsim
 * wraps both output streams so that control characters come out escaped, then Dispatch offers the
 * arguments to the MHS and demo commands before searching its own table. For most commands Open
 * first fills a Target with the server's state file. Handlers that change something do it in a
 * StateFile::Mutate callback, which returns false to refuse, and Changed turns the result into the
 * exit code. Faults thrown on the way are caught in RunNwsim and give exit code 1.
 */
#include "sim/nwsim_commands.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/escape.h"
#include "dos/host_paths.h"
#include "sim/address_book_writer.h"
#include "sim/mhs/nwsim_mhs.h"
#include "sim/net_types.h"
#include "sim/network_setup.h"
#include "sim/nwsim_demo.h"
#include "sim/nwsim_lookup.h"
#include "sim/server_state.h"
#include "sim/sim_error.h"
#include "sim/workstation_file.h"

namespace tq::sim {

namespace {

constexpr char Usage[] =
    "usage: nwsim COMMAND ARGUMENT...\n"
    "       nwsim --help | --version\n"
    "  WHERE is a workstation description (.toml) or a directory of server state files;\n"
    "  WORKSTATION is a workstation description\n"
    "  passwd   WHERE SERVER USER              new password from standard input\n"
    "  useradd  WHERE SERVER USER [GROUP...]   a new user (no password: cannot log in)\n"
    "  groupadd WHERE SERVER GROUP\n"
    "  grant    WHERE SERVER OBJECT VOLUME:DIR RIGHTS   rights: letters of RWOCEAFMS or ALL\n"
    "  revoke   WHERE SERVER OBJECT VOLUME:DIR\n"
    "  show     WHERE SERVER                   users, groups, trustees, attributes\n"
    "  rights   WORKSTATION SERVER USER VOLUME:DIR   effective rights of USER there\n"
    "  book     WORKSTATION SERVER VOLUME:DIR [FILE]   writes the address book TQBOOK.TXT and\n"
    "           TQBOOK.IDX there from lines ADDRESS;FIRST;LAST[;THIRD] (FILE or standard input)\n";

// After the command lines.
constexpr char UsageEnd[] = "exit codes: 0 done, 1 a fault (reported on standard error), 2 bad usage\n";

// Returns the exit code for bad usage, so that callers can print and return in one statement.
int Usage2(std::ostream& err) {
  err << Usage << NwsimMhsUsage << NwsimDemoUsage << UsageEnd;
  return 2;
}

// Where the servers' state lives: the state file of one server, and the
// server itself when a description was given.
struct Target {
  // Owns the network that server and file point into, so it has to live as long as they are used.
  std::unique_ptr<NetworkSetup> setup;
  // Stays null when WHERE is a directory of state files. Handlers that need the server's version
  // or volumes must check it.
  SimServer* server = nullptr;
  std::unique_ptr<StateFile> ownFile;
  // Set by Open in both cases and owned elsewhere: by ownFile, or by the server inside setup.
  StateFile* file = nullptr;
};

bool Open(const std::string& where, const std::string& serverName, Target& t, std::ostream& err) {
  std::string name = Upper(serverName);
  // Checked before the name becomes part of a path. A valid name has no / or \, so the file opened
  // lies directly in the given directory.
  if (!ValidBinderyName(name)) {
    err << "nwsim: \"" << serverName << "\" is not a server name\n";
    return false;
  }
  // A directory gives access to the one state file only. Anything else is taken as a workstation
  // description and builds the whole network, which is what makes t.server available.
  if (IsHostDirectory(where)) {
    t.ownFile = std::make_unique<StateFile>(where + "/" + name + ".toml", name);
    t.ownFile->Load();
    t.file = t.ownFile.get();
    return true;
  }
  t.setup = std::make_unique<NetworkSetup>();
  t.server = DescribedServer(*t.setup, where, name, err);
  if (!t.server) return false;
  t.file = &t.server->State();
  return true;
}

bool ReadPassword(std::istream& in, std::string& password, std::ostream& err) {
  // Prompting and hidden typing apply only to a real terminal on standard input. The address test
  // works because RunNwsim hands the input stream through unwrapped. Piped input is read once,
  // without a prompt or a second entry.
  bool terminal = &in == &std::cin && ::isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Turns off echo only; line editing still works. The saved settings are put back below before
    // any result is judged, so every return leaves the terminal as it was.
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // The flush is required: EscapedLines holds text back until a newline, and the prompt has
    // none.
    err << "New password: " << std::flush;
  }
  // A last line without a newline still counts as read; only input that ends at once fails.
  bool ok = static_cast<bool>(std::getline(in, password));
  std::string again;
  if (ok && terminal) {
    err << "\nRetype it: " << std::flush;
    ok = static_cast<bool>(std::getline(in, again));
  }
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    err << "\n";
  }
  // Input with CR LF line ends leaves a CR behind. It is removed before the length check, so it
  // neither counts as a character nor becomes part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (!again.empty() && again.back() == '\r') again.pop_back();
  // Compared before the second entry is wiped, because the result is needed further down.
  const bool same = again == password;
  std::fill(again.begin(), again.end(), '\0');
  const char* fault = nullptr;
  if (!ok)
    fault = "no password given on standard input";
  else if (terminal && !same)
    fault = "the two passwords differ";
  else if (password.size() > 127)
    fault = "a password has at most 127 characters";
  if (fault) {
    // A refused password is wiped like an accepted one.
    std::fill(password.begin(), password.end(), '\0');
    err << "nwsim: " << fault << "\n";
    return false;
  }
  return true;
}

// VOLUME:DIR as the state keeps it.
bool StatePath(const std::string& text, std::string& key, std::ostream& err) {
  key = Upper(text);
  for (char& c : key)
    if (c == '/') c = '\\';
  std::size_t colon = key.find(':');
  if (colon != std::string::npos && colon + 1 < key.size() && key[colon + 1] == '\\')
    key.erase(colon + 1, 1);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  // Callers split the key at its colon without testing for one, so they depend on this check.
  if (!ValidStatePath(key)) {
    err << "nwsim: \"" << text << "\" is not a path VOLUME:DIR\n";
    return false;
  }
  return true;
}

// An empty why means the change itself raised no objection, so the failure is reported as one of
// writing the state file.
int Changed(bool ok, const Target& t, std::ostream& err, const std::string& why) {
  if (ok) return 0;
  err << "nwsim: " << (why.empty() ? "cannot write " + t.file->Path() : why) << "\n";
  return 1;
}

// nwsim book: the address book from entry lines.
int WriteBook(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err) {
  // Opens the server itself instead of going through Open, since it needs the host directory
  // behind the volume and a directory of state files cannot give that.
  NetworkSetup setup;
  SimServer* server = DescribedServer(setup, args[1], args[2], err);
  if (!server) return 1;
  std::string key;
  if (!StatePath(args[3], key, err)) return 1;
  const std::size_t colon = key.find(':');
  VolumeEntry dir;
  // Checked before any input is read, so a wrong path is reported without waiting for entries on
  // standard input.
  if (!FindOnVolume(*server, key.substr(0, colon), key.substr(colon + 1), dir) || !dir.IsDirectory()) {
    err << "nwsim: " << server->Name() << "\\" << key << " is no directory\n";
    return 1;
  }
  std::ifstream file;
  // The count includes the command's name: book, WHERE, SERVER, VOLUME:DIR and FILE make 5. With 4
  // the entries come from standard input.
  if (args.size() == 5) {
    file.open(args[4], std::ios::binary);
    if (!file) {
      err << "nwsim: cannot read " << args[4] << "\n";
      return 1;
    }
  }
  try {
    // All lines are parsed before writing starts, so a malformed entry leaves an existing address
    // book untouched.
    const std::vector<BookEntry> entries = ParseBookEntries(args.size() == 5 ? file : in);
    WriteAddressBook(dir.host, entries);
    out << "address book of " << entries.size() << " entries written to " << server->Name() << "\\" << key
        << "\n";
    return 0;
  } catch (const std::exception& e) {
    err << "nwsim: " << e.what() << "\n";
    return 1;
  }
}

// What a command runs with: its arguments (the command's name first) and
// the streams.
struct Call {
  const std::vector<std::string>& args;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

int Passwd(const Call& c, Target& t) {
  std::string user = Upper(c.args[3]), password;
  // Looked up first so that nobody is asked for a password for a user that does not exist. The
  // lookup is repeated inside Mutate, because the change must be made on the state passed to the
  // callback.
  if (!t.file->Get().Find(user, 1)) {
    c.err << "nwsim: no user " << user << "\n";
    return 1;
  }
  if (!ReadPassword(c.in, password, c.err)) return 1;
  bool ok = t.file->Mutate([&](ServerState& st) {
    BinderyObject* o = st.Find(user, 1);
    if (!o) return false;
    o->SetPassword(password);
    return true;
  });
  // Wipes the plain text as soon as the change has been tried, whether or not it succeeded.
  std::fill(password.begin(), password.end(), '\0');
  if (ok) c.out << "password of " << user << " set\n";
  return Changed(ok, t, c.err, "");
}

// useradd and groupadd.
int AddObject(const Call& c, Target& t) {
  std::string why;
  // Bindery object types: 1 is a user, 2 a group.
  uint16_t type = c.args[0] == "useradd" ? 1 : 2;
  std::string name = Upper(c.args[3]);
  if (!ValidBinderyName(name)) {
    c.err << "nwsim: \"" << c.args[3] << "\" is not a bindery name\n";
    return 1;
  }
  std::vector<std::string> groups;
  // Group names start after the user name. For groupadd the table allows no further arguments, so
  // the list stays empty.
  for (std::size_t i = 4; i < c.args.size(); ++i) groups.push_back(Upper(c.args[i]));
  uint32_t id = 0;
  bool ok = t.file->Mutate([&](ServerState& st) {
    // A name must be free in both types, because grant and revoke look up a user or group by name
    // alone.
    if (st.Find(name, 1) || st.Find(name, 2)) {
      why = name + " exists already";
      return false;
    }
    // Every group is checked before the object is added, so a refusal leaves the state unchanged.
    for (const std::string& g : groups)
      if (!st.Find(g, 2)) {
        why = "no group " + g;
        return false;
      }
    BinderyObject o;
    // The ID is also kept outside the callback for the message printed after the change. FreeId is
    // asked before the object joins the list.
    o.id = id = st.FreeId(type);
    o.type = type;
    o.name = name;
    o.groups = groups;
    st.objects.push_back(o);
    return true;
  });
  if (ok) c.out << (type == 1 ? "user " : "group ") << name << " has ID " << FormatObjectId(id) << "\n";
  return Changed(ok, t, c.err, why);
}

// grant and revoke.
int Trustee(const Call& c, Target& t) {
  std::string why;
  const bool grant = c.args[0] == "grant";
  std::string name = Upper(c.args[3]), key;
  if (!StatePath(c.args[4], key, c.err)) return 1;
  // Starts with a value so that revoke, which has no rights argument, never holds an empty
  // optional.
  std::optional<uint16_t> rights = uint16_t{0};
  if (grant) {
    rights = ParseRights(c.args[5]);
    if (!rights) {
      c.err << "nwsim: rights must be letters of RWOCEAFMS or ALL\n";
      return 1;
    }
  }
  bool ok = t.file->Mutate([&](ServerState& st) {
    const BinderyObject* o = FindUserOrGroup(st, name);
    if (!o) {
      why = "no user or group " + name;
      return false;
    }
    if (grant) {
      // Replaces what the trustee held and does not add to it: granting R after RF leaves only R.
      // The entry is keyed by object ID, not by name.
      st.trustees[key][o->id] = *rights;
    } else if (!st.trustees[key].erase(o->id)) {
      why = name + " is no trustee of " + key;
      return false;
    }
    return true;
  });
  // Granting an empty string of letters is accepted and stores 0, which is shown as no rights.
  if (ok && grant)
    c.out << name << " holds " << (*rights ? FormatRights(*rights) : "no rights") << " on " << key << "\n";
  if (ok && !grant) c.out << name << " is no longer a trustee of " << key << "\n";
  return Changed(ok, t, c.err, why);
}

int Show(const Call& c, Target& t) {
  std::ostream& out = c.out;
  // Reads the state without Mutate, so showing it never rewrites the file.
  const ServerState& st = t.file->Get();
  for (const BinderyObject& o : st.objects) {
    out << (o.type == 1 ? "user  " : "group ") << FormatObjectId(o.id) << " " << o.name;
    if (o.type == 1) {
      out << (o.passwordHash ? "  password set" : "  no password");
      if (o.supervisorEquivalent) out << "  supervisor";
      for (const std::string& g : o.groups) out << "  in " << g;
    }
    out << "\n";
  }
  for (const auto& [dir, assigned] : st.trustees)
    for (const auto& [id, r] : assigned) {
      const BinderyObject* o = st.Find(id);
      // A trustee whose ID matches no object is still listed, with the ID in place of a name.
      out << "trustee " << dir << "  " << (o ? o->name : FormatObjectId(id)) << "  "
          << (r ? FormatRights(r) : "(none)") << "\n";
    }
  for (const auto& [path, bits] : st.attributes) out << "attributes " << path << "  " << int{bits} << "\n";
  return 0;
}

int Rights(const Call& c, Target& t) {
  // Effective rights are worked out by the server object, which exists only when WHERE was a
  // description.
  if (!t.server) {
    c.err << "nwsim: rights needs the workstation description, which gives the server's version\n";
    return 1;
  }
  std::string key;
  if (!StatePath(c.args[4], key, c.err)) return 1;
  const BinderyObject* o = t.file->Get().Find(Upper(c.args[3]), 1);
  if (!o) {
    c.err << "nwsim: no user " << Upper(c.args[3]) << "\n";
    return 1;
  }
  std::size_t colon = key.find(':');
  // Splits SYS:PUBLIC\SUB into volume SYS and directory PUBLIC\SUB. For a volume root the
  // directory is empty.
  uint16_t r = t.server->EffectiveRights(o->id, key.substr(0, colon), key.substr(colon + 1));
  c.out << o->name << " on " << t.server->Name() << "\\" << key << ": " << (r ? FormatRights(r) : "no rights")
        << "\n";
  return 0;
}

int Book(const Call& c, Target&) { return WriteBook(c.args, c.in, c.out, c.err); }

// The commands on one server: the name, how many arguments (with the name)
// it takes, whether it works on the server's state (opened from WHERE and
// SERVER before the handler runs), and the handler.
struct CommandEntry {
  std::string_view name;
  // These limits are what lets the handlers index args without checks: grant reads args[5], so it
  // needs at least 6.
  std::size_t minArgs, maxArgs;
  bool opensServer;
  int (*run)(const Call&, Target&);
};

// The largest size_t, so the upper limit check always passes.
constexpr std::size_t AnyNumber = static_cast<std::size_t>(-1);

constexpr CommandEntry Commands[] = {
    {"passwd", 4, 4, true, Passwd},
    {"useradd", 4, AnyNumber, true, AddObject},
    {"groupadd", 4, 4, true, AddObject},
    {"grant", 6, 6, true, Trustee},
    {"revoke", 5, 5, true, Trustee},
    {"show", 3, 3, true, Show},
    {"rights", 5, 5, true, Rights},
    {"book", 4, 5, false, Book},
};

}  // namespace

static int Dispatch(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err) {
  // A negative code means the command is not one of theirs and the search goes on. Code 2 is
  // turned into the usage text here, so that it looks the same for every command.
  if (int code = RunNwsimMhs(args, out, err); code >= 0) return code == 2 ? Usage2(err) : code;
  if (int code = RunNwsimDemo(args, out, err); code >= 0) return code == 2 ? Usage2(err) : code;
  if (args.empty()) return Usage2(err);
  const CommandEntry* entry = nullptr;
  // A known command with the wrong number of arguments matches nothing and ends in the usage text,
  // just like an unknown name.
  for (const CommandEntry& e : Commands)
    if (e.name == args[0] && args.size() >= e.minArgs && args.size() <= e.maxArgs) entry = &e;
  if (!entry) return Usage2(err);
  Target t;
  if (entry->opensServer && !Open(args[1], args[2], t, err)) return 1;
  return entry->run(Call{args, in, out, err}, t);
}

// Faults of a description or a state file end any command the same way.
namespace {

// Everything nwsim shows passes here: names, paths and arguments come from
// the command line, descriptions and state files, so their control
// characters are shown escaped. Whole lines are escaped at once, so that a
// character of several bytes is never cut.
class EscapedLines : public std::streambuf {
 public:
  explicit EscapedLines(std::ostream& target) : target_(target) {}
  // Brings out a last line that has no newline, which would otherwise be lost with the buffer.
  ~EscapedLines() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (c == '\n') Emit();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    // Sends whole strings through overflow as well, so that there is a single place where lines
    // are collected and ended.
    for (std::streamsize i = 0; i < n; ++i) overflow(traits_type::to_int_type(text[i]));
    return n;
  }
  // Ends the hold on an unfinished line. Prompts depend on this, since a flush of the stream
  // arrives here.
  int sync() override {
    Emit();
    target_.flush();
    return target_ ? 0 : -1;
  }

 private:
  void Emit() {
    if (pending_.empty()) return;
    const bool line = pending_.back() == '\n';
    // The newline is a control character too. It is taken off before escaping and written back
    // plain, otherwise lines would run together.
    if (line) pending_.pop_back();
    target_ << EscapeControlChars(pending_);
    if (line) target_ << '\n';
    pending_.clear();
  }
  std::ostream& target_;
  std::string pending_;
};

}  // namespace

int RunNwsim(const std::vector<std::string>& args, std::istream& in, std::ostream& rawOut,
             std::ostream& rawErr) {
  // The buffers are declared before the streams that use them and so are destroyed after them;
  // their destructors then write what is still pending.
  EscapedLines outLines(rawOut), errLines(rawErr);
  std::ostream out(&outLines), err(&errLines);
  // Help that was asked for goes to standard output with exit code 0, while Usage2 prints the same
  // text as an error.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << Usage << NwsimMhsUsage << NwsimDemoUsage << UsageEnd;
    return 0;
  }
  try {
    return Dispatch(args, in, out, err);
  } catch (const WorkstationError& e) {
    err << "nwsim: " << e.what() << "\n";
  } catch (const SimError& e) {
    err << "nwsim: " << e.what() << "\n";
  }
  return 1;
}

}  // namespace tq::sim
