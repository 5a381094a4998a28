// Windows has no FIFO in the file system, no hook on a
// FILE* and no way to reset the peak working set: those cases are skipped.
#include "tests/support/special_files.h"

namespace folimo::test {

bool makeFifo(const std::string&) {
    return false;
}

std::string endlessDevice(const std::string&) {
    return "NUL";
}

std::FILE* openCallingBeforeFirstWrite(const std::string&, std::function<void()>) {
    return nullptr;
}

bool resetPeakMemory() {
    return false;
}

std::int64_t peakMemory() {
    return 0;
}

}  // namespace folimo::test
