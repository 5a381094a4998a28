/*
 * Turns a quota and its period, given as text, into a processor count.
 */
#include "platform/usable_cpus.h"

#include <cstdlib>

namespace folimo::platform {

unsigned cpusOfQuota(const char* cpuMax) {
    if (cpuMax == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const long long quota = std::strtoll(cpuMax, &end, 10);
    if (end == cpuMax || quota <= 0) {
        return 0;  // "max", or nothing a number
    }
    const char* rest = end;
    const long long period = std::strtoll(rest, &end, 10);
    if (end == rest || period <= 0) {
        return 0;
    }
    // Rounding up keeps a positive quota from giving 0, which means no limit: 50000 of 100000
    // gives 1, 150000 gives 2.
    const long long cpus = (quota + period - 1) / period;
    return cpus > 4096 ? 4096u : static_cast<unsigned>(cpus);
}

}  // namespace folimo::platform
