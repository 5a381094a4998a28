// quilldo run as a child process: exit code and what it prints.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/version.h"
#include "tests/support/pdf_writer.h"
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
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
        EXPECT_TRUE(showsUsage(r.err)) << r.err;
    }
}

TEST(QuilldoTest, HelpAndVersionGoToStandardOutputAndExitZero) {
    for (const char* arg : {"-help", "--help", "-h"}) {
        SCOPED_TRACE(arg);
        ProcessResult r = quilldo({arg});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(showsUsage(r.out)) << r.out;
        EXPECT_EQ(r.err, "");
    }
    for (const char* arg : {"--version", "-version", "-v"}) {
        SCOPED_TRACE(arg);
        ProcessResult r = quilldo({arg, "ignored.pdf"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, std::string("quilldo ") + platform::kVersion + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(QuilldoTest, MergeFailureNamesTheInputOnStandardErrorAndExitsOne) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(1));
    writeFile(dir.file("b.pdf"), simplePdf(2));
    writeFile(dir.file("scan.pdf"), "%PDF-1.4\nthis is no PDF structure at all\n");
    const std::string out = dir.file("out.pdf");

    ProcessResult missing =
        quilldo({"-input", dir.file("a.pdf") + "," + dir.file("gone.pdf"), "-output", out});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "❌ 第 2 个文件 (gone.pdf): 文件验证失败 " + dir.file("gone.pdf") +
                               ": 文件不存在: " + dir.file("gone.pdf") + "\n");

    ProcessResult damaged = quilldo({dir.file("a.pdf"), dir.file("b.pdf"), dir.file("scan.pdf"), "-o", out});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_EQ(damaged.out, "");
    EXPECT_EQ(damaged.err.rfind("❌ 第 3 个文件 (scan.pdf): PDF合并失败: ", 0), 0u) << damaged.err;
    EXPECT_FALSE(fileExists(out));
}

TEST(QuilldoTest, MergesPathsWithSpacesCommasChineseAndUpperCaseExtensions) {
    TempDir dir;
    writeFile(dir.file("first file.pdf"), simplePdf(2));
    writeFile(dir.file("second,part.pdf"), simplePdf(3));
    writeFile(dir.file("第三.PDF"), simplePdf(1));
    std::string output = dir.file("合并 结果.pdf");

    ProcessResult positional = quilldo(
        {dir.file("first file.pdf"), dir.file("second,part.pdf"), dir.file("第三.PDF"), "-o", output});
    EXPECT_EQ(positional.exitCode, 0) << positional.out;
    EXPECT_EQ(positional.out, "✅ 合并完成: " + output + " (6 页)\n");

    ProcessResult listed =
        quilldo({"--input=" + dir.file("第三.PDF") + "," + dir.file("first file.pdf"), "-output", output});
    EXPECT_EQ(listed.exitCode, 0) << listed.out;
    EXPECT_EQ(listed.out, "✅ 合并完成: " + output + " (3 页)\n");
}

}  // namespace
}  // namespace folimo::test
