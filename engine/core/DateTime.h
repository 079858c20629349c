#pragma once
// Wall-clock time in the local time zone, with a replaceable source so tests can
// fix "now". Ticks are 100-nanosecond units since 0001-01-01 00:00, the usual
// epoch of the platform's date type.
#include <cstdint>
#include <functional>

namespace engine {

struct DateTime {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int microsecond = 0;  // below the millisecond, 0..999

    // Local time now (or the injected time).
    static DateTime Now();
    // Local date-time from seconds since 1970-01-01 UTC plus a fraction.
    static DateTime FromUnixMicros(int64_t micros, bool local = true);
    // Microseconds since 1970-01-01 UTC now (or injected).
    static int64_t UnixMicrosNow();

    // 100 ns ticks since 0001-01-01 of this (local) date-time.
    int64_t Ticks() const;
    // Day of week, 0 = Sunday.
    int DayOfWeek() const;

    // Replaces the clock for tests: returns microseconds since the Unix epoch (UTC).
    // Passing an empty function restores the system clock.
    static void SetSource(std::function<int64_t()> unixMicros);
    // Fixes the local zone offset in seconds for tests (nullopt-like: INT32_MIN restores the system zone).
    static void SetZoneOffsetForTests(int32_t seconds);

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);

}  // namespace engine
