/* Loaded into the program and its child MHSUSER with LD_PRELOAD: counts the
 * calls that change files (opens for writing or creating, writes to regular
 * files, renames, deletions, truncations, syncs, attribute and time stamp
 * changes) in one counter that all of them share, and at the Nth raises
 * SIGKILL before the call is made. A kill at a call that changes nothing
 * leaves the files as a kill at the next counted call does, so only these
 * are counted.
 *
 * TQ_KILL_FILE names the shared control block (struct KillControl, below),
 * which the test maps too: it arms the counter when the save begins, sets
 * the call to kill at, may name a log file that gets a line for each
 * counted call (number, pid, call, file), and reads what was killed.
 * Without TQ_KILL_FILE every call goes through uncounted. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "kill_control.h"

static struct KillControl* control;
static int logFd = -1;

__attribute__((constructor)) static void Attach(void) {
  const int saved = errno;
  const char* file = getenv("TQ_KILL_FILE");
  if (file && *file) {
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, file, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      void* p = mmap(NULL, sizeof(struct KillControl), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      syscall(SYS_close, fd);
      if (p != MAP_FAILED) control = (struct KillControl*)p;
    }
  }
  if (control) {
    int32_t none = 0;
    __atomic_compare_exchange_n(&control->program, &none, (int32_t)getpid(), 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    const int32_t slot = __atomic_fetch_add(&control->processes, 1, __ATOMIC_SEQ_CST);
    if (slot < KILL_MAX_PIDS) control->pids[slot] = (int32_t)getpid();
  }
  errno = saved;
}

static void Describe(char* out, size_t size, const char* what, const char* name, int fd) {
  char path[200] = "";
  if (name) {
    snprintf(path, sizeof path, "%s", name);
  } else if (fd >= 0) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = (ssize_t)syscall(SYS_readlinkat, AT_FDCWD, link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
  }
  snprintf(out, size, "%s %s", what, path);
}

/* Counts one call; kills at the chosen one. */
static void Count(const char* what, const char* name, int fd) {
  if (!control || !__atomic_load_n(&control->armed, __ATOMIC_SEQ_CST)) return;
  const int saved = errno;
  const int64_t n = __atomic_add_fetch(&control->count, 1, __ATOMIC_SEQ_CST);
  if (logFd < 0 && control->log[0])
    logFd = (int)syscall(SYS_openat, AT_FDCWD, control->log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  char text[sizeof control->what];
  if (logFd >= 0 || n == control->killAt) Describe(text, sizeof text, what, name, fd);
  if (logFd >= 0) {
    char line[400];
    const int len = snprintf(line, sizeof line, "%lld %d %s\n", (long long)n, (int)getpid(), text);
    if (len > 0) syscall(SYS_write, logFd, line, (size_t)len);
  }
  if (n == control->killAt) {
    memcpy(control->what, text, sizeof control->what);
    control->killedBy = (int32_t)getpid();
    __atomic_store_n(&control->killed, 1, __ATOMIC_SEQ_CST);
    /* The whole save: the program first, so that it never sees its child end. */
    if (control->mode == KILL_WHOLE_SAVE && control->program != getpid()) syscall(SYS_kill, control->program, SIGKILL);
    syscall(SYS_kill, getpid(), SIGKILL);
  }
  errno = saved;
}

static int IsRegular(int fd) {
  struct stat st;
  return syscall(SYS_fstat, fd, &st) == 0 && S_ISREG(st.st_mode);
}

static int Changes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* Opens: a mode argument only with O_CREAT or O_TMPFILE. */
#define OPEN_MODE(flags, mode)                                \
  mode_t mode = 0;                                            \
  if ((flags) & (O_CREAT | __O_TMPFILE)) {                    \
    va_list ap;                                               \
    va_start(ap, flags);                                      \
    mode = (mode_t)va_arg(ap, int);                           \
    va_end(ap);                                               \
  }

int open(const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  if (Changes(flags)) Count("open", path, -1);
  return NEXT(open)(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  if (Changes(flags)) Count("open", path, -1);
  return NEXT(open64)(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  if (Changes(flags)) Count("openat", path, -1);
  return NEXT(openat)(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  if (Changes(flags)) Count("openat", path, -1);
  return NEXT(openat64)(dir, path, flags, mode);
}
int __open_2(const char* path, int flags) {
  if (Changes(flags)) Count("open", path, -1);
  return NEXT(__open_2)(path, flags);
}
int __open64_2(const char* path, int flags) {
  if (Changes(flags)) Count("open", path, -1);
  return NEXT(__open64_2)(path, flags);
}
int __openat_2(int dir, const char* path, int flags) {
  if (Changes(flags)) Count("openat", path, -1);
  return NEXT(__openat_2)(dir, path, flags);
}
int __openat64_2(int dir, const char* path, int flags) {
  if (Changes(flags)) Count("openat", path, -1);
  return NEXT(__openat64_2)(dir, path, flags);
}
int creat(const char* path, mode_t mode) {
  Count("creat", path, -1);
  return NEXT(creat)(path, mode);
}
int creat64(const char* path, mode_t mode) {
  Count("creat", path, -1);
  return NEXT(creat64)(path, mode);
}

ssize_t write(int fd, const void* buf, size_t n) {
  if (IsRegular(fd)) Count("write", NULL, fd);
  return NEXT(write)(fd, buf, n);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  if (IsRegular(fd)) Count("pwrite", NULL, fd);
  return NEXT(pwrite)(fd, buf, n, at);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  if (IsRegular(fd)) Count("pwrite", NULL, fd);
  return NEXT(pwrite64)(fd, buf, n, at);
}
ssize_t writev(int fd, const struct iovec* v, int n) {
  if (IsRegular(fd)) Count("writev", NULL, fd);
  return NEXT(writev)(fd, v, n);
}

int rename(const char* from, const char* to) {
  Count("rename", from, -1);
  return NEXT(rename)(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
  Count("renameat", from, -1);
  return NEXT(renameat)(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  Count("renameat2", from, -1);
  return NEXT(renameat2)(fromDir, from, toDir, to, flags);
}
int unlink(const char* path) {
  Count("unlink", path, -1);
  return NEXT(unlink)(path);
}
int unlinkat(int dir, const char* path, int flags) {
  Count("unlinkat", path, -1);
  return NEXT(unlinkat)(dir, path, flags);
}
int ftruncate(int fd, off_t n) {
  Count("ftruncate", NULL, fd);
  return NEXT(ftruncate)(fd, n);
}
int ftruncate64(int fd, off64_t n) {
  Count("ftruncate", NULL, fd);
  return NEXT(ftruncate64)(fd, n);
}
int truncate(const char* path, off_t n) {
  Count("truncate", path, -1);
  return NEXT(truncate)(path, n);
}
int fsync(int fd) {
  Count("fsync", NULL, fd);
  return NEXT(fsync)(fd);
}
int fdatasync(int fd) {
  Count("fdatasync", NULL, fd);
  return NEXT(fdatasync)(fd);
}
int mkdir(const char* path, mode_t mode) {
  Count("mkdir", path, -1);
  return NEXT(mkdir)(path, mode);
}
int mkdirat(int dir, const char* path, mode_t mode) {
  Count("mkdirat", path, -1);
  return NEXT(mkdirat)(dir, path, mode);
}
int fchmod(int fd, mode_t mode) {
  if (IsRegular(fd)) Count("fchmod", NULL, fd);
  return NEXT(fchmod)(fd, mode);
}
int fchmodat(int dir, const char* path, mode_t mode, int flags) {
  Count("fchmodat", path, -1);
  return NEXT(fchmodat)(dir, path, mode, flags);
}
int chmod(const char* path, mode_t mode) {
  Count("chmod", path, -1);
  return NEXT(chmod)(path, mode);
}
int futimens(int fd, const struct timespec t[2]) {
  Count("futimens", NULL, fd);
  return NEXT(futimens)(fd, t);
}
int utimensat(int dir, const char* path, const struct timespec t[2], int flags) {
  Count("utimensat", path, dir);  /* no path: the file of dir */
  return NEXT(utimensat)(dir, path, t, flags);
}
int setxattr(const char* path, const char* name, const void* v, size_t n, int flags) {
  Count("setxattr", path, -1);
  return NEXT(setxattr)(path, name, v, n, flags);
}
int fsetxattr(int fd, const char* name, const void* v, size_t n, int flags) {
  Count("fsetxattr", NULL, fd);
  return NEXT(fsetxattr)(fd, name, v, n, flags);
}
