#pragma once
// A clock with a fixed local time that records pauses instead of waiting.

#include <chrono>
#include <vector>

#include "platform/clock.h"

namespace folimo::test {

class FakeClock : public platform::Clock {
  public:
    platform::LocalTime time{2025, 1, 7, 9, 30, 5, 8 * 3600};
    std::vector<std::chrono::milliseconds> pauses;

    platform::LocalTime now() override { return time; }
    void pause(std::chrono::milliseconds duration) override { pauses.push_back(duration); }
};

}  // namespace folimo::test
