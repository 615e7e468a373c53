// Running a piece of a test with the permission bits in force also for
// root, which otherwise passes over them: what the owner of an entry may do
// without read access, say, shows only so.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tq {

// Runs body in a child process without the capabilities that override
// read, write and search permission, and gives back what it returned (a
// small number such as a DOS error), or -1 when the child could not drop
// them or did not report. What body changes in memory stays in the child.
template <class Body>
int WithPermissionBitsInForce(Body body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(pipeFds[0]);
    int result = -1;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) == 0) {
      data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
      data[CAP_TO_INDEX(CAP_DAC_READ_SEARCH)].effective &= ~CAP_TO_MASK(CAP_DAC_READ_SEARCH);
      if (::syscall(SYS_capset, &header, data) == 0) result = body();
    }
    (void)!::write(pipeFds[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  int result = -1;
  if (::read(pipeFds[0], &result, sizeof result) != sizeof result) result = -1;
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return result;
}

}  // namespace tq
