// quilldo run as a child process: exit code and what it prints.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

ProcessResult quilldo(const std::vector<std::string>& args) {
    return runProcess(QUILLDO_EXE, args);
}

bool showsUsage(const std::string& out) {
    return out.find("quilldo -input 文件1.pdf,文件2.pdf -output merged.pdf\n") != std::string::npos;
}

TEST(QuilldoTest, CommandLinesItCannotUseGiveTheUsageAndExitTwo) {
    const struct {
        std::vector<std::string> args;
        std::string firstLine;
    } cases[] = {
        {{}, "❌ 没有指定要合并的PDF文件"},
        {{"a.pdf", "b.pdf"}, "❌ 没有指定输出文件 (-output 或 -o)"},
        {{"-input", ",", "-o", "out.pdf"}, "❌ 没有指定要合并的PDF文件"},
        {{"a.pdf", "-o"}, "❌ 参数 -o 缺少值"},
        {{"a.pdf", "-x", "-o", "out.pdf"}, "❌ 未知参数: -x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ProcessResult r = quilldo(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.firstLine);
        EXPECT_TRUE(showsUsage(r.out)) << r.out;
    }
}

TEST(QuilldoTest, HelpExitsZero) {
    ProcessResult r = quilldo({"-help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(showsUsage(r.out)) << r.out;
}

TEST(QuilldoTest, MergeFailureGivesTheServiceTextAndExitsOne) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(1));
    ProcessResult r =
        quilldo({"-input", dir.file("a.pdf") + "," + dir.file("gone.pdf"), "-output", dir.file("out.pdf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "❌ 文件验证失败 " + dir.file("gone.pdf") + ": 文件不存在: " + dir.file("gone.pdf") + "\n");
    EXPECT_FALSE(fileExists(dir.file("out.pdf")));
}

TEST(QuilldoTest, MergesPathsWithSpacesCommasAndChinese) {
    TempDir dir;
    writeFile(dir.file("first file.pdf"), simplePdf(2));
    writeFile(dir.file("second,part.pdf"), simplePdf(3));
    writeFile(dir.file("第三.pdf"), simplePdf(1));
    std::string output = dir.file("合并 结果.pdf");

    ProcessResult positional = quilldo(
        {dir.file("first file.pdf"), dir.file("second,part.pdf"), dir.file("第三.pdf"), "-o", output});
    EXPECT_EQ(positional.exitCode, 0) << positional.out;
    EXPECT_EQ(positional.out, "✅ 合并完成: " + output + " (6 页)\n");

    ProcessResult listed =
        quilldo({"--input=" + dir.file("第三.pdf") + "," + dir.file("first file.pdf"), "-output", output});
    EXPECT_EQ(listed.exitCode, 0) << listed.out;
    EXPECT_EQ(listed.out, "✅ 合并完成: " + output + " (3 页)\n");
}

}  // namespace
}  // namespace folimo::test
