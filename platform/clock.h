#pragma once
// The local clock and fixed pauses, behind an interface so that tests run
// the program's pauses without waiting and with a known time.

#include <chrono>

namespace folimo::platform {

struct LocalTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
    int utcOffsetSeconds = 0;  // east of UTC positive
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() = 0;
    virtual void pause(std::chrono::milliseconds duration) = 0;
};

// The real clock: local time of the system, real pauses of the calling thread.
Clock& systemClock();

// The local time now, read from the system.
LocalTime localNow();

}  // namespace folimo::platform
