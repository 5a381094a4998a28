/*
 * Checks quota parsing on fixed texts, then the live CPU count against bounds taken from the
 * running machine.
 */
#include "platform/usable_cpus.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using folimo::platform::cpusOfQuota;
using folimo::platform::usableCpus;

// cgroup v2's cpu.max: "QUOTA PERIOD" in microseconds, QUOTA "max" for none.
TEST(UsableCpus, QuotaTextGivesWholeCpusRoundedUp) {
    // 0 means no usable quota, as for a missing or zero period; 150000 / 100000 = 1.5 gives 2, and
    // a huge ratio gives 4096.
    const struct {
        const char* text;
        unsigned cpus;
    } cases[] = {
        {"max 100000\n", 0},        {"200000 100000\n", 2}, {"150000 100000", 2},
        {"50000 100000", 1},        {"100000", 0},          {"", 0},
        {"-5 100000", 0},           {"100000 0", 0},        {"garbage", 0},
        {"99999999999999 1", 4096},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cpusOfQuota(c.text), c.cpus) << '"' << c.text << '"';
    }
    EXPECT_EQ(cpusOfQuota(nullptr), 0u);
}

TEST(UsableCpus, NeverMoreThanTheMachineHasNorFewerThanOne) {
    EXPECT_GE(usableCpus(), 1u);
    // The standard library may return 0 for an unknown count, which is no upper bound.
    if (std::thread::hardware_concurrency() > 0) {
        EXPECT_LE(usableCpus(), std::thread::hardware_concurrency());
    }
}

}  // namespace
