#include <windows.h>

#include "platform/clock.h"

namespace folimo::platform {

LocalTime localNow() {
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    TIME_ZONE_INFORMATION zone{};
    DWORD which = ::GetTimeZoneInformation(&zone);
    // Bias is minutes west of UTC; the daylight or standard part applies
    // according to the season the system reports.
    LONG bias = zone.Bias;
    if (which == TIME_ZONE_ID_DAYLIGHT) {
        bias += zone.DaylightBias;
    } else if (which == TIME_ZONE_ID_STANDARD) {
        bias += zone.StandardBias;
    }
    LocalTime lt;
    lt.year = st.wYear;
    lt.month = st.wMonth;
    lt.day = st.wDay;
    lt.hour = st.wHour;
    lt.minute = st.wMinute;
    lt.second = st.wSecond;
    lt.utcOffsetSeconds = which == TIME_ZONE_ID_INVALID ? 0 : static_cast<int>(-bias * 60);
    return lt;
}

namespace {
class SystemClock : public Clock {
  public:
    LocalTime now() override { return localNow(); }
    void pause(std::chrono::milliseconds duration) override {
        ::Sleep(static_cast<DWORD>(duration.count() > 0 ? duration.count() : 0));
    }
};
}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace folimo::platform
