#pragma once
// Inputs and outputs that are no ordinary files, for tests of how the merge
// treats them, and the peak memory of this process. Each helper says when
// the system cannot give what it makes; the test then skips that case.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace folimo::test {

// Makes a FIFO (a named pipe nobody writes to) at `path`; false where the
// system has none.
bool makeFifo(const std::string& path);

// A path that names a device: a link "zero.pdf" in `dir` to /dev/zero, or
// Windows' NUL device; empty where the system has none.
std::string endlessDevice(const std::string& dir);

// Opens `path` for writing; `onFirstWrite` runs once, before the first byte
// is written. Null where the system cannot hook a FILE*.
std::FILE* openCallingBeforeFirstWrite(const std::string& path, std::function<void()> onFirstWrite);

// Starts measuring the peak of this process's resident memory anew; false
// where the system cannot.
bool resetPeakMemory();
// The peak of this process's resident memory since the last reset, in bytes.
std::int64_t peakMemory();

}  // namespace folimo::test
