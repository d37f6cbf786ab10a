// Local time into the DOS fields of a ZIP record.
#include "builder/dos_time.h"

DosTime dos_time_of(std::time_t moment) {
  std::tm local{};
  if (!localtime_r(&moment, &local)) local.tm_year = moment < 0 ? 0 : 300;
  DosTime out;
  if (local.tm_year < 80) {
    out.date = 1 << 5 | 1;  // 1980-01-01 00:00:00
    return out;
  }
  if (local.tm_year > 207) {
    out.date = 127 << 9 | 12 << 5 | 31;  // 2107-12-31 23:59:58
    out.time = 23 << 11 | 59 << 5 | 29;
    return out;
  }
  out.date =
      static_cast<uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  // A leap second (60) still has to fit the 2-second field.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  out.time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | second / 2);
  return out;
}
