// quilldo run as a child process: exit code and what it prints.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/version.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

// The arguments go to the process as a list, so commas and spaces in them reach quilldo as
// written.
ProcessResult quilldo(const std::vector<std::string>& args) {
    return runProcess(QUILLDO_EXE, args);
}

// One example line of the usage stands for the whole text, so other parts of the help can change
// without breaking the test.
bool showsUsage(const std::string& out) {
    return out.find("quilldo -input 文件1.pdf,文件2.pdf -output merged.pdf\n") != std::string::npos;
}

// The test creates none of the named files. Exit code 2 instead of 1 shows that the arguments are
// judged before any input is looked at. The row with a lone comma covers a list that is present
// but names no file, and "-q=yes" covers a switch that accepts no value.
TEST(QuilldoTest, CommandLinesItCannotUseGiveOneLineAndWhereTheUsageIsAndExitTwo) {
    const struct {
        std::vector<std::string> args;
        std::string firstLine;
    } cases[] = {
        {{}, "❌ 没有指定要合并的PDF文件"},
        {{"a.pdf", "b.pdf"}, "❌ 没有指定输出文件 (-output 或 -o)"},
        {{"-input", ",", "-o", "out.pdf"}, "❌ 没有指定要合并的PDF文件"},
        {{"a.pdf", "-o"}, "❌ 参数 -o 缺少值"},
        {{"a.pdf", "-x", "-o", "out.pdf"}, "❌ 未知参数: -x"},
        {{"a.pdf", "-q=yes", "-o", "out.pdf"}, "❌ 未知参数: -q=yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ProcessResult r = quilldo(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        // The whole of standard error is compared, so a second complaint or a printed usage text
        // would fail the row.
        EXPECT_EQ(r.err, c.firstLine + "\n💡 运行 quilldo --help 查看用法\n");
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
        // The extra file name shows that a version request wins over the missing output, which
        // would otherwise exit with 2.
        ProcessResult r = quilldo({arg, "ignored.pdf"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, std::string("quilldo ") + platform::kVersion + "\n");
        EXPECT_EQ(r.err, "");
    }
}

// The three failures come from different stages: a file that does not exist, a name without the
// PDF extension, and contents that cannot be read as a PDF. The position in the message counts
// from 1.
TEST(QuilldoTest, MergeFailureNamesTheInputOnStandardErrorAndExitsOne) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(1));
    writeFile(dir.file("b.pdf"), simplePdf(2));
    // The header and the extension are right, so this file passes the name check and fails when it
    // is read.
    writeFile(dir.file("scan.pdf"), "%PDF-1.4\nthis is no PDF structure at all\n");
    // The contents are a valid PDF, so the refusal can come from the extension alone.
    writeFile(dir.file("notes.txt"), simplePdf(1));
    const std::string out = dir.file("out.pdf");

    ProcessResult missing =
        quilldo({"-input", dir.file("a.pdf") + "," + dir.file("gone.pdf"), "-output", out});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "❌ 第 2 个文件 (gone.pdf): 文件不存在\n");

    ProcessResult notPdf = quilldo({dir.file("a.pdf"), dir.file("notes.txt"), "-o", out});
    EXPECT_EQ(notPdf.exitCode, 1);
    EXPECT_EQ(notPdf.err, "❌ 第 2 个文件 (notes.txt): 不是PDF文件\n");

    ProcessResult damaged = quilldo({dir.file("a.pdf"), dir.file("b.pdf"), dir.file("scan.pdf"), "-o", out});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_EQ(damaged.out, "");
    // A match at position 0 means that the text starts with this prefix. What follows is the
    // reason for the failure and is left open.
    EXPECT_EQ(damaged.err.rfind("❌ 第 3 个文件 (scan.pdf): PDF合并失败: ", 0), 0u) << damaged.err;
    // All three runs were given the same output path, so this one check covers each of them.
    EXPECT_FALSE(fileExists(out));
}

TEST(QuilldoTest, MergesPathsWithSpacesCommasChineseAndUpperCaseExtensions) {
    TempDir dir;
    writeFile(dir.file("first file.pdf"), simplePdf(2));
    // The comma is part of this file's name. It can be passed as a positional argument, while an
    // -input list would be split there, so the second run leaves this file out.
    writeFile(dir.file("second,part.pdf"), simplePdf(3));
    writeFile(dir.file("第三.PDF"), simplePdf(1));
    std::string output = dir.file("合并 结果.pdf");

    ProcessResult positional = quilldo(
        {dir.file("first file.pdf"), dir.file("second,part.pdf"), dir.file("第三.PDF"), "-o", output});
    EXPECT_EQ(positional.exitCode, 0) << positional.out;
    // 2 + 3 + 1 pages.
    EXPECT_EQ(positional.out, "✅ 合并完成: " + output + " (6 页)\n");

    // The second run writes over the first one's output. Its page count, 1 + 2 = 3, shows that the
    // old 6 pages were replaced and not added to.
    ProcessResult listed =
        quilldo({"--input=" + dir.file("第三.PDF") + "," + dir.file("first file.pdf"), "-output", output});
    EXPECT_EQ(listed.exitCode, 0) << listed.out;
    EXPECT_EQ(listed.out, "✅ 合并完成: " + output + " (3 页)\n");
}

