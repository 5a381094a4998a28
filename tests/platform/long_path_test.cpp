// The extended-length form that absolute paths take on their way to
// Windows' file functions.

#include <gtest/gtest.h>

#include <string>

#include "platform/long_path.h"

namespace folimo::platform {
namespace {

TEST(LongPath, ExtendedLengthForm) {
    const struct {
        const char* path;
        const char* extended;
    } cases[] = {
        // Drive paths, either separator, "." and ".." resolved first.
        {"C:\\Users\\li\\a.pdf", "\\\\?\\C:\\Users\\li\\a.pdf"},
        {"c:/Users/li/合并.pdf", "\\\\?\\c:\\Users\\li\\合并.pdf"},
        {"C:\\a\\.\\b\\..\\c.pdf", "\\\\?\\C:\\a\\c.pdf"},
        {"C:\\..\\..\\a.pdf", "\\\\?\\C:\\a.pdf"},
        {"D:\\a\\\\b//c\\", "\\\\?\\D:\\a\\b\\c"},
        {"C:\\", "\\\\?\\C:\\"},
        {"C:/a/..", "\\\\?\\C:\\"},
        {"C:\\...x\\a.pdf", "\\\\?\\C:\\...x\\a.pdf"},
        // UNC paths; ".." stops at the share.
        {"\\\\server\\share\\docs\\a.pdf", "\\\\?\\UNC\\server\\share\\docs\\a.pdf"},
        {"//server/share/docs/../a.pdf", "\\\\?\\UNC\\server\\share\\a.pdf"},
        {"\\\\server\\share\\..\\..\\a.pdf", "\\\\?\\UNC\\server\\share\\a.pdf"},
        {"\\\\server\\share", "\\\\?\\UNC\\server\\share"},
        {"\\\\server\\share\\", "\\\\?\\UNC\\server\\share"},
        // Left alone: relative, drive-relative, rooted without a drive,
        // incomplete UNC, already extended or a device.
        {"a.pdf", "a.pdf"},
        {"docs\\..\\a.pdf", "docs\\..\\a.pdf"},
        {"C:a.pdf", "C:a.pdf"},
        {"\\a.pdf", "\\a.pdf"},
        {"/tmp/a.pdf", "/tmp/a.pdf"},
        {"\\\\server", "\\\\server"},
        {"\\\\server\\", "\\\\server\\"},
        {"\\\\?\\C:\\a\\..\\b.pdf", "\\\\?\\C:\\a\\..\\b.pdf"},
        {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
        {"", ""},
        // Left alone: names whose meaning the extended form would change.
        {"C:\\out\\NUL", "C:\\out\\NUL"},
        {"C:\\out\\com1.pdf", "C:\\out\\com1.pdf"},
        {"C:\\out\\a.pdf.", "C:\\out\\a.pdf."},
        {"C:\\out \\a.pdf", "C:\\out \\a.pdf"},
        {"C:\\out\\console.pdf", "\\\\?\\C:\\out\\console.pdf"},
        {"C:\\out\\com10.pdf", "\\\\?\\C:\\out\\com10.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(extendedLengthPath(c.path), c.extended);
    }
}

TEST(LongPath, PathsBeyondTheOldLimitKeepEveryElement) {
    std::string path = "C:";
    std::string expected = "\\\\?\\C:";
    for (int i = 0; i < 30; ++i) {
        path += "/文件夹_" + std::to_string(i);
        expected += "\\文件夹_" + std::to_string(i);
    }
    path += "/a.pdf";
    expected += "\\a.pdf";
    ASSERT_GT(path.size(), 260u);
    EXPECT_EQ(extendedLengthPath(path), expected);
}

}  // namespace
}  // namespace folimo::platform
