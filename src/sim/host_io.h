// Writing a whole buffer to a host file descriptor or a host file, for the
// simulator's own files (state and session files, the files of a site).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace tq::sim {

// 0 once every byte is written, else the errno of the write that failed
// (EIO when the system takes no byte at all).
inline int WriteFully(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Makes path hold exactly bytes (created or truncated); false with the
// fault "cannot write PATH" otherwise.
inline bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& fault) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = fd >= 0 && WriteFully(fd, bytes) == 0;
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) fault = "cannot write " + path;
  return ok;
}

}  // namespace tq::sim