// Under `ulimit -f` the write fails with the system's text instead of the
// process being ended by SIGXFSZ, and nothing is left behind.
TEST(QuilldoTest, FileSizeLimitFailsTheWriteAndLeavesNothingBehind) {
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit on Windows";
#else
    TempDir dir;
    // The merged file must outgrow the limit, or the write would succeed; the same input given
    // twice makes 800 pages.
    writeFile(dir.file("a.pdf"), simplePdf(400));
    const std::string out = dir.file("out.pdf");
    writeFile(out, "what was there before");
    // 16 blocks: 8 or 16 KiB, whichever block size the shell counts in.
    ProcessResult r = runProcess("/bin/sh", {"-c", "ulimit -f 16 && exec \"$0\" \"$@\"", QUILLDO_EXE,
                                             dir.file("a.pdf"), dir.file("a.pdf"), "-o", out});
    EXPECT_EQ(r.exitCode, 1) << "ended by a signal when -1";
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("write " + out + ": File too large"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(out), "what was there before");
    // The output is unchanged, so what is left to look for is a temporary file, known by its
    // ending.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
    }
#endif
}

// A file whose cross-reference offset is wrong: qpdf rebuilds it from a scan.
std::string damaged(int pages) {
    std::string bytes = simplePdf(pages);
    // The search runs from the end because the last startxref is the one a reader uses. Everything
    // before it, the objects and the table itself, stays intact, so the pages can be recovered.
    const std::size_t at = bytes.rfind("startxref");
    return bytes.substr(0, at) + "startxref\n999999\n%%EOF\n";
}

TEST(QuilldoTest, RepairedInputsAreNamedOnStandardErrorUnlessQuiet) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(1));
    writeFile(dir.file("broken one.pdf"), damaged(2));
    writeFile(dir.file("broken two.pdf"), damaged(3));
    const std::string out = dir.file("out.pdf");
    // The sound file sits between the damaged ones, so the warnings must carry the positions 1 and
    // 3 and skip 2.
    const std::vector<std::string> inputs = {dir.file("broken one.pdf"), dir.file("a.pdf"),
                                             dir.file("broken two.pdf")};
    std::vector<std::string> args = inputs;
    args.insert(args.end(), {"-o", out});

    ProcessResult warned = quilldo(args);
    EXPECT_EQ(warned.exitCode, 0);
    EXPECT_EQ(warned.out, "✅ 合并完成: " + out + " (6 页)\n");
    EXPECT_EQ(warned.err,
              "⚠️ 第 1 个文件 (broken one.pdf): 文件已损坏，读取时已自动修复\n"
              "⚠️ 第 3 个文件 (broken two.pdf): 文件已损坏，读取时已自动修复\n");

    for (const char* quiet : {"--quiet", "-q"}) {
        // The switch is taken off again after the run, so each run has exactly one spelling of it.
        args.push_back(quiet);
        ProcessResult silent = quilldo(args);
        EXPECT_EQ(silent.exitCode, 0) << quiet;
        // Quiet silences the warnings but not the result line.
        EXPECT_EQ(silent.out, warned.out) << quiet;
        EXPECT_EQ(silent.err, "") << quiet;
        args.pop_back();
    }
}

// Windows always has a desktop to show the dialogs on.
#ifndef _WIN32
TEST(QuilldoTest, GuiThatCannotBeShownExitsOne) {
    ProcessOptions noDisplay;
    // Both variables must go: with either one left, a desktop session could still show the dialog.
    noDisplay.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    ProcessResult r = runProcess(QUILLDO_EXE, {"-gui"}, noDisplay);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err, "");
}

// On a terminal a counter of files and pages is redrawn in place on standard
// error and wiped at the end; a pipe gets none (every test above), and
// neither does a terminal with --quiet. `script` gives the terminal.
TEST(QuilldoTest, CounterOnATerminalOnly) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(2));
    writeFile(dir.file("b.pdf"), simplePdf(3));
    const auto onTerminal = [&](const std::string& extra) {
        // The names are relative because the command runs in the test's folder. They also keep the
        // expected output line short and free of the folder's path.
        const std::string command = std::string("'") + QUILLDO_EXE + "' a.pdf b.pdf -o out.pdf " + extra;
        ProcessOptions options;
        options.workingDirectory = dir.path();
        // With -e, script exits with the command's own code, and /dev/null takes the transcript.
        // The terminal joins standard output and standard error, so the counter and the result
        // line both arrive in the result's out.
        return runProcess("/usr/bin/script", {"-qec", command, "/dev/null"}, options);
    };
    ProcessResult counted = onTerminal("");
    ASSERT_EQ(counted.exitCode, 0) << counted.out;
    const std::string first = "\r⏳ 正在合并: 1/2 个文件, 2 页";
    const std::string second = "\r⏳ 正在合并: 2/2 个文件, 5 页";
    EXPECT_NE(counted.out.find(first + second), std::string::npos) << counted.out;
    // The counter is wiped with one space per byte: 38 bytes follow the carriage return in the
    // second text, so 38 spaces. The wide characters take fewer columns than bytes, so this covers
    // the whole line.
    const std::string wiped = "\r" + std::string(second.size() - 1, ' ') + "\r✅ 合并完成: out.pdf (5 页)";
    EXPECT_NE(counted.out.find(wiped), std::string::npos) << counted.out;

    ProcessResult quiet = onTerminal("--quiet");
    ASSERT_EQ(quiet.exitCode, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("⏳"), std::string::npos) << quiet.out;
}
#endif

}  // namespace
}  // namespace folimo::test
