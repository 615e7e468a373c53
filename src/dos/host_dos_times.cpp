// Date and time stamps in the host DOS layer: packed DOS stamps and the
// file times of open handles.
#include "dos/host_dos_internal.h"

#include <sys/stat.h>

namespace tq {

using namespace hostdos;

// Packs host times into 32-bit DOS stamps in local time, date in the high half and time in the
// low, and back. Seconds are halved, so 57 is stored as 28 and read back as 56. Years outside 1980
// to 2107 are clamped to the first or last stamp. SetFileTime also keeps the time in the handle,
// and while it is there GetFileTime answers from it instead of asking the file.
uint32_t DosStampFromTime(std::time_t t) {
  struct tm tm {};
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return (1u << 5 | 1u) << 16;
  if (tm.tm_year > 80 + 127)
    return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  uint32_t date = uint32_t(tm.tm_year - 80) << 9 | uint32_t(tm.tm_mon + 1) << 5 |
                  uint32_t(tm.tm_mday);
  uint32_t time = uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 |
                  uint32_t(tm.tm_sec / 2);
  return date << 16 | time;
}

std::time_t TimeFromDosStamp(uint32_t stamp) {
  uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
  struct tm tm {};
  tm.tm_year = int((date >> 9) & 0x7F) + 80;
  tm.tm_mon = int((date >> 5) & 0x0F) - 1;
  tm.tm_mday = int(date & 0x1F);
  tm.tm_hour = int(time >> 11);
  tm.tm_min = int((time >> 5) & 0x3F);
  tm.tm_sec = int(time & 0x1F) * 2;
  // Minus one lets mktime decide whether daylight saving applied at that time.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

int HostDos::GetFileTime(uint16_t handle, uint32_t& stamp) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  if (f->stamp) {
    stamp = DosStampFromTime(f->stamp->tv_sec);
    return 0;
  }
  struct stat st;
  if (fstat(f->fd, &st) != 0) return doserr::AccessDenied;
  stamp = DosStampFromTime(st.st_mtim.tv_sec);
  return 0;
}

int HostDos::SetFileTime(uint16_t handle, uint32_t stamp) {
  OpenFile* f = Handle(handle);
  if (!f) return doserr::InvalidHandle;
  timespec when{TimeFromDosStamp(stamp), 0};
  timespec ts[2] = {{0, UTIME_OMIT}, when};
  if (futimens(f->fd, ts) != 0) return doserr::AccessDenied;
  f->stamp = when;
  return 0;
}

}  // namespace tq
