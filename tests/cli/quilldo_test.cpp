// quilldo run as a child process: exit code and what it prints.

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/version.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

// Runs the quilldo executable as a child process and compares its exit code, standard output and
// standard error with literal text: 0 for a merge that worked, 1 for one that failed, 2 for a
// command line it cannot use. Inputs are generated into temporary folders; outputs are reopened
// with qpdf where pages or encryption matter. Damaged inputs double as probes, since the repair
// warning gives an input's place and name, and labelled pages do the same for page order. This
// wrapper passes arguments alone; tests needing a working folder, an environment, a shell or a
// terminal use runProcess or the helpers further down.
ProcessResult quilldo(const std::vector<std::string>& args) {
    return runProcess(QUILLDO_EXE, args);
}

// Takes one example line as proof of the usage text, so other parts of the help can change without
// touching this check. The line end is part of the match: text added after merged.pdf fails it.
bool showsUsage(const std::string& out) {
    return out.find("quilldo -input 文件1.pdf,文件2.pdf -output merged.pdf\n") != std::string::npos;
}

// The test creates none of the files it names, so exit code 2 rather than 1 also shows that
// arguments are judged before any input or password file is opened.
TEST(QuilldoTest, CommandLinesItCannotUseGiveOneLineAndWhereTheUsageIsAndExitTwo) {
    // Each row has one mistake to report and the first line it must produce. In the row ending in
    // -o, for example, the option is last and so has no value to take.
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
        // A password is for the input after it, and no message repeats it.
        {{"a.pdf", "--password=秘密", "-o", "out.pdf"}, "❌ 参数 --password 之后没有输入文件"},
        {{"--password=秘密", "--password-file=pw.txt", "a.pdf", "-o", "out.pdf"},
         "❌ 参数 --password-file 之前的密码没有对应的输入文件"},
        {{"--password-file=", "a.pdf", "-o", "out.pdf"}, "❌ 参数 --password-file 缺少文件名"},
        {{"--password-file=-", "a.pdf", "-", "-o", "out.pdf"}, "❌ 标准输入不能既是密码文件又是输入文件"},
        {{"a.pdf", "--json", "-o", "-"}, "❌ --json 不能与 -o - 一起使用（标准输出只能有合并后的PDF）"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, because the same expectations run for all of them.
        SCOPED_TRACE(testing::PrintToString(c.args));
        ProcessResult r = quilldo(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        // Compares the whole stream, not a part of it. A second message, or a password repeated
        // after the expected line, would therefore fail here.
        EXPECT_EQ(r.err, c.firstLine + "\n💡 运行 quilldo --help 查看用法\n");
    }
}

TEST(QuilldoTest, HelpAndVersionGoToStandardOutputAndExitZero) {
    for (const char* arg : {"-help", "--help", "-h"}) {
        SCOPED_TRACE(arg);
        ProcessResult r = quilldo({arg});
        EXPECT_EQ(r.exitCode, 0);
        // The searches that follow start and end with a line break, so each text must stand as a
        // complete line of the help, with its indentation and column spacing.
        EXPECT_TRUE(showsUsage(r.out)) << r.out;
        // Which stream carries what, and the exit codes.
        EXPECT_NE(r.out.find("\n  标准输出: 合并完成信息、帮助和版本；使用 -o - 时只有合并后的PDF\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find("\n  2  命令行参数有误\n"), std::string::npos);
        // Where a password is seen by others, and where not.
        EXPECT_NE(
            r.out.find(
                "\n  --password=密码 文件.pdf      # 打开其后输入文件的密码（其他用户可在进程列表中看到）\n"),
            std::string::npos);
        EXPECT_NE(r.out.find("\n  --password-file=密码.txt 文件.pdf  # 密码在文件第一行，- "
                             "为标准输入（进程列表中看不到）\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find("\n  --json                     # 在标准输出给出JSON格式的合并报告\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find("\n  quilldo 正面.pdf 背面.pdf --range=z-1 --collate -o 双面.pdf\n"),
                  std::string::npos);
        EXPECT_NE(
            r.out.find("\n  --range=z-1                # z 为最后一页，r2 为倒数第 2 页；前大后小为倒序\n"),
            std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    for (const char* arg : {"--version", "-version", "-v"}) {
        SCOPED_TRACE(arg);
        // The extra file name comes without -o, which would be a usage error in a merge. Exit code
        // 0 shows that the version request is answered before the inputs and output are checked.
        ProcessResult r = quilldo({arg, "ignored.pdf"});
        EXPECT_EQ(r.exitCode, 0);
        // The expected text is built from the same constant as the version itself, so a new
        // version number needs no change here.
        EXPECT_EQ(r.out, std::string("quilldo ") + platform::kVersion + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(QuilldoTest, MergeFailureNamesTheInputOnStandardErrorAndExitsOne) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(1));
    writeFile(dir.file("b.pdf"), simplePdf(2));
    // A PDF header with no structure behind it: it gets past the check that rejects notes.txt and
    // fails later, while being merged.
    writeFile(dir.file("scan.pdf"), "%PDF-1.4\nthis is no PDF structure at all\n");
    // The content is a valid one-page PDF, so the refusal further down can only come from the
    // file's name.
    writeFile(dir.file("notes.txt"), simplePdf(1));
    // The three failing runs share this path, so the single check at the end of the test covers
    // them all.
    const std::string out = dir.file("out.pdf");

    ProcessResult missing =
        quilldo({"-input", dir.file("a.pdf") + "," + dir.file("gone.pdf"), "-output", out});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    // The message counts inputs from 1 and shows the file name without its folder, although the
    // full path was passed.
    EXPECT_EQ(missing.err, "❌ 第 2 个文件 (gone.pdf): 文件不存在\n");

    ProcessResult notPdf = quilldo({dir.file("a.pdf"), dir.file("notes.txt"), "-o", out});
    EXPECT_EQ(notPdf.exitCode, 1);
    EXPECT_EQ(notPdf.err, "❌ 第 2 个文件 (notes.txt): 不是PDF文件\n");

    ProcessResult damaged = quilldo({dir.file("a.pdf"), dir.file("b.pdf"), dir.file("scan.pdf"), "-o", out});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_EQ(damaged.out, "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // What follows the prefix is the detailed reason, which the test leaves open and prints on
    // failure.
    EXPECT_EQ(damaged.err.rfind("❌ 第 3 个文件 (scan.pdf): PDF合并失败: ", 0), 0u) << damaged.err;
    EXPECT_FALSE(fileExists(out));
}

TEST(QuilldoTest, MergesPathsWithSpacesCommasChineseAndUpperCaseExtensions) {
    TempDir dir;
    // The page counts 2, 3 and 1 make the totals telling: all three files give 6, and the first
    // with the third gives 3.
    writeFile(dir.file("first file.pdf"), simplePdf(2));
    writeFile(dir.file("second,part.pdf"), simplePdf(3));
    writeFile(dir.file("第三.PDF"), simplePdf(1));
    std::string output = dir.file("合并 结果.pdf");

    // As a separate argument, a name with a comma stays one file: splitting second,part.pdf would
    // ask for two files that do not exist.
    ProcessResult positional = quilldo(
        {dir.file("first file.pdf"), dir.file("second,part.pdf"), dir.file("第三.PDF"), "-o", output});
    EXPECT_EQ(positional.exitCode, 0) << positional.out;
    EXPECT_EQ(positional.out, "✅ 合并完成: " + output + " (6 页)\n");

    // Here the comma separates files, so the list uses only the two names without one. The run
    // also writes over the output of the previous run, and mixes the two-dash form with "=" and
    // the one-dash form with a separate value.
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
    // Two copies of 400 pages are merged so that the output outgrows the limit set below, even
    // when the blocks are the larger ones.
    writeFile(dir.file("a.pdf"), simplePdf(400));
    const std::string out = dir.file("out.pdf");
    // Existing content makes a half-done replacement visible: a failed write must leave these
    // bytes alone, not merely leave no new file.
    writeFile(out, "what was there before");
    // 16 blocks: 8 or 16 KiB, whichever block size the shell counts in.
    ProcessResult r = runProcess("/bin/sh", {"-c", "ulimit -f 16 && exec \"$0\" \"$@\"", QUILLDO_EXE,
                                             dir.file("a.pdf"), dir.file("a.pdf"), "-o", out});
    EXPECT_EQ(r.exitCode, 1) << "ended by a signal when -1";
    EXPECT_EQ(r.out, "");
    // The system's text for this error shows that the write returned a failure to quilldo, which
    // then named the path and ended normally.
    EXPECT_NE(r.err.find("write " + out + ": File too large"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(out), "what was there before");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
    }
#endif
}

// A file whose cross-reference offset is wrong: qpdf rebuilds it from a scan.
std::string damaged(int pages) {
    std::string bytes = simplePdf(pages);
    // Takes the last startxref, keeps everything before it and appends an offset that leads to no
    // cross-reference table. The page objects stay intact, so damaged(3) still gives 3 pages once
    // it is rebuilt.
    const std::size_t at = bytes.rfind("startxref");
    return bytes.substr(0, at) + "startxref\n999999\n%%EOF\n";
}

TEST(QuilldoTest, RepairedInputsAreNamedOnStandardErrorUnlessQuiet) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(1));
    writeFile(dir.file("broken one.pdf"), damaged(2));
    writeFile(dir.file("broken two.pdf"), damaged(3));
    const std::string out = dir.file("out.pdf");
    const std::vector<std::string> inputs = {dir.file("broken one.pdf"), dir.file("a.pdf"),
                                             dir.file("broken two.pdf")};
    // A copy, so that the output option, and later one quiet option at a time, can be appended to
    // the inputs.
    std::vector<std::string> args = inputs;
    args.insert(args.end(), {"-o", out});

    ProcessResult warned = quilldo(args);
    EXPECT_EQ(warned.exitCode, 0);
    // 2 + 1 + 3 pages: a repaired input loses none of its pages and does not change the exit code.
    EXPECT_EQ(warned.out, "✅ 合并完成: " + out + " (6 页)\n");
    // The intact a.pdf gets no line but still counts, so the second damaged file is number 3.
    EXPECT_EQ(warned.err,
              "⚠️ 第 1 个文件 (broken one.pdf): 文件已损坏，读取时已自动修复\n"
              "⚠️ 第 3 个文件 (broken two.pdf): 文件已损坏，读取时已自动修复\n");

    for (const char* quiet : {"--quiet", "-q"}) {
        args.push_back(quiet);
        ProcessResult silent = quilldo(args);
        EXPECT_EQ(silent.exitCode, 0) << quiet;
        EXPECT_EQ(silent.out, warned.out) << quiet;
        EXPECT_EQ(silent.err, "") << quiet;
        // Removes the option again so that -q is tried by itself and not together with --quiet.
        args.pop_back();
    }
}

// The places and names of inputs, as the warnings about repaired inputs
// give them: every input here is a damaged file.
std::string repairedLines(const std::vector<std::string>& names) {
    std::string lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Places count from 1 while the index counts from 0: {"a.pdf", "b 2.pdf"} gives a line for
        // number 1 and one for number 2. An undamaged input in the list would break the match,
        // because it gives no warning.
        lines += "⚠️ 第 " + std::to_string(i + 1) + " 个文件 (" + names[i] +
                 "): 文件已损坏，读取时已自动修复\n";
    }
    return lines;
}

TEST(QuilldoTest, ListFileNamesTheInputsOneALineInItsOwnOrder) {
    TempDir dir;
    // The four files have 1, 2, 3 and 4 pages, so a total reveals a lost or doubled input, and
    // their warnings reveal the order.
    writeFile(dir.file("第一.pdf"), damaged(1));
    writeFile(dir.file("b 2.pdf"), damaged(2));
    writeFile(dir.file("a.pdf"), damaged(3));
    // A second folder, whose file is listed by absolute path, next to names that resolve against
    // the working folder.
    TempDir elsewhere;
    writeFile(elsewhere.file("far.pdf"), damaged(4));
    // A byte-order mark, CRLF and LF endings, empty and blank lines, no
    // final line end; relative paths from the working folder.
    writeFile(dir.file("files.txt"), "\xEF\xBB\xBF第一.pdf\r\n\r\n  \t \r\nb 2.pdf\n" +
                                         elsewhere.file("far.pdf") + "\n\n" + "a.pdf");
    ProcessOptions inDir;
    inDir.workingDirectory = dir.path();

    ProcessResult r = runProcess(QUILLDO_EXE, {"a.pdf", "@files.txt", "-o", "out.pdf"}, inDir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // a.pdf gives 3 pages, then the list gives 1 + 2 + 4 + 3, together 13. The output is named as
    // typed, without the working folder.
    EXPECT_EQ(r.out, "✅ 合并完成: out.pdf (13 页)\n");
    // a.pdf appears first and last: an input named again is merged again, not dropped. The list's
    // entries take its place among the arguments, and the empty and blank lines use up no number.
    EXPECT_EQ(r.err, repairedLines({"a.pdf", "第一.pdf", "b 2.pdf", "far.pdf", "a.pdf"}));

    // Also through -input, and twice.
    ProcessResult listed =
        runProcess(QUILLDO_EXE, {"-input", "@files.txt,@files.txt", "-o", "out.pdf"}, inDir);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // One pass through the list is 1 + 2 + 4 + 3 = 10 pages, so naming it twice gives 20.
    EXPECT_EQ(listed.out, "✅ 合并完成: out.pdf (20 页)\n");
}

TEST(QuilldoTest, ListFilesThatGiveNoInputsFailNamingTheListAndWriteNothing) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(1));
    const std::string out = dir.file("out.pdf");
    writeFile(dir.file("gbk.txt"), "a.pdf\n\n\xB5\xDA\xD2\xBB.pdf\n");  // "第一" in GBK
    // The length is given because a string built from a plain literal stops at its first NUL. It
    // is 2 bytes of byte-order mark plus 5 characters of 2 bytes, 12 in all.
    writeFile(dir.file("utf16.txt"), std::string("\xFF\xFE"
                                                 "a\0.\0p\0d\0f\0",
                                                 12));
    // 5 bytes of name, the NUL, the x and the line end make 8. A NUL is valid UTF-8, but the list
    // is refused with the same message, since no path can contain one.
    writeFile(dir.file("with nul.txt"), std::string("a.pdf\0x\n", 8));
    writeFile(dir.file("blank.txt"), "\xEF\xBB\xBF\r\n  \n\n");
    writeFile(dir.file("empty.txt"), "");
    const struct {
        std::string list;
        std::string error;
    } cases[] = {
        {"gbk.txt", "❌ 列表文件 " + dir.file("gbk.txt") + " 第 3 行不是UTF-8文本\n"},
        {"utf16.txt", "❌ 列表文件 " + dir.file("utf16.txt") + " 第 1 行不是UTF-8文本\n"},
        {"with nul.txt", "❌ 列表文件 " + dir.file("with nul.txt") + " 第 1 行不是UTF-8文本\n"},
        {"blank.txt", "❌ 列表文件 " + dir.file("blank.txt") + " 中没有文件\n"},
        {"empty.txt", "❌ 列表文件 " + dir.file("empty.txt") + " 中没有文件\n"},
        {"gone.txt", "❌ 无法读取列表文件: open " + dir.file("gone.txt") + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // A good input comes before the list, so the failure is not for want of inputs: a list
        // that cannot be used stops the whole merge. It exits with 1, not 2, because the command
        // line itself is well formed.
        ProcessResult r = quilldo({dir.file("a.pdf"), "@" + dir.file(c.list), "-o", out});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        // Compared as a prefix because the row for gone.txt ends just before the system's reason,
        // whose wording differs between platforms.
        EXPECT_EQ(r.err.substr(0, c.error.size()), c.error);
        EXPECT_FALSE(fileExists(out));
    }
}

// Standard output carries the document as it is, whole, and nothing else.
TEST(QuilldoTest, DashAsOutputWritesTheDocumentToStandardOutput) {
    TempDir dir;
    TempDir temporary;
    writeFile(dir.file("a.pdf"), simplePdf(1));
    writeFile(dir.file("b.pdf"), simplePdf(2));
    writeFile(dir.file("notes.txt"), simplePdf(1));
    ProcessOptions options;
    // Sends the child's temporary files to a folder of the test's own, under the names that POSIX
    // and Windows programs look up, so that leftovers can be told from those of other processes.
    options.setEnv = {{"TMPDIR", temporary.path()}, {"TMP", temporary.path()}, {"TEMP", temporary.path()}};
    // Returns names rather than a count, so that a failed comparison prints what was left behind.
    const auto leftInTemporary = [&] {
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) {
            left.push_back(entry.path().filename().string());
        }
        return left;
    };

    ProcessResult r = runProcess(QUILLDO_EXE, {dir.file("a.pdf"), dir.file("b.pdf"), "-o", "-"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The completion line moves to standard error here, because standard output belongs to the
    // document. It names the stream in place of a path.
    EXPECT_EQ(r.err, "✅ 合并完成: 标准输出 (3 页)\n");
    EXPECT_EQ(r.out.rfind("%PDF-", 0), 0u);
    EXPECT_FALSE(fileExists(dir.file("-")));
    EXPECT_EQ(leftInTemporary(), std::vector<std::string>{});
    // Byte for byte: a line end turned into CRLF would misplace every
    // object, and merging the file again would repair it.
    writeFile(dir.file("sent.pdf"), r.out);
    ProcessResult again = quilldo({dir.file("sent.pdf"), "-o", dir.file("again.pdf")});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "✅ 合并完成: " + dir.file("again.pdf") + " (3 页)\n");
    // An empty standard error is the real check: damaged offsets would bring a repair warning
    // although the page count would still be 3.
    EXPECT_EQ(again.err, "");

    ProcessResult failed =
        runProcess(QUILLDO_EXE, {dir.file("a.pdf"), dir.file("notes.txt"), "-o", "-"}, options);
    EXPECT_EQ(failed.exitCode, 1);
    // The first input is good and the second is refused. Not one byte may have been sent by then,
    // since a reader of the pipe could not take it back.
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "❌ 第 2 个文件 (notes.txt): 不是PDF文件\n");
    EXPECT_EQ(leftInTemporary(), std::vector<std::string>{});
}

// `plain` encrypted by qpdf: revision 2 is RC4 with 40 bits, 4 AES-128, 6 AES-256.
std::string encrypted(const std::string& plain, const char* user, const char* owner, int revision) {
    QPDF pdf;
    // The first argument is only a description for qpdf's messages. qpdf reads from the caller's
    // bytes without copying them, so plain has to outlive pdf, which it does as a parameter of
    // this function.
    pdf.processMemoryFile("plain", plain.data(), plain.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // Revisions other than 6 and 4 fall through to revision 2. The permission flags are all
    // granted, so the passwords are what the tests depend on.
    if (revision == 6) {
        writer.setR6EncryptionParameters(user, owner, true, true, true, true, true, true, qpdf_r3p_full,
                                         true);
    } else if (revision == 4) {
        // The last argument selects AES; with false, revision 4 would use RC4.
        writer.setR4EncryptionParametersInsecure(user, owner, true, true, true, true, true, true,
                                                 qpdf_r3p_full, true, true);
    } else {
        writer.setR2EncryptionParametersInsecure(user, owner, true, true, true, true);
    }
    writer.write();
    // The memory buffer exists only after write(), so this order is fixed.
    auto buffer = writer.getBufferSharedPointer();
    // Built with an explicit length because encrypted data contains NUL bytes.
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// The revision of the output's encryption when `password` opens it, -1 when
// it does not, 0 when it is not encrypted.
int openedRevision(const std::string& path, const std::string& password) {
    try {
        QPDF pdf;
        // Keeps qpdf from printing warnings into the test's own output. It has to be set before
        // the file is processed, as that is when they arise.
        pdf.setSuppressWarnings(true);
        pdf.processFile(path.c_str(), password.c_str());
        int revision = 0;
        int permissions = 0;
        // isEncrypted fills in both variables, but only the revision is used. An unencrypted file
        // opens whatever the password, which is how 0 comes about.
        return pdf.isEncrypted(revision, permissions) ? revision : 0;
    } catch (const std::exception&) {
        return -1;
    }
}

// These two endings are told apart by whether a password was given for the input at all; an empty
// one counts as none.
constexpr const char* kNeedsPassword =
    "文件受密码保护，需要密码才能打开（用 --password 或 --password-file 给出）";
constexpr const char* kWrongPassword = "密码不正确，无法打开文件";

TEST(QuilldoTest, PasswordOpensTheInputAfterItAndTheFirstInputKeepsItsProtection) {
    TempDir dir;
    writeFile(dir.file("plain.pdf"), simplePdf(1));
    const std::string user = "用户 pw";
    for (int revision : {2, 4, 6}) {
        SCOPED_TRACE("revision " + std::to_string(revision));
        // Below revision 5 readers take passwords in their own 8-bit
        // encodings: one of ASCII, which they all read alike.
        const std::string password = revision == 6 ? user : "user pw";
        writeFile(dir.file("locked.pdf"), encrypted(simplePdf(2), password.c_str(), "owner", revision));
        const std::string out = dir.file("out.pdf");
        ProcessResult r =
            quilldo({"--password=" + password, dir.file("locked.pdf"), dir.file("plain.pdf"), "-o", out});
        // Stops here on failure, because the checks below open the file this run should have
        // written.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "✅ 合并完成: " + out + " (3 页)\n");
        // The output has the revision of the first input, and both of that input's passwords still
        // open it. The empty password must not, or the protection would be in name only.
        EXPECT_EQ(openedRevision(out, password), revision);
        EXPECT_EQ(openedRevision(out, "owner"), revision);
        EXPECT_EQ(openedRevision(out, ""), -1);
        // The owner's password opens it as well.
        ProcessResult owner =
            quilldo({"--password", "owner", dir.file("locked.pdf"), "-o", dir.file("owner.pdf")});
        EXPECT_EQ(owner.exitCode, 0) << owner.err;
        EXPECT_EQ(openedRevision(dir.file("owner.pdf"), password), revision);
#ifndef _WIN32
        // Other readers open it with the same password, and not without it.
        ProcessResult poppler = runProcess("/usr/bin/pdfinfo", {"-upw", password, out});
        EXPECT_EQ(poppler.exitCode, 0) << poppler.err;
        EXPECT_NE(poppler.out.find("Pages:           3\n"), std::string::npos) << poppler.out;
        EXPECT_NE(runProcess("/usr/bin/pdfinfo", {out}).exitCode, 0);
        ProcessResult checked = runProcess("/usr/bin/qpdf", {"--check", "--password=" + password, out});
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        // Only this reader is optional: pdfinfo and qpdf are run without checking that they are
        // installed.
        if (std::filesystem::exists("/usr/bin/mutool")) {
            ProcessResult mupdf = runProcess("/usr/bin/mutool", {"info", "-p", password, out});
            EXPECT_NE(mupdf.out.find("Pages: 3\n"), std::string::npos) << mupdf.out << mupdf.err;
        }
#endif
    }

    // A later input contributes its pages unprotected; the password is for
    // the next argument only, and for every file it gives.
    writeFile(dir.file("later.pdf"), encrypted(simplePdf(2), "secret", "owner", 4));
    const std::string later = dir.file("later.pdf");
    const std::string out = dir.file("later out.pdf");
    // The password comes before an -input list and opens both of its files, giving 1 + 2 + 2 = 5
    // pages. The first input is plain, so the output is not encrypted.
    ProcessResult each =
        quilldo({dir.file("plain.pdf"), "--password=secret", "-input", later + "," + later, "-o", out});
    ASSERT_EQ(each.exitCode, 0) << each.err;
    EXPECT_EQ(each.out, "✅ 合并完成: " + out + " (5 页)\n");
    EXPECT_EQ(openedRevision(out, ""), 0);
    // The rows mark how far a password reaches. Given before the first of two separate arguments,
    // it does not open the second. Given before plain.pdf it goes unused and does not carry over,
    // so later.pdf is reported as needing a password, not as having a wrong one.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } failures[] = {
        {{dir.file("plain.pdf"), later}, std::string("❌ 第 2 个文件 (later.pdf): ") + kNeedsPassword + "\n"},
        {{"--password=secret", later, later},
         std::string("❌ 第 2 个文件 (later.pdf): ") + kNeedsPassword + "\n"},
        {{"--password=", later}, std::string("❌ 第 1 个文件 (later.pdf): ") + kNeedsPassword + "\n"},
        {{"--password=s3cr3t-wrong", dir.file("plain.pdf"), later},
         std::string("❌ 第 2 个文件 (later.pdf): ") + kNeedsPassword + "\n"},
        {{dir.file("plain.pdf"), "--password=s3cr3t-wrong", later},
         std::string("❌ 第 2 个文件 (later.pdf): ") + kWrongPassword + "\n"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", dir.file("failed.pdf")});
        ProcessResult r = quilldo(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        // An exact match, so the rejected password cannot appear anywhere in the message.
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fileExists(dir.file("failed.pdf")));
    }
}

TEST(QuilldoTest, PasswordFileGivesItsFirstLine) {
    TempDir dir;
    // Revision 6 because the password is not ASCII, which the older revisions do not treat alike
    // in all readers.
    writeFile(dir.file("locked.pdf"), encrypted(simplePdf(2), "密码 2", "owner", 6));
    // The password is what remains after removing the byte-order mark and the CRLF and ignoring
    // the second line. If any of these stayed in it, the file would not open.
    writeFile(dir.file("pw.txt"), "\xEF\xBB\xBF密码 2\r\nnot this line\n");
    writeFile(dir.file("bare.txt"), "密码 2");
    writeFile(dir.file("wrong.txt"), "密码 3\n");
    writeFile(dir.file("gbk.txt"), "\xC3\xDC\xC2\xEB\n");  // "密码" in GBK
    // A single line of 5000 bytes, over the limit of 4096 that the message states.
    writeFile(dir.file("long.txt"), std::string(5000, 'x'));
    const std::string locked = dir.file("locked.pdf");
    const std::string out = dir.file("out.pdf");
    for (const char* file : {"pw.txt", "bare.txt"}) {
        SCOPED_TRACE(file);
        ProcessResult r = quilldo({"--password-file=" + dir.file(file), locked, "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(openedRevision(out, "密码 2"), 6);
    }
    const struct {
        std::string file;
        std::string err;
    } failures[] = {
        {"wrong.txt", std::string("❌ 第 1 个文件 (locked.pdf): ") + kWrongPassword + "\n"},
        {"gbk.txt", "❌ 密码文件 " + dir.file("gbk.txt") + " 的第一行不是UTF-8文本\n"},
        {"long.txt", "❌ 密码文件 " + dir.file("long.txt") + " 的第一行太长（超过 4096 字节）\n"},
        {"gone.txt", "❌ 无法读取密码文件: open " + dir.file("gone.txt") + ": "},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.file);
        ProcessResult r =
            quilldo({"--password-file=" + dir.file(c.file), locked, "-o", dir.file("failed.pdf")});
        EXPECT_EQ(r.exitCode, 1);
        // A prefix comparison, since the row for the missing file leaves out the system's reason.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        // The password read from wrong.txt must not show up in an error. The other rows never
        // contain it, so the check costs nothing there.
        EXPECT_EQ(r.err.find("密码 3"), std::string::npos);
        EXPECT_FALSE(fileExists(dir.file("failed.pdf")));
    }
}

// A name of these tests as a JSON string: only Windows' backslashes need escaping.
std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Turns C:\x into C:\\x and copies all else unchanged, including the bytes of Chinese
        // names. A quote or control character in a name would need more than this.
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return out + "\"";
}

TEST(QuilldoTest, JsonReportGivesTheInputsTheirPagesWarningsBytesAndSharing) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(2));
    writeFile(dir.file("broken.pdf"), damaged(3));
    const std::string out = dir.file("out.pdf");
    // Reads the size when called, so it has to be used after the run whose output is meant and
    // before the next run writes over it.
    const auto fileSize = [](const std::string& path) {
        return std::to_string(std::filesystem::file_size(path));
    };
    // Builds one element of the report's inputs. The report is compared as text, so the order of
    // the keys and the absence of spaces matter.
    const auto input = [](const std::string& path, const std::string& name, int pages) {
        return "{\"path\":" + jsonText(path) + ",\"name\":" + jsonText(name) +
               ",\"pages\":" + std::to_string(pages) + "}";
    };
    const std::string a = dir.file("a.pdf");
    const std::string broken = dir.file("broken.pdf");

    ProcessResult one = quilldo({a, "-o", out, "--json"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(one.out, "{\"ok\":true,\"output\":" + jsonText(out) + ",\"pages\":2,\"bytes\":" +
                           fileSize(out) + ",\"inputs\":[" + input(a, "a.pdf", 2) +
                           "],\"warnings\":[],\"shared\":{\"objects\":0,\"bytes\":0}}\n");

    // Each later copy of a.pdf shares its font with the first.
    const auto sharedOf = [](const std::string& json) {
        const std::size_t at = json.find("\"shared\":");
        return at == std::string::npos ? std::string() : json.substr(at);
    };
    ProcessResult two = quilldo({a, a, "-o", out, "--json"});
    ASSERT_EQ(two.exitCode, 0) << two.err;
    const std::string sharedTwo = sharedOf(two.out);
    // Asserted rather than expected, because the next statement parses the number that follows
    // this exact prefix.
    ASSERT_EQ(sharedTwo.rfind("\"shared\":{\"objects\":1,\"bytes\":", 0), 0u) << two.out;
    // Parsing starts right after the prefix and stops at the closing brace, so no end position is
    // needed. The value is taken from the program because the next run checks it for proportion:
    // two shared copies must give twice the bytes.
    const long long fontBytes =
        std::stoll(sharedTwo.substr(std::string("\"shared\":{\"objects\":1,\"bytes\":").size()));
    EXPECT_GT(fontBytes, 30);
    // 2 + 3 + 2 + 2 = 9 pages. The two later copies of a.pdf each count one shared object, hence
    // 2. The warning gives input 1 for broken.pdf because the report counts from 0, whereas
    // messages on standard error count from 1.
    ProcessResult three = quilldo({"--quiet", a, broken, a, a, "-o", out, "--json"});
    ASSERT_EQ(three.exitCode, 0) << three.err;
    EXPECT_EQ(three.err, "");  // --quiet: the warning is in the report only
    EXPECT_EQ(three.out, "{\"ok\":true,\"output\":" + jsonText(out) +
                             ",\"pages\":9,\"bytes\":" + fileSize(out) + ",\"inputs\":[" +
                             input(a, "a.pdf", 2) + "," + input(broken, "broken.pdf", 3) + "," +
                             input(a, "a.pdf", 2) + "," + input(a, "a.pdf", 2) +
                             "],\"warnings\":[{\"input\":1,\"kind\":\"repaired\",\"message\":"
                             "\"文件已损坏，读取时已自动修复\"}],\"shared\":{\"objects\":2,\"bytes\":" +
                             std::to_string(2 * fontBytes) + "}}\n");

    // A failed merge is reported too, with the input it failed on.
    writeFile(dir.file("locked.pdf"), encrypted(simplePdf(1), "secret", "owner", 6));
    // Standard error keeps its usual line, so the report is an addition to it. The inputs have no
    // page counts here, and the same file is number 2 in the message and input 1 in the report.
    ProcessResult failed =
        quilldo({a, "--password=wrong-one", dir.file("locked.pdf"), "-o", dir.file("no.pdf"), "--json"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err, std::string("❌ 第 2 个文件 (locked.pdf): ") + kWrongPassword + "\n");
    EXPECT_EQ(failed.out, "{\"ok\":false,\"output\":" + jsonText(dir.file("no.pdf")) +
                              ",\"inputs\":[{\"path\":" + jsonText(a) +
                              ",\"name\":\"a.pdf\"},{\"path\":" + jsonText(dir.file("locked.pdf")) +
                              ",\"name\":\"locked.pdf\"}],\"error\":{\"input\":1,\"message\":" +
                              jsonText(kWrongPassword) + "}}\n");
    // When the list itself cannot be read there are no inputs to point at: the array is empty and
    // the input is null. The check stops before the path and the system's reason.
    ProcessResult unlisted = quilldo({"@" + dir.file("gone.txt"), "-o", dir.file("no.pdf"), "--json"});
    EXPECT_EQ(unlisted.exitCode, 1);
    EXPECT_EQ(unlisted.out.rfind(
                  "{\"ok\":false,\"output\":" + jsonText(dir.file("no.pdf")) +
                      ",\"inputs\":[],\"error\":{\"input\":null,\"message\":\"无法读取列表文件: open ",
                  0),
              0u)
        << unlisted.out;
}

// The text each page of `path` shows ("a 3"), in page order.
std::vector<std::string> pageTexts(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<std::string> texts;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        std::string data;
        QPDFObjectHandle contents = page.getKey("/Contents");
        // Contents that are missing or given as an array leave data empty, and the page then
        // yields an empty string instead of being skipped, so positions in the result still match
        // page numbers.
        if (contents.isStream()) {
            auto buffer = contents.getStreamData();
            data.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        }
        // Takes what lies between the first opening parenthesis and the next closing one, so a
        // stream containing (a 3) gives "a 3". Without an opening one, the second search starts
        // past the end and finds nothing either; the whole stream is then returned and shows up in
        // the failed comparison.
        const std::size_t open = data.find('(');
        const std::size_t close = data.find(')', open);
        texts.push_back(open == std::string::npos || close == std::string::npos
                            ? data
                            : data.substr(open + 1, close - open - 1));
    }
    return texts;
}

// Builds the texts expected from pageTexts: label "a" with {3, 1} gives "a 3", "a 1". The label
// has to be the one passed to simplePdf.
std::vector<std::string> pagesOf(const std::string& label, const std::vector<int>& numbers) {
    std::vector<std::string> texts;
    for (int n : numbers) {
        texts.push_back(label + " " + std::to_string(n));
    }
    return texts;
}

TEST(QuilldoTest, RangePicksThePagesOfTheInputArgumentBeforeItInItsOrder) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(5, "a"));
    writeFile(dir.file("b.pdf"), simplePdf(3, "b"));
    const std::string a = dir.file("a.pdf");
    const std::string out = dir.file("out.pdf");
    // Ranges over five pages. An r counts from the end, so r2 is page 5 - 2 + 1 = 4 and 2-r2 runs
    // from 2 to 4. Parts are taken in the order written, and repeated pages stay repeated: 2,2,1-2
    // gives four pages.
    const struct {
        std::string range;
        std::vector<int> pages;
    } cases[] = {
        {"3", {3}},
        {"1-3,5", {1, 2, 3, 5}},
        {"4-2", {4, 3, 2}},
        {"z", {5}},
        {"z-1", {5, 4, 3, 2, 1}},
        {"1-z", {1, 2, 3, 4, 5}},
        {"r2", {4}},
        {"r1-r3", {5, 4, 3}},
        {"2-r2", {2, 3, 4}},
        {"2,2,1-2", {2, 2, 1, 2}},
        {"005", {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        // The range stands between the two inputs and must affect only the one before it, so b.pdf
        // is expected whole after the chosen pages.
        ProcessResult r = quilldo({a, "--range", c.range, dir.file("b.pdf"), "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> expected = pagesOf("a", c.pages);
        for (const std::string& page : pagesOf("b", {1, 2, 3})) {
            expected.push_back(page);
        }
        EXPECT_EQ(pageTexts(out), expected);
        // For the range 4-2, three pages of a.pdf and three of b.pdf make a total of 6.
        EXPECT_EQ(r.out, "✅ 合并完成: " + out + " (" + std::to_string(expected.size()) + " 页)\n");
    }

    // For every file an argument gives, after the argument; also with "=".
    // The report gives the pages each input gave.
    ProcessResult listed =
        quilldo({"-input", a + "," + dir.file("b.pdf"), "--range=z", a, "-o", out, "--json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"pages\":7,"), std::string::npos) << listed.out;
    // The same file is reported with 1 page in the first place and 5 in the last, so the counts
    // belong to the inputs and not to the files.
    EXPECT_NE(listed.out.find("\"name\":\"a.pdf\",\"pages\":1},{\"path\":"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"name\":\"a.pdf\",\"pages\":5}"), std::string::npos) << listed.out;
    std::vector<std::string> expected = {"a 5", "b 3"};
    for (const std::string& page : pagesOf("a", {1, 2, 3, 4, 5})) {
        expected.push_back(page);
    }
    EXPECT_EQ(pageTexts(out), expected);
}

TEST(QuilldoTest, RangesThatCannotBeUsedAreUsageErrorsOrFailNamingTheInput) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(5, "a"));
    const std::string a = dir.file("a.pdf");
    const std::string out = dir.file("out.pdf");
    // The explanation added when a part is not a page number; empty parts get a message without
    // it.
    const std::string hint = "（页码从 1 起，z 为最后一页，r2 为倒数第 2 页）";
    // Mistakes visible in the text of the range alone, hence usage errors. An option that needs a
    // value takes the next argument whatever it looks like, so a bare --range swallows -o. Spaces
    // are not trimmed, and -3 is not read as counting from the end.
    const struct {
        std::vector<std::string> args;
        std::string firstLine;
    } usage[] = {
        {{"--range=1", a, "-o", out}, "❌ 参数 --range 之前没有输入文件"},
        {{a, "--range=1", "--range=2", "-o", out}, "❌ 参数 --range 对同一个输入给出了两次: " + a},
        {{a, "--range", "-o", out}, "❌ 页码范围 -o 无效: -o 不是页码" + hint},
        {{a, "-o", out, "--range"}, "❌ 参数 --range 缺少值"},
        // No page at all is no merge of that input.
        {{a, "--range=", "-o", out}, "❌ 页码范围  无效: 没有页码"},
        {{a, "--range=,", "-o", out}, "❌ 页码范围 , 无效: 逗号之间没有页码"},
        {{a, "--range=1,,2", "-o", out}, "❌ 页码范围 1,,2 无效: 逗号之间没有页码"},
        {{a, "--range=2,", "-o", out}, "❌ 页码范围 2, 无效: 逗号之间没有页码"},
        {{a, "--range=0", "-o", out}, "❌ 页码范围 0 无效: 0 不是页码" + hint},
        {{a, "--range=r0", "-o", out}, "❌ 页码范围 r0 无效: r0 不是页码" + hint},
        {{a, "--range=1-", "-o", out}, "❌ 页码范围 1- 无效: 1- 不是页码" + hint},
        {{a, "--range=-3", "-o", out}, "❌ 页码范围 -3 无效: -3 不是页码" + hint},
        {{a, "--range=1-2-3", "-o", out}, "❌ 页码范围 1-2-3 无效: 1-2-3 不是页码" + hint},
        {{a, "--range=1 - 2", "-o", out}, "❌ 页码范围 1 - 2 无效: 1 - 2 不是页码" + hint},
        {{a, "--range=even", "-o", out}, "❌ 页码范围 even 无效: even 不是页码" + hint},
        {{a, "--range=z1", "-o", out}, "❌ 页码范围 z1 无效: z1 不是页码" + hint},
        {{a, "--collate=2", "-o", out}, "❌ 未知参数: --collate=2"},
    };
    for (const auto& c : usage) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ProcessResult r = quilldo(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.firstLine + "\n💡 运行 quilldo --help 查看用法\n");
        EXPECT_FALSE(fileExists(out));
    }

    // Outside the pages the file has: the merge fails naming the input and the range.
    writeFile(dir.file("b.pdf"), simplePdf(3, "b"));
    // These ranges are well formed, and only the file's 3 pages make them wrong, so they exit with
    // 1. The second column is the part that is out of bounds: in 1-3,4 only the 4. r4 would be
    // page 3 - 4 + 1 = 0, and the long number fits no 64-bit integer yet must be reported as
    // typed.
    const struct {
        std::string range;
        std::string span;
    } outside[] = {
        {"1-3,4", "4"},
        {"2-9", "2-9"},
        {"r4", "r4"},
        {"99999999999999999999999", "99999999999999999999999"},
    };
    for (const auto& c : outside) {
        SCOPED_TRACE(c.range);
        ProcessResult r = quilldo({a, dir.file("b.pdf"), "--range", c.range, "-o", out, "--json"});
        EXPECT_EQ(r.exitCode, 1);
        const std::string problem =
            "PDF合并失败: 页码范围 " + c.range + " 中的 " + c.span + " 超出了文件的页数（共 3 页）";
        EXPECT_EQ(r.err, "❌ 第 2 个文件 (b.pdf): " + problem + "\n");
        EXPECT_NE(r.out.find("\"error\":{\"input\":1,"), std::string::npos) << r.out;
        EXPECT_FALSE(fileExists(out));
    }
}

TEST(QuilldoTest, CollateInterleavesTheInputsPagesAndTheLongerGoOn) {
    TempDir dir;
    writeFile(dir.file("fronts.pdf"), simplePdf(4, "f"));
    writeFile(dir.file("backs.pdf"), simplePdf(3, "b"));
    writeFile(dir.file("c.pdf"), simplePdf(1, "c"));
    const std::string out = dir.file("out.pdf");

    // A duplex scan: the backs in reverse order.
    ProcessResult duplex =
        quilldo({dir.file("fronts.pdf"), dir.file("backs.pdf"), "--range=z-1", "--collate", "-o", out});
    ASSERT_EQ(duplex.exitCode, 0) << duplex.err;
    EXPECT_EQ(duplex.out, "✅ 合并完成: " + out + " (7 页)\n");
    EXPECT_EQ(pageTexts(out), (std::vector<std::string>{"f 1", "b 3", "f 2", "b 2", "f 3", "b 1", "f 4"}));

    // --collate works from any position and the range still belongs to the last file alone. The
    // rounds are c 1, b 1, f 2, then b 2, f 3, then b 3: an input that has run out is passed over.
    ProcessResult three = quilldo({"--collate", dir.file("c.pdf"), dir.file("backs.pdf"),
                                   dir.file("fronts.pdf"), "--range=2-3", "-o", out});
    ASSERT_EQ(three.exitCode, 0) << three.err;
    EXPECT_EQ(pageTexts(out), (std::vector<std::string>{"c 1", "b 1", "f 2", "b 2", "f 3", "b 3"}));

    // One input: its pages as they are.
    ProcessResult alone = quilldo({dir.file("backs.pdf"), "--collate", "-o", out});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(pageTexts(out), pagesOf("b", {1, 2, 3}));
}

// Windows always has a desktop to show the dialogs on.
#ifndef _WIN32
TEST(QuilldoTest, GuiThatCannotBeShownExitsOne) {
    ProcessOptions noDisplay;
    // Without these two variables a program finds neither an X11 nor a Wayland display, even when
    // the tests are run from a desktop.
    noDisplay.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    ProcessResult r = runProcess(QUILLDO_EXE, {"-gui"}, noDisplay);
    EXPECT_EQ(r.exitCode, 1);
    // Only asks that something is said, leaving the wording open.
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
        const std::string command = std::string("'") + QUILLDO_EXE + "' a.pdf b.pdf -o out.pdf " + extra;
        ProcessOptions options;
        options.workingDirectory = dir.path();
        // The options make script print no messages of its own, return the command's exit code and
        // run the command given; its transcript goes to /dev/null. What the command writes to the
        // terminal, on either stream, arrives here as standard output.
        return runProcess("/usr/bin/script", {"-qec", command, "/dev/null"}, options);
    };
    ProcessResult counted = onTerminal("");
    ASSERT_EQ(counted.exitCode, 0) << counted.out;
    const std::string first = "\r⏳ 正在合并: 1/2 个文件, 2 页";
    const std::string second = "\r⏳ 正在合并: 2/2 个文件, 5 页";
    // The two states must follow each other directly: 2 pages after the first file, 2 + 3 = 5
    // after the second, each starting with a carriage return that goes back over the one before.
    EXPECT_NE(counted.out.find(first + second), std::string::npos) << counted.out;
    // One space for each byte of the counter after its carriage return. These Chinese characters
    // take 3 bytes but 2 columns, so counting bytes covers at least the width shown. The second
    // return puts the result at the start of the line.
    const std::string wiped = "\r" + std::string(second.size() - 1, ' ') + "\r✅ 合并完成: out.pdf (5 页)";
    EXPECT_NE(counted.out.find(wiped), std::string::npos) << counted.out;

    ProcessResult quiet = onTerminal("--quiet");
    ASSERT_EQ(quiet.exitCode, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("⏳"), std::string::npos) << quiet.out;
}

// `script` in `dir`: standard input, output and error on a terminal.
ProcessResult onTerminal(const TempDir& dir, const std::string& arguments) {
    // The arguments are pasted into a shell command as they are, so one string can hold several,
    // and names with spaces would need quotes of their own. Only the path of the program is quoted
    // here.
    const std::string command = std::string("'") + QUILLDO_EXE + "' " + arguments;
    ProcessOptions options;
    options.workingDirectory = dir.path();
    return runProcess("/usr/bin/script", {"-qec", command, "/dev/null"}, options);
}

// The shell gives quilldo its standard input and output: `command` with
// "$0" for quilldo, run in `dir` with a temporary folder of its own.
ProcessResult quilldoInShell(const TempDir& dir, const TempDir& temporary, const std::string& command) {
    ProcessOptions options;
    options.workingDirectory = dir.path();
    options.setEnv = {{"TMPDIR", temporary.path()}};
    // The exit code is the shell's: quilldo's own when the command uses exec or ends its pipeline
    // with it, otherwise that of whatever ran last.
    return runProcess("/bin/sh", {"-c", command, QUILLDO_EXE}, options);
}

bool isEmptyFolder(const std::string& path) {
    // Used on the child's temporary folder after a run. A folder that does not exist makes this
    // throw rather than count as empty.
    return std::filesystem::is_empty(path);
}

TEST(QuilldoTest, DashAsInputReadsStandardInput) {
    TempDir dir;
    TempDir temporary;
    writeFile(dir.file("a.pdf"), simplePdf(1));
    writeFile(dir.file("b.pdf"), simplePdf(2));
    writeFile(dir.file("broken.pdf"), damaged(3));

    // In its place among the others; given twice, the same document twice.
    ProcessResult r = quilldoInShell(dir, temporary, "exec \"$0\" a.pdf - -input -,a.pdf -o out.pdf < b.pdf");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "✅ 合并完成: out.pdf (6 页)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(isEmptyFolder(temporary.path()));

    // quilldo ends the pipeline, so its exit code is the one returned. Both the warning and the
    // completion line have to go to standard error, as standard output is the new file.
    ProcessResult piped = quilldoInShell(dir, temporary, "cat broken.pdf | \"$0\" - -o - > out.pdf");
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.err,
              "⚠️ 第 1 个文件 (标准输入): 文件已损坏，读取时已自动修复\n"
              "✅ 合并完成: 标准输出 (3 页)\n");
    EXPECT_TRUE(isEmptyFolder(temporary.path()));

    // An empty stream is a failed input with a place and a name, not a usage error, hence exit
    // code 1.
    ProcessResult empty = quilldoInShell(dir, temporary, "exec \"$0\" a.pdf - -o out2.pdf < /dev/null");
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err.rfind("❌ 第 2 个文件 (标准输入): ", 0), 0u) << empty.err;
    EXPECT_FALSE(fileExists(dir.file("out2.pdf")));
    EXPECT_TRUE(isEmptyFolder(temporary.path()));
}

// A document goes to no terminal and none is read from one; both are said
// as usage errors before anything is read.
TEST(QuilldoTest, StandardStreamsOnATerminalAreRefused) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(1));
    // script passes on the child's standard error as part of its own output, so the message is
    // looked for there. The terminal turns each line end into a carriage return and a line feed,
    // which explains the endings in the expected texts.
    ProcessResult out = onTerminal(dir, "a.pdf -o -");
    EXPECT_EQ(out.exitCode, 2);
    EXPECT_EQ(out.out,
              "❌ 标准输出是终端，不能写入PDF（请重定向到文件或管道）\r\n💡 运行 quilldo --help 查看用法\r\n");
    // The first input is a good file, yet no output may appear: the terminal is noticed before
    // merging begins.
    ProcessResult in = onTerminal(dir, "a.pdf - -o out.pdf");
    EXPECT_EQ(in.exitCode, 2);
    EXPECT_EQ(
        in.out,
        "❌ 标准输入是终端，没有可读取的PDF（请从文件或管道输入）\r\n💡 运行 quilldo --help 查看用法\r\n");
    EXPECT_FALSE(fileExists(dir.file("out.pdf")));
    // Nor is a password: it would show as it is typed.
    ProcessResult password = onTerminal(dir, "--password-file=- a.pdf -o out.pdf");
    EXPECT_EQ(password.exitCode, 2);
    EXPECT_EQ(
        password.out,
        "❌ 标准输入是终端，不能从中读取密码（请从文件或管道输入）\r\n💡 运行 quilldo --help 查看用法\r\n");
    EXPECT_FALSE(fileExists(dir.file("out.pdf")));
}

