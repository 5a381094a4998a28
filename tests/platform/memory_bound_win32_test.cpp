// A 32-bit program's memory bound follows the address space Windows gives it:
// 4 GiB when it is large-address-aware on 64-bit Windows, 2 GiB when it is
// not. This file is built twice on 32-bit Windows, with the flag (into
// platform_test) and without it, so each finds its own flag in its header.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "platform/memory_limit.h"

namespace folimo::platform {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

bool largeAddressAware() {
    const auto* base = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return (nt->FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE) != 0;
}

TEST(MachineMemoryBound, FollowsTheAddressSpaceOfA32BitProgram) {
    if (sizeof(void*) > 4) {
        GTEST_SKIP() << "a 64-bit address space bounds nothing";
    }
    BOOL wow64 = FALSE;
    ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
    const bool aware = largeAddressAware();
    const std::uint64_t bound = machineMemoryBound();
    std::printf("large-address-aware %s, 64-bit Windows %s: bound %llu MiB\n", aware ? "yes" : "no",
                wow64 ? "yes" : "no", static_cast<unsigned long long>(bound / kMiB));

    if (!aware) {
        EXPECT_LE(bound, 1536 * kMiB) << "more than three quarters of 2 GiB";
    } else if (wow64) {
        EXPECT_LE(bound, 3072 * kMiB) << "more than three quarters of 4 GiB";
        if (status.ullTotalPhys / 4 * 3 > 2560 * kMiB) {
            EXPECT_GT(bound, 2048 * kMiB) << "64-bit Windows gives a large-address-aware program 4 GiB";
        }
    } else {
        EXPECT_LE(bound, 2304 * kMiB) << "more than three quarters of 3 GiB";
    }
}

}  // namespace
}  // namespace folimo::platform
