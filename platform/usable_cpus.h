#pragma once
// How many processors this process may run on at once: the machine's count
// narrowed by the affinity mask it was started with and, on Linux, by a
// control group's CPU quota, as a container, a CI runner or `taskset` set
// them. The machine's own count (std::thread::hardware_concurrency) ignores
// both, and threads sized from it wait on each other when one processor is
// all there is.

namespace folimo::platform {

// At least 1. Read afresh at each call (a few system calls and small files).
unsigned usableCpus();

// The count the parts of a quota give: `quota` microseconds of processor
// time in every `period` (cgroup v2's cpu.max, "max" for none), rounded up;
// 0 when the text sets no limit or cannot be read.
unsigned cpusOfQuota(const char* cpuMax);

}  // namespace folimo::platform
