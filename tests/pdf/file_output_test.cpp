#include "pdf/write/file_output.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace folimo {
namespace {

using pdf::XrefEntry;
using pdf::XrefKind;

// A row is packed in one word: offsets past 4 GiB and the largest object
// numbers must come back whole, and neither field may spill into the kind.
TEST(XrefEntry, KeepsOffsetsStreamsAndIndexesWhole) {
    const std::uint64_t offsets[] = {0, 15, std::uint64_t{1} << 32, (std::uint64_t{5} << 40) + 7,
                                     (std::uint64_t{1} << 62) - 1};
    for (std::uint64_t offset : offsets) {
        const XrefEntry entry = XrefEntry::inFile(offset);
        EXPECT_EQ(entry.kind(), XrefKind::InFile) << offset;
        EXPECT_EQ(entry.where(), offset);
        EXPECT_EQ(entry.index(), 0u);
    }
    struct Member {
        int stream;
        std::uint32_t index;
    };
    const Member members[] = {{1, 0}, {7, 99}, {2147483647, 0}, {2147483647, 2147483647u}, {1, 2147483647u}};
    for (const Member& member : members) {
        const XrefEntry entry = XrefEntry::inObjectStream(member.stream, member.index);
        EXPECT_EQ(entry.kind(), XrefKind::InObjectStream) << member.stream << " " << member.index;
        EXPECT_EQ(entry.where(), static_cast<std::uint64_t>(member.stream));
        EXPECT_EQ(entry.index(), member.index);
    }
    EXPECT_EQ(XrefEntry().kind(), XrefKind::Free);
}

}  // namespace
}  // namespace folimo
