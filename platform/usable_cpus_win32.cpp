#include <windows.h>

#include <algorithm>
#include <thread>

#include "platform/usable_cpus.h"

namespace folimo::platform {

namespace {

// The processors of the process's affinity mask, and a job object's rate
// limit when one caps its processor time (a share of the machine's, in
// hundredths of a percent).
unsigned cpusOfProcess() {
    unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned inMask = 0;
        for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) {
            ++inMask;
        }
        cpus = std::min(cpus, inMask);
    }
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
    if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof(rate),
                                  nullptr) &&
        (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) != 0 &&
        (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0 && rate.CpuRate > 0) {
        const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
        const unsigned capped =
            static_cast<unsigned>((static_cast<unsigned long long>(rate.CpuRate) * machine + 9999) / 10000);
        cpus = std::min(cpus, std::max(1u, capped));
    }
    return cpus;
}

}  // namespace

unsigned usableCpus() {
    return cpusOfProcess();
}

}  // namespace folimo::platform
