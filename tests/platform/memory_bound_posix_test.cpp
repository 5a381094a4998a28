// A 32-bit process's memory bound follows the address space it has: 4 GiB
// on a 64-bit kernel, less under an address-space limit.

#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/memory_limit.h"

namespace folimo::platform {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

std::uint64_t physicalMemory() {
    return static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
           static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::uint64_t addressSpaceInUse() {
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    return std::uint64_t{pages} * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The bound a child process finds under an address-space limit of `bytes`;
// 0 when that cannot be learnt.
std::uint64_t boundUnderLimit(std::uint64_t bytes) {
    int out[2];
    if (::pipe(out) != 0) {
        return 0;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
        std::uint64_t bound = 0;
        if (::setrlimit(RLIMIT_AS, &limit) == 0) {
            bound = machineMemoryBound();
        }
        ::_exit(::write(out[1], &bound, sizeof bound) == sizeof bound ? 0 : 1);
    }
    ::close(out[1]);
    std::uint64_t bound = 0;
    if (child < 0 || ::read(out[0], &bound, sizeof bound) != sizeof bound) {
        bound = 0;
    }
    ::close(out[0]);
    int status = 0;
    if (child > 0) {
        ::waitpid(child, &status, 0);
    }
    return bound;
}

TEST(MachineMemoryBound, FollowsTheAddressSpaceOfA32BitProcess) {
    if (sizeof(void*) > 4) {
        GTEST_SKIP() << "a 64-bit address space bounds nothing";
    }
    const std::uint64_t bound = machineMemoryBound();
    std::printf("bound %llu MiB\n", static_cast<unsigned long long>(bound / kMiB));
    EXPECT_LE(bound, 3072 * kMiB) << "more than three quarters of 4 GiB";

    struct utsname system {};
    ASSERT_EQ(::uname(&system), 0);
    if (std::strcmp(system.machine, "x86_64") == 0 && physicalMemory() / 4 * 3 > 2560 * kMiB) {
        // 4 GiB of address space: more than 2 GiB could ever hold.
        EXPECT_GT(bound, 2048 * kMiB) << "a 64-bit kernel gives a 32-bit process 4 GiB";
    }

    // Under an address-space limit, most of it and no more.
    const std::uint64_t limit = addressSpaceInUse() + 256 * kMiB;
    const std::uint64_t limited = boundUnderLimit(limit);
    ASSERT_NE(limited, 0u);
    EXPECT_LE(limited, limit / 4 * 3);
    EXPECT_GE(limited, limit / 2);
}

}  // namespace
}  // namespace folimo::platform
