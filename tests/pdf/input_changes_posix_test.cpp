// An input file tells when it was written after it was opened. (On Windows
// nobody can write it while it is open.)

#include <gtest/gtest.h>

#include <string>

#include "platform/input_file.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

const std::string kBytes = "%PDF-1.4\n%%EOF\n";

TEST(FileInput, AFileWrittenAfterOpeningIsToldApart) {
    TempDir dir;
    const std::string path = dir.file("in.pdf");
    writeFile(path, kBytes);
    auto opened = platform::InputFile::open(path);
    ASSERT_TRUE(opened.ok());
    const auto& file = opened.value;
    EXPECT_FALSE(file->checkUnchanged());
    writeFile(path, kBytes + "more");
    const Status changed = file->checkUnchanged();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->text(), "read " + path + ": the file changed while it was being merged");
}

}  // namespace
}  // namespace folimo::test
