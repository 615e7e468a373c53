// The standard site of the whole-program tests and its run.
#include "support/site_run.h"

#include <gtest/gtest.h>

#include "console/child_output.h"
#include "core/platform.h"
#include "driver/entry.h"
#include "sim/address_book_writer.h"
#include "sim/sim_network.h"
#include "sim/sim_server.h"
#include "sim/sim_shell.h"
#include "sim/workstation_file.h"
#include "sim/workstation_run.h"
#include "support/site_description.h"

namespace tq {

namespace {



constexpr std::string_view Fs1State = R"([users.SUPERVISOR]
id = "00000001"

[users.TESSIMAL]
id = "1A000001"

[users.GUEST]
id = "1A000002"
)";

// TESSIMAL has another id here than on FS1 (2A000001, not 1A000001), so an id means something only
// together with its server.
constexpr std::string_view Fs2State = R"([users.SUPERVISOR]
id = "00000001"

[users.TESSIMAL]
id = "2A000001"

[users.ADMIN]
id = "2A000002"

[trustees."SYS:MHS"]
TESSIMAL = "RWOCEAFMS"
)";

}  // namespace

// Lays out files only; the directories match the drive and volume paths in ws.toml, and the state
// files go where its state_dir points. Writing BOOK.IDX also creates the product directory that
// WriteAddressBook is then given.
SiteRun::SiteRun() {
  tree_.Write("ws.toml", SiteDescription);
  tree_.Write("state/FS1.toml", Fs1State);
  tree_.Write("state/FS2.toml", Fs2State);
  tree_.MakeDir("c");
  tree_.MakeDir("fs1/sys/PUBLIC");
  tree_.MakeDir("fs1/vol1");
  tree_.MakeDir("fs2/sys/MHS");
  Product("BOOK.IDX", "");
  sim::WriteAddressBook(tree_.Path(ProductDir), {});
  MakeMhs(MhsDir);
}

// The body runs before the members are destroyed, so the platform is reset while the console and
// DOS layers Run passed on still exist.
SiteRun::~SiteRun() { SetPlatform(Platform{}); }

void SiteRun::Product(std::string_view name, std::string_view content, mode_t mode) {
  tree_.Write(std::string(ProductDir) + "/" + std::string(name), content, mode);
}

std::string SiteRun::ReadProduct(std::string_view name) const {
  return tree_.Read(std::string(ProductDir) + "/" + std::string(name));
}

bool SiteRun::ProductHas(std::string_view name) const {
  return tree_.Exists(std::string(ProductDir) + "/" + std::string(name));
}

void SiteRun::MakeMhs(std::string_view dirIn, std::string_view version, std::string_view host) {
  const std::string dir(dirIn);
  tree_.MakeDir(dir + "/MAIL/GATES/TQ/PUBLIC");
  tree_.MakeDir(dir + "/EXE");
  // NETDIR.TAB: the host setup record (administrator at 46, host name at
  // 118), the administrator's user record (name at 1).
  std::string netdir(2 * 128, '\0');
  // Two records of 128 bytes. The host name has the 10 bytes from 118 to the end of the first; the
  // second starts at 128, which puts its name at 129.
  netdir[0] = 1;
  netdir.replace(46, 5, "ADMIN");
  netdir.replace(118, host.size(), host);
  netdir[128] = 2;
  netdir.replace(129, 5, "ADMIN");
  tree_.Write(dir + "/MAIL/PUBLIC/NETDIR.TAB", netdir);
  // MHS's lock file, whose first byte a save locks while it edits NETDIR.TAB.
  tree_.Write(dir + "/MAIL/PUBLIC/MHS.LCK", std::string(1, '\0'));
  tree_.Write(dir + "/EXE/MHSUSER.EXE", "#!/bin/sh\n", 0755);
  // An empty version skips the write but removes nothing: in MhsDir the constructor's MHSVER.COM
  // stays.
  if (!version.empty())
    tree_.Write(dir + "/EXE/MHSVER.COM", "\xB4\x09\xCD\x21 MHS version utility\r\nMHS-Version: " +
                                             std::string(version) + "\r\n\x1A");
}

void SiteRun::State(std::string_view server, std::string_view toml) {
  Append("state/" + std::string(server) + ".toml", toml);
}

// Kept in a list because the DOS layer does not exist until Run; entries are applied in order.
void SiteRun::Env(std::string_view name, std::string_view value) {
  env_.emplace_back(std::string(name), std::string(value));
}

void SiteRun::Fail(FaultyDos::Op op, std::string_view file, int nth, int error, FaultyDos::Repeat repeat) {
  faults_.push_back(Fault{op, std::string(file), nth, error, repeat});
}

// Rewrites the file with the text at its end, starting on a new line. In TOML, keys without a
// table header of their own join the last table there, in ws.toml the FS1 connection. The
// existence check lets a new file be started, since Read fails the test on a missing one.
void SiteRun::Append(std::string_view rel, std::string_view text) {
  const std::string r(rel);
  tree_.Write(r, (tree_.Exists(r) ? tree_.Read(r) : std::string()) + "\n" + std::string(text) + "\n");
}

int SiteRun::Run(std::vector<std::string> args) {
  // The workstation as the program's main() sets it up, so that child
  // programs run on it (its drives, connections and logins).
  run_ = sim::AdoptWorkstation(tree_.Path("ws.toml"), "");
  HostDos& dos = run_->Dos();
  // What child programs write goes to the screen, as on a real terminal.
  dos.SetChildOutput([this](std::string_view bytes) { ShowChildOutput(console_, bytes); });
  for (const auto& [name, value] : env_) dos.SetEnvVar(name, value);
  // The state files hold no passwords, so they are set on the loaded servers before the program
  // starts. A server that is not found is skipped.
  for (const char* server : {"FS1", "FS2"}) {
    if (sim::SimServer* s = run_->Network().Network()->FindServer(server)) {
      EXPECT_TRUE(s->SetPassword("TESSIMAL", "KELVO")) << server;
    }
  }
  Platform p;
  p.console = &console_;
  p.dos = &dos;
  // The setup calls above went to the real layer, so the faults can only meet calls made through
  // p.dos. The wrapper is a member, so it outlives this call.
  if (!faults_.empty()) {
    faulty_ = std::make_unique<FaultyDos>(dos);
    for (const Fault& f : faults_) faulty_->Fail(f.op, f.file, f.nth, f.error, f.repeat);
    p.dos = faulty_.get();
  }
  // Only the program loses the shell; the network is loaded all the same, and Server() and
  // LoggedIn() still work.
  p.shell = shell_ ? run_->Shell() : nullptr;
  p.args = std::move(args);
  return RunProgram(p);
}

// Needs a finished Run() and the name of a server in the description, as neither pointer is
// checked.
sim::SimServer& SiteRun::Server(std::string_view name) { return *run_->Network().Network()->FindServer(name); }

// Slot 0 means no connection to the server. Otherwise the connection's object id is looked up in
// that server's own bindery; an id not found there also gives "".
std::string SiteRun::LoggedIn(std::string_view server) {
  sim::SimShell& shell = *run_->Shell();
  uint8_t id = shell.SlotOf(server);
  if (id == 0) return "";
  sim::ServerConnection* c = shell.ConnectionOf(id);
  const sim::BinderyObject* o = Server(server).State().Get().Find(c->loggedIn);
  return o ? o->name : "";
}

// Converted to UTF-8 so that tests can compare rows with ordinary string literals.
std::string SiteRun::Row(int row) const { return Cp437ToUtf8(console_.Screen().RowText(row)); }

std::string SiteRun::Screen() const { return console_.Dump(); }

}  // namespace tq