// Standard output that takes no document: a reader that has gone away, a
// full disk. The failure is said, and the temporary files are removed.
TEST(QuilldoTest, StandardOutputThatFailsIsSaidAndLeavesNothingBehind) {
    TempDir dir;
    TempDir temporary;
    writeFile(dir.file("a.pdf"), simplePdf(1));
    ASSERT_EQ(runProcess("/usr/bin/mkfifo", {dir.file("fifo")}).exitCode, 0);
    // The reader closes its end before it sends the input, so quilldo
    // writes only after nobody reads.
    ProcessResult closed = quilldoInShell(
        dir, temporary, "{ \"$0\" - -o - < fifo; echo \"exit $?\" >&2; } | { exec 0<&-; cat a.pdf > fifo; }");
    // Exit code 1 with a message shows that the broken pipe came back as a write error; a process
    // ended by the signal would print no message and give another status.
    EXPECT_EQ(closed.err, "❌ write standard output: Broken pipe\nexit 1\n");
    EXPECT_TRUE(isEmptyFolder(temporary.path()));

    // Every write to /dev/full fails as on a full disk, so no real one has to be filled.
    ProcessResult full = quilldoInShell(dir, temporary, "exec \"$0\" a.pdf -o - > /dev/full");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "❌ write standard output: No space left on device\n");
    EXPECT_TRUE(isEmptyFolder(temporary.path()));
}

