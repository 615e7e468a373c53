// What tells one version of a host file from another: which file it is
// (device and inode), its size, mode, owner and modification time. Two
// equal stamps of a file that was held open in between are the same
// content as far as anyone wrote it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace tq::sim {

struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  mode_t mode = 0;
  uid_t uid = 0;
  long long mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

inline FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mode = st.st_mode;
  s.uid = st.st_uid;
  s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return s;
}

}  // namespace tq::sim
