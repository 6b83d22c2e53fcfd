/*
 * Packs a UTC time into MS-DOS date and time fields by calendar arithmetic alone, with no time
 * zone or shared state involved.
 */
#include "fileio/SystemQueries.h"

#include <chrono>

namespace fileio {

namespace {
constexpr std::int64_t kFirst = 315532800;      // 1980-01-01 00:00:00 UTC
constexpr std::int64_t kPastLast = 4354819200;  // 2108-01-01 00:00:00 UTC
}  // namespace

std::int32_t PackedDosDateTime(std::int64_t seconds) {
  using namespace std::chrono;
  // Seven bits of year end at 1980 + 127 = 2107; an earlier time would make year - 1980 negative.
  if (seconds < kFirst || seconds >= kPastLast) return 0;
  const sys_seconds time{std::chrono::seconds{seconds}};
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  const int year = static_cast<int>(date.year());
  const std::uint32_t packed_date = static_cast<std::uint32_t>(year - 1980) << 9 |
                                    static_cast<unsigned>(date.month()) << 5 | static_cast<unsigned>(date.day());
  const std::uint32_t packed_time = static_cast<std::uint32_t>(clock.hours().count()) << 11 |
                                    static_cast<std::uint32_t>(clock.minutes().count()) << 5 |
                                    static_cast<std::uint32_t>(clock.seconds().count() / 2);
  // From 16:00 on the hour sets bit 31, so the result is negative.
  return static_cast<std::int32_t>(packed_time << 16 | packed_date);
}

}  // namespace fileio
