// Path rules: one table, with the expectation for each system where the
// rules differ (Windows also separates at "\" and keeps a drive letter).

#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"

namespace folimo::platform {
namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// One row of the table. The two Windows fields are independent: a null one means that the plain
// field holds there too, so a row can differ in one part alone, as d:\x\/y.pdf does in its folder.
struct Split {
    const char* path;
    const char* last;     // lastElement
    const char* folder;   // folderPart
    const char* lastWin;  // the same on Windows, when it differs
    const char* folderWin;
};

TEST(Paths, LastElementAndFolderPart) {
    const Split cases[] = {
        {"/a/b.pdf", "b.pdf", "/a", nullptr, nullptr},
        {"b.pdf", "b.pdf", ".", nullptr, nullptr},
        {"/b.pdf", "b.pdf", "/", nullptr, nullptr},
        {"", ".", ".", nullptr, nullptr},
        {"/", "/", "/", "\\", nullptr},
        {"///", "/", "/", "\\", nullptr},
        {"/a/b/", "b", "/a/b", nullptr, nullptr},
        {"a//b.pdf", "b.pdf", "a", nullptr, nullptr},
        {"/文件夹/合并 ✓.pdf", "合并 ✓.pdf", "/文件夹", nullptr, nullptr},
        {"C:\\Users\\li\\a.pdf", "C:\\Users\\li\\a.pdf", ".", "a.pdf", "C:\\Users\\li"},
        {"C:/Users/li/a.pdf", "a.pdf", "C:/Users/li", "a.pdf", "C:/Users/li"},
        {"C:\\a.pdf", "C:\\a.pdf", ".", "a.pdf", "C:\\"},
        {"C:a.pdf", "C:a.pdf", ".", "a.pdf", "C:."},
        {"C:", "C:", ".", ".", "C:."},
        {"C:\\", "C:\\", ".", "\\", "C:\\"},
        {"d:\\x\\/y.pdf", "y.pdf", "d:\\x\\", nullptr, "d:\\x"},
        {"\\\\server\\share\\f.pdf", "\\\\server\\share\\f.pdf", ".", "f.pdf", "\\\\server\\share"},
        {"a\\b/c", "c", "a\\b", "c", "a\\b"},
        {"1:\\a", "1:\\a", ".", "a", "1:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const char* last = kWindows && c.lastWin != nullptr ? c.lastWin : c.last;
        const char* folder = kWindows && c.folderWin != nullptr ? c.folderWin : c.folder;
        EXPECT_EQ(lastElement(c.path), last);
        EXPECT_EQ(folderPart(c.path), folder);
    }
}

TEST(Paths, JoinAddsOneSeparatorOnlyWhereNeeded) {
    const struct {
        const char* folder;
        const char* name;
        const char* joined;
        const char* joinedWin;
    } cases[] = {
        {"/a", "b.pdf", "/a/b.pdf", "/a\\b.pdf"},
        {"/a/", "b.pdf", "/a/b.pdf", "/a/b.pdf"},
        {"/", "b.pdf", "/b.pdf", "/b.pdf"},
        {"", "b.pdf", "b.pdf", "b.pdf"},
        {"C:\\Users", "合并.pdf", "C:\\Users/合并.pdf", "C:\\Users\\合并.pdf"},
        {"C:\\", "b.pdf", "C:\\/b.pdf", "C:\\b.pdf"},
        {"a\\", "b", "a\\/b", "a\\b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        EXPECT_EQ(joinPath(c.folder, c.name), kWindows ? c.joinedWin : c.joined);
    }
}

TEST(Paths, SeparatorsPerSystem) {
    EXPECT_TRUE(isSeparator('/'));
    EXPECT_EQ(isSeparator('\\'), kWindows);
    // Holds on Windows too, although C:a.pdf splits after its colon there: the drive is a rule
    // apart from separators.
    EXPECT_FALSE(isSeparator(':'));
}

}  // namespace
}  // namespace folimo::platform
