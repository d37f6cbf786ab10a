// File times on the simulated desktop: DOS times, the local zone, and setting an open file's times.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/files_internal.h"
#include "platform/win32.h"

namespace {

// FILETIME counts 100 ns steps from 1601-01-01; Unix time from 1970-01-01.
const long long kUnixEpochInFileTime = 116444736000000000LL;

long long file_time_value(const FILETIME& t) {
  return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

void set_file_time_value(FILETIME* t, long long value) {
  t->dwLowDateTime = static_cast<DWORD>(value);
  t->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

}  // namespace

namespace desktop {

FILETIME from_timespec(const timespec& ts) {
  FILETIME t;
  set_file_time_value(&t, kUnixEpochInFileTime + ts.tv_sec * 10000000LL + ts.tv_nsec / 100);
  return t;
}

}  // namespace desktop

BOOL WINAPI DosDateTimeToFileTime(WORD date, WORD time, LPFILETIME file_time) {
  int day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  int second = (time & 31) * 2, minute = (time >> 5) & 63, hour = time >> 11;
  static const int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1) return FALSE;
  if (day > days_in_month[month - 1] + (month == 2 && leap ? 1 : 0)) return FALSE;
  if (hour > 23 || minute > 59 || second > 59) return FALSE;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  long long seconds = timegm(&tm);  // no zone: the value stays in the archive's local time
  set_file_time_value(file_time, kUnixEpochInFileTime + seconds * 10000000LL);
  return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
  long long value = file_time_value(*local) - kUnixEpochInFileTime;
  time_t seconds = static_cast<time_t>(value / 10000000LL);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  tm.tm_isdst = -1;  // the host's own zone decides, as it does for the reference tools
  time_t universal = mktime(&tm);
  set_file_time_value(utc, kUnixEpochInFileTime + static_cast<long long>(universal) * 10000000LL +
                               value % 10000000LL);
  return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access,
                        const FILETIME* write) {
  (void)creation;
  HFILE handle = static_cast<HFILE>(reinterpret_cast<intptr_t>(file));
  int fd = desktop::fd_of(handle);
  if (fd < 0) return FALSE;
  // Held writes first, or writing them would move the time again. A failure leaves the times
  // as they were, as the write that failed on Windows would have left them.
  if (!desktop::write_gathered(handle)) {
    desktop::lost_write(handle, true, "SetFileTime");
    return FALSE;
  }
  if (desktop::files().discard_output) return TRUE;  // the handle is no file of the disk
  timespec times[2];
  const FILETIME* given[2] = {access, write};
  for (int i = 0; i < 2; i++) {
    if (!given[i]) {
      times[i].tv_sec = 0;
      times[i].tv_nsec = UTIME_OMIT;
      continue;
    }
    // Every value below 2^63 is a time Windows sets, those before 1970 included; the host's
    // file system keeps what it can of it, as it does for Wine.
    long long value = file_time_value(*given[i]) - kUnixEpochInFileTime;
    long long seconds = value / 10000000LL, rest = value % 10000000LL;
    if (rest < 0) {
      seconds--;
      rest += 10000000LL;
    }
    times[i].tv_sec = static_cast<time_t>(seconds);
    times[i].tv_nsec = static_cast<long>(rest * 100);
  }
  return futimens(fd, times) == 0;
}
