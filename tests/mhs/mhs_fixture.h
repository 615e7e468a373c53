// Shared set-up of the MHS tests: an MHS directory on a simulated server
// (FS2\SYS:MHS, FS2 attached as SUPERVISOR, so MHS.LCK is a network file)
// or on the local drive C:, and a second process that holds or tries the
// lock on MHS.LCK.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "config/path_params.h"
#include "core/program.h"
#include "mhs/netdir.h"
#include "mhs/netdir_records.h"
#include "sim/network_fixture.h"
#include "support/program_end.h"

namespace tq::testing_mhs {

// Whether another process can take a write lock on byte 0 of the host file
// at this moment.
inline bool OtherProcessCanLock(const std::string& hostPath) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(hostPath.c_str(), O_RDWR);
    if (fd < 0) _exit(2);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    _exit(fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another process holding the lock on byte 0 of the host file, as MHS does
// while it changes its directory, until the object goes.
class LockHolder {
 public:
  explicit LockHolder(const std::string& hostPath) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(hostPath.c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 0;
      fl.l_len = 1;
      char ok = (fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0) ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) _exit(1);
      char c;
      while (::read(release[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 'n';
    held_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool Held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

inline constexpr std::string_view Fs2Attached = R"(
[[connections]]
server = "FS2"
user = "SUPERVISOR"
)";

// The MHS directory FS2\SYS:MHS (network) or C:\MHS (local), with
// MhsMailPath set, the NETDIR.TAB module started and a key scripted for a
// fatal error's wait.
class MhsTest : public ::testing::Test {
 protected:
  explicit MhsTest(bool network = true) : net_(false), network_(network) {
    net_.Append("ws.toml", Fs2Attached);
    net_.Tree().MakeDir(MhsHost("MAIL/PUBLIC"));
    net_.Tree().MakeDir(MhsHost("EXE"));
    net_.Tree().Write(MhsHost("MAIL/PUBLIC/MHS.LCK"), std::string(1, '\0'));
    net_.Load();
    ResetProgramEnd();
    ResetNetdir();
    ResetNetdirRecords();
    ResetPathParameters();
    MhsRootPath = network_ ? "FS2\\SYS:MHS" : "C:\\MHS";
    MhsMailPath = MhsRootPath.str() + "\\MAIL";
    StartNetdirModule();
    net_.Console().Key('x');
  }
  ~MhsTest() override {
    RunExitChain();
    ResetNetdir();
  }

  // The host path (relative to the tree) of a file of the MHS directory.
  std::string MhsHost(std::string_view rel) const {
    return std::string(network_ ? "fs2/sys/MHS/" : "c/MHS/") + std::string(rel);
  }
  void WriteNetdir(const std::string& bytes) { net_.Tree().Write(MhsHost("MAIL/PUBLIC/NETDIR.TAB"), bytes); }
  std::string ReadNetdir() { return net_.Tree().Read(MhsHost("MAIL/PUBLIC/NETDIR.TAB")); }
  std::string LockHostPath() { return net_.Tree().Path(MhsHost("MAIL/PUBLIC/MHS.LCK")); }
  std::string Screen() { return net_.Console().Dump(); }

  NetworkFixture net_;
  bool network_;
};

}  // namespace tq::testing_mhs
