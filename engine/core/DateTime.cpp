/*
 * Turns microseconds since the Unix epoch into calendar fields, and turns those fields back into
 * day counts, ticks and weekdays. Reading the time goes through a replaceable source, then a zone
 * offset, then a days-to-date conversion in integer arithmetic. The source is guarded by a mutex,
 * the fixed offset is atomic, and the system offset is cached per thread.
 */
#include "engine/core/DateTime.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <mutex>

namespace engine {
namespace {
std::mutex g_mutex;
std::function<int64_t()> g_source;
std::atomic<int32_t> g_zoneOffset{INT32_MIN};

constexpr int64_t kTicksPerMicro = 10;
// Ticks between 0001-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochTicks = 621355968000000000LL;

// Counts days from 1 March of year 0, which puts the leap day at the end of a year, in eras of 400
// years or 146097 days. For z = 0 the shifted count is 719468, giving era 4, yoe 369, doy 306 and
// mp 10, hence 1970-01-01.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

int64_t ZoneOffsetSeconds(int64_t unixSeconds) {
    int32_t fixed = g_zoneOffset.load();
    if (fixed != INT32_MIN) return fixed;
    // Zone offsets change only on quarter hours; asking the C library is slow (the log
    // writer asks for every line), so each thread keeps the answer for its quarter hour.
    thread_local int64_t cachedQuarter = INT64_MIN;
    thread_local int64_t cachedOffset = 0;
    // Rounds down for negative times too: -1 lands in quarter -1, not in quarter 0 with the first
    // seconds of 1970.
    const int64_t quarter = unixSeconds >= 0 ? unixSeconds / 900 : -((-unixSeconds + 899) / 900);
    if (quarter == cachedQuarter) return cachedOffset;
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    cachedQuarter = quarter;
    cachedOffset = local.tm_gmtoff;
    return cachedOffset;
}
}  // namespace

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t DateTime::UnixMicrosNow() {
    {
        std::lock_guard lock(g_mutex);
        // Runs with g_mutex held, so a source must not call SetSource or UnixMicrosNow itself.
        if (g_source) return g_source();
    }
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

DateTime DateTime::Now() { return FromUnixMicros(UnixMicrosNow(), true); }

DateTime DateTime::FromUnixMicros(int64_t micros, bool local) {
    // Floor division keeps frac in 0..999999 before 1970 as well: micros = -1 gives secs -1 and
    // frac 999999.
    int64_t secs = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
    int64_t frac = micros - secs * 1000000;
    if (local) secs += ZoneOffsetSeconds(secs);
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t rem = secs - days * 86400;
    DateTime dt;
    CivilFromDays(days, dt.year, dt.month, dt.day);
    dt.hour = static_cast<int>(rem / 3600);
    dt.minute = static_cast<int>(rem % 3600 / 60);
    dt.second = static_cast<int>(rem % 60);
    dt.millisecond = static_cast<int>(frac / 1000);
    dt.microsecond = static_cast<int>(frac % 1000);
    return dt;
}

int64_t DateTime::Ticks() const {
    int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
    int64_t micros = secs * 1000000 + millisecond * 1000 + microsecond;
    return kUnixEpochTicks + micros * kTicksPerMicro;
}

int DateTime::DayOfWeek() const {
    int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    int64_t w = (days + 4) % 7;  // 1970-01-01 was a Thursday
    // The remainder can be negative before 1969-12-28: days = -5 gives -1, corrected to 6, a
    // Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

void DateTime::SetSource(std::function<int64_t()> unixMicros) {
    std::lock_guard lock(g_mutex);
    g_source = std::move(unixMicros);
}

void DateTime::SetZoneOffsetForTests(int32_t seconds) { g_zoneOffset = seconds; }

}  // namespace engine