// The shell expands wildcards here: one that is left is part of a name.
TEST(QuilldoTest, WildcardsAreNamesWhereTheShellExpandsThem) {
    TempDir dir;
    writeFile(dir.file("x*.pdf"), simplePdf(1));
    writeFile(dir.file("xa.pdf"), simplePdf(2));
    // No shell is involved, so the star reaches quilldo as typed. Were it expanded there, both
    // files would match and give 3 pages instead of 1.
    ProcessResult r = quilldo({dir.file("x*.pdf"), "-o", dir.file("out.pdf")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "✅ 合并完成: " + dir.file("out.pdf") + " (1 页)\n");
}

TEST(QuilldoTest, PasswordFileDashReadsTheFirstLineOfStandardInput) {
    TempDir dir;
    writeFile(dir.file("locked.pdf"), encrypted(simplePdf(2), "密码 2", "owner", 6));
    const std::string out = dir.file("out.pdf");
    // From standard input: its first line, for every input it is named for.
    TempDir temporary;
    writeFile(dir.file("later.pdf"), encrypted(simplePdf(1), "密码 2", "owner", 4));
    // Standard input is named for two inputs, once with "=" and once as a separate argument, but
    // its first line can be read only once and has to serve both. printf turns the escapes into a
    // real CRLF, and the text after it must be ignored. 2 + 1 pages make 3, and the protection is
    // that of the first input.
    ProcessResult piped = quilldoInShell(dir, temporary,
                                         "printf '密码 2\\r\\nrest' | \"$0\" --password-file=- locked.pdf "
                                         "--password-file - later.pdf -o out.pdf");
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, "✅ 合并完成: out.pdf (3 页)\n");
    EXPECT_EQ(openedRevision(out, "密码 2"), 6);
    ProcessResult wrong =
        quilldoInShell(dir, temporary, "echo 'not it' | \"$0\" --password-file=- locked.pdf -o out2.pdf");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err, std::string("❌ 第 1 个文件 (locked.pdf): ") + kWrongPassword + "\n");
}

