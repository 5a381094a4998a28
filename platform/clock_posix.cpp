/*
 * Turns the system time into a LocalTime through localtime_r, and offers the same reading, with
 * real sleeps, behind the Clock interface.
 */
#include <time.h>

#include <thread>

#include "platform/clock.h"

namespace folimo::platform {

LocalTime localNow() {
    time_t t = ::time(nullptr);
    struct tm tm {};
    ::localtime_r(&t, &tm);
    LocalTime lt;
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become 2024 and 1.
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    lt.utcOffsetSeconds = static_cast<int>(tm.tm_gmtoff);
    return lt;
}

namespace {
class SystemClock : public Clock {
  public:
    LocalTime now() override { return localNow(); }
    void pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};
}  // namespace

Clock& systemClock() {
    // Constructed on the first call and shared by all callers.
    static SystemClock clock;
    return clock;
}

}  // namespace folimo::platform
