// File times as ZIP records carry them: DOS date and time fields in local time.
#pragma once

#include <cstdint>
#include <ctime>

struct DosTime {
  uint16_t date = 0;  // bits 9-15 years since 1980, 5-8 month, 0-4 day
  uint16_t time = 0;  // bits 11-15 hours, 5-10 minutes, 0-4 seconds / 2
};

// The moment in the local time zone, an odd second rounded down; moments outside the years
// 1980 to 2107, which the fields cannot hold, come out as the nearest one they can.
DosTime dos_time_of(std::time_t moment);