// Names that are no text: control characters, quotes and bytes that are not
// UTF-8 still give valid JSON, which Python's strict reader takes.
TEST(QuilldoTest, JsonReportEscapesEveryName) {
    TempDir dir;
    const std::string name = std::string("a\"\\\x01\t\n\x7F\xFF\xC3(") + "页.pdf";
    writeFile(dir.file(name), simplePdf(1));
    ProcessOptions inDir;
    // The name is passed relative to this folder, so path and name in the report are the same text
    // and one expected string serves for both.
    inDir.workingDirectory = dir.path();
    ProcessResult r = runProcess(QUILLDO_EXE, {name, "-o", "out.pdf", "--json"}, inDir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each kind of character in the name has its own rule. The quote and backslash get a
    // backslash, tab and line end their short forms, and other control characters four hex digits.
    // FF can start no character, and C3 lacks its second byte, so each becomes the replacement
    // character; the parenthesis after C3 must survive.
    const std::string escaped = "\"a\\\"\\\\\\u0001\\t\\n\\u007f\\ufffd\\ufffd(页.pdf\"";
    EXPECT_NE(r.out.find("\"inputs\":[{\"path\":" + escaped + ",\"name\":" + escaped + ",\"pages\":1}]"),
              std::string::npos)
        << r.out;
    if (std::filesystem::exists("/usr/bin/python3")) {
        writeFile(dir.file("report.json"), r.out);
        ProcessResult parsed = runProcess(
            "/usr/bin/python3",
            {"-c", "import json,sys; r=json.load(open(sys.argv[1])); print(r['inputs'][0]['pages'], r['ok'])",
             dir.file("report.json")});
        // The script prints the page count of the first input and the ok flag, so the report is
        // not only parsed but also has its values where they belong.
        EXPECT_EQ(parsed.out, "1 True\n") << parsed.err;
    }
}
#else
// As Windows programs do: the matches of "*" and "?" in Explorer's order
// (numbers by value, letter case ignored), files only, hidden files left out.
TEST(QuilldoTest, WildcardsExpandToTheFilesTheyMatchInExplorersOrder) {
    TempDir dir;
    for (const char* name : {"page10.pdf", "Page9.pdf", "page1.pdf", "PAGE2.pdf", "page02b.pdf", "第1页.pdf",
                             "第10页.pdf", "第2页.pdf", "hidden3.pdf", "page3.pdfx"}) {
        // Damaged on purpose: each merged file then leaves a warning with its place, and standard
        // error shows the order of the expansion.
        writeFile(dir.file(name), damaged(1));
    }
    // A folder whose name matches the pattern, to show that it is left out rather than opened as a
    // file.
    std::filesystem::create_directory(dir.file("page4.pdf"));
    writeFile(dir.file("notes.txt"), "not a PDF");
    // Uses the system's own tool to set the hidden attribute, since a file's name does not make it
    // hidden on Windows.
    const std::string attrib = *environmentVariable("SystemRoot") + "\\system32\\attrib.exe";
    ASSERT_EQ(runProcess(attrib, {"+h", dir.file("hidden3.pdf")}).exitCode, 0);
    const std::string out = dir.file("out.pdf");
    // page02b.pdf sorts between PAGE2.pdf and Page9.pdf because 02 counts as 2, and page10.pdf
    // follows 9. The question mark stands for one character, so PAGE?.PDF leaves out page10.pdf.
    // Sorting is within each pattern: a page1.pdf given after one stays last. page3.pdfx must not
    // match, though its short 8.3 name could end in .PDF.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> merged;
    } cases[] = {
        {{dir.file("*.pdf")},
         {"page1.pdf", "PAGE2.pdf", "page02b.pdf", "Page9.pdf", "page10.pdf", "第1页.pdf", "第2页.pdf",
          "第10页.pdf"}},
        {{dir.file("PAGE?.PDF")}, {"page1.pdf", "PAGE2.pdf", "Page9.pdf"}},
        {{dir.file("第?页.pdf"), dir.file("page1.pdf")}, {"第1页.pdf", "第2页.pdf", "page1.pdf"}},
        {{"-input", dir.file("*10*") + "," + dir.file("*9*")}, {"page10.pdf", "第10页.pdf", "Page9.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out});
        ProcessResult r = quilldo(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Compares places and names at once, so a missing, extra or misplaced file fails.
        EXPECT_EQ(r.err, repairedLines(c.merged));
    }

    // Relative to the working folder, with its folder part as typed.
    ProcessOptions inDir;
    inDir.workingDirectory = dir.path();
    ProcessResult relative = runProcess(QUILLDO_EXE, {".\\page?0.pdf", "-o", "out.pdf"}, inDir);
    EXPECT_EQ(relative.exitCode, 0) << relative.err;
    EXPECT_EQ(relative.err, repairedLines({"page10.pdf"}));

    // One that matches nothing, or a wildcard in a folder's name.
    ProcessResult none = quilldo({dir.file("a.pdf"), dir.file("*.xyz"), "-o", dir.file("new.pdf")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "❌ 没有与 " + dir.file("*.xyz") + " 匹配的文件\n");
    ProcessResult noFolder = quilldo({dir.file("gone\\*.pdf"), "-o", dir.file("new.pdf")});
    EXPECT_EQ(noFolder.err, "❌ 没有与 " + dir.file("gone\\*.pdf") + " 匹配的文件\n");
    // The star is in the folder part, which is not expanded. The path goes to the file system as
    // it stands, so the failure is one of opening a file, with the system's reason after the
    // prefix.
    ProcessResult inFolder = quilldo({dir.path() + "*\\a.pdf", "-o", dir.file("new.pdf")});
    EXPECT_EQ(inFolder.exitCode, 1);
    EXPECT_EQ(inFolder.err.rfind("❌ open " + dir.path() + "*\\a.pdf: ", 0), 0u) << inFolder.err;
    EXPECT_FALSE(fileExists(dir.file("new.pdf")));
}
#endif

}  // namespace
}  // namespace folimo::test
