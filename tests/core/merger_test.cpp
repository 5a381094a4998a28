// The merge service through its entry points: every refusal leaves the
// folder exactly as it was (no output, no temporary file, an existing output
// unchanged); a success replaces the output whole.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <qpdf/QPDF.hh>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/merger.h"
#include "platform/files.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

namespace fs = std::filesystem;

// Every entry under the folder with its contents (links by their target),
// so that any file created, changed or left behind shows up.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().lexically_relative(folder).string();
        // This test must come first, because is_regular_file follows links and would record
        // link.pdf with the contents of a.pdf. A link replaced by a plain file would then go
        // unnoticed.
        if (entry.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            entries[name] = readFile(entry.path().string());
        } else {
            entries[name] = "folder";
        }
    }
    return entries;
}

std::string withFolder(std::string text, const std::string& folder) {
    // Each pass searches from the front again, so the folder's own path must not contain the
    // placeholder, or the loop would not end.
    for (std::size_t at; (at = text.find("{d}")) != std::string::npos;) {
        text.replace(at, 3, folder);
    }
    return text;
}

// The same fixture files in every case's folder.
void arrangeFolder(const TempDir& dir) {
    // The page counts and labels differ between the two main inputs, so their contents differ in a
    // snapshot.
    writeFile(dir.file("a.pdf"), simplePdf(2, "a"));
    writeFile(dir.file("b.pdf"), simplePdf(3, "b"));
    writeFile(dir.file("upper.PDF"), simplePdf(1));
    // The dot is in the folder's name while the file inside has none, which catches an extension
    // search that runs past the last separator.
    fs::create_directory(dir.file("x.d"));
    writeFile(dir.file("x.d/file"), simplePdf(1));
    writeFile(dir.file("empty.pdf"), "");
    writeFile(dir.file("junk.pdf"), "hello, this is no PDF at all\n");
    // This is not a PDF on purpose: it serves as an output that has to survive a refused merge
    // byte for byte.
    writeFile(dir.file("existing.pdf"), "what the user had here before\n");
#ifndef _WIN32
    fs::create_symlink("a.pdf", dir.file("link.pdf"));
#endif
}

// One refused merge. The fields from input onwards have defaults that suit a failure which
// concerns no single input, so such rows can stop after the expected text.
struct FailureCase {
    const char* name;
    std::vector<std::string> inputs;  // "{d}" stands for the case's folder
    std::string output;
    std::string expected;
    // Counted from 0, so 1 is the second file of the list.
    std::optional<std::size_t> input = std::nullopt;  // the input the failure names, when one
    // Where Windows' own text of this error code ends the message instead.
    int windowsError = 0;
    // What a caller that names the input itself shows; empty: the text.
    std::string withoutInput = "";
};

// Rows that write to existing.pdf check that an old output survives, and rows that write to
// new.pdf check that none appears. The rows where the output is also an input name no input, since
// the fault lies in the choice of output. The same file is recognised through a different spelling
// and through a link, so comparing the path strings would not be enough.
const FailureCase kFailures[] = {
    {"empty list", {}, "{d}/new.pdf", "没有输入文件"},
    {"second of three missing",
     {"{d}/a.pdf", "{d}/missing.pdf", "{d}/also-missing.pdf"},
     "{d}/existing.pdf",
     "文件验证失败 {d}/missing.pdf: 文件不存在: {d}/missing.pdf",
     1,
     0,
     "文件不存在"},
    {"another extension after an upper-case PDF",
     {"{d}/upper.PDF", "{d}/x.d/file"},
     "{d}/new.pdf",
     "文件验证失败 {d}/x.d/file: 不是PDF文件: {d}/x.d/file",
     1,
     0,
     "不是PDF文件"},
    {"dot only in the folder name",
     {"{d}/x.d/file"},
     "{d}/new.pdf",
     "文件验证失败 {d}/x.d/file: 不是PDF文件: {d}/x.d/file",
     0,
     0,
     "不是PDF文件"},
    {"empty input",
     {"{d}/empty.pdf", "{d}/a.pdf"},
     "{d}/existing.pdf",
     "PDF合并失败: The file could not be opened because it is empty.",
     0},
    {"damaged beyond repair",
     {"{d}/a.pdf", "{d}/junk.pdf"},
     "{d}/existing.pdf",
     "PDF合并失败: unable to find trailer dictionary while recovering damaged file",
     1},
    {"missing output folder",
     {"{d}/a.pdf"},
     "{d}/no-such-folder/out.pdf",
     "PDF合并失败: open {d}/no-such-folder/out.pdf: No such file or directory",
     std::nullopt,
     3 /* ERROR_PATH_NOT_FOUND */},
    {"output is a folder",
     {"{d}/a.pdf"},
     "{d}/x.d",
     "PDF合并失败: open {d}/x.d: Is a directory",
     std::nullopt,
     5 /* ERROR_ACCESS_DENIED */},
    {"output is an input",
     {"{d}/a.pdf", "{d}/b.pdf"},
     "{d}/b.pdf",
     "PDF合并失败: 输出文件不能与输入文件相同: {d}/b.pdf"},
    {"output is an input spelled differently",
     {"{d}/a.pdf", "{d}/b.pdf"},
     "{d}/./a.pdf",
     "PDF合并失败: 输出文件不能与输入文件相同: {d}/./a.pdf"},
#ifndef _WIN32
    {"output is a link to an input",
     {"{d}/a.pdf", "{d}/b.pdf"},
     "{d}/link.pdf",
     "PDF合并失败: 输出文件不能与输入文件相同: {d}/link.pdf"},
#endif
};

TEST(MergeServiceTest, RefusalsLeaveTheFolderAsItWas) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each row keeps one row's damage from showing up in the next.
        TempDir dir;
        arrangeFolder(dir);
        std::vector<std::string> inputs;
        for (const auto& input : c.inputs) {
            inputs.push_back(withFolder(input, dir.path()));
        }
        // Taken after the fixtures are in place and just before the merge, so that any difference
        // later comes from the merge.
        auto before = snapshot(dir.path());

        Status failure = core::MergePDFs(inputs, withFolder(c.output, dir.path()));

        if (!failure) {
            ADD_FAILURE() << "no failure";
            // Without a failure the checks below would read an empty optional; the remaining rows
            // still run.
            continue;
        }
        std::string expected = withFolder(c.expected, dir.path());
#ifdef _WIN32
        if (c.windowsError != 0) {
            const std::string output = withFolder(c.output, dir.path());
            // The system's wording for the code is fetched at run time, so the expectation holds
            // in any display language.
            expected = "PDF合并失败: " + platform::osFailure("open", output, c.windowsError).text();
        }
#endif
        EXPECT_EQ(failure->text(), expected);
        // An empty field in the row means that the text has no part naming the input, so both
        // forms must be equal.
        EXPECT_EQ(failure->textWithoutInput(), c.withoutInput.empty() ? expected : c.withoutInput);
        EXPECT_EQ(failure->inputIndex(), c.input);
        // The failure has the kind Input exactly when it carries an index; callers can rely on
        // either one.
        EXPECT_EQ(failure->is(FailureKind::Input), c.input.has_value());
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// The extension is the end of the last element, in any letter case.
TEST(MergeServiceTest, ExtensionIsFoundFromTheEndInAnyCase) {
    TempDir dir;
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"archive.tar.pdf", true}, {"SCAN.PDF", true},    {"Mixed.PdF", true}, {"no-extension", false},
        {"paper.pdf.txt", false},  {"paper.pdfx", false}, {"pdf", false},      {"notes.xpdf", false},
    };
    core::PDFMerger merger;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The files are empty, yet the accepted names pass: this validation looks at the path and
        // leaves the contents to the merge.
        writeFile(dir.file(c.name), "");
        // An empty Status means success, so the accepted rows expect no failure at all.
        EXPECT_EQ(merger.ValidatePDFFile(dir.file(c.name)),
                  c.accepted ? Status() : Failure("不是PDF文件: " + dir.file(c.name)));
    }
    // The folder ends in an accepted extension but the file has none, so the name of the folder
    // must not count.
    fs::create_directory(dir.file("folder.PDF"));
    writeFile(dir.file("folder.PDF/file"), "");
    EXPECT_EQ(merger.ValidatePDFFile(dir.file("folder.PDF/file")),
              Failure("不是PDF文件: " + dir.file("folder.PDF/file")));
    writeFile(dir.file("trailing.pdf."), "");
#ifdef _WIN32
    // Windows drops a final dot: the file made is "trailing.pdf".
    EXPECT_EQ(merger.ValidatePDFFile(dir.file("trailing.pdf.")),
              Failure("文件不存在: " + dir.file("trailing.pdf.")));
#else
    EXPECT_EQ(merger.ValidatePDFFile(dir.file("trailing.pdf.")),
              Failure("不是PDF文件: " + dir.file("trailing.pdf.")));
#endif
    // An empty path has no extension either, yet the answer is that the file does not exist, so
    // existence is checked first.
    EXPECT_EQ(merger.ValidatePDFFile(""), Failure("文件不存在: "));
}

// Counts with qpdf directly instead of trusting the number the merge reports. An unreadable file
// throws, which fails the test.
int pageCount(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    return static_cast<int>(pdf.getAllPages().size());
}

#ifndef _WIN32
mode_t currentUmask() {
    // The mask can be read only by setting it, so it is put back at once. It belongs to the whole
    // process, and in between it is 0 for every thread.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
#endif

// A name as UTF-8 whatever the system's narrow code page.
std::string utf8Name(const fs::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

TEST(MergeServiceTest, NewOutputHoldsEveryPageAndNothingElseIsLeft) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(2, "a"));
    writeFile(dir.file("SCAN.PDF"), simplePdf(3, "b"));
    std::string output = dir.file("合并 结果.pdf");

    std::vector<std::pair<std::size_t, std::int64_t>> progress;
    // The callback runs after each input with running totals: 2 pages after the first, then 2 + 3
    // = 5 after the second.
    Outcome<core::MergeReport> merged = core::MergePDFsReporting(
        {dir.file("a.pdf"), dir.file("SCAN.PDF")}, output,
        [&](std::size_t inputs, std::int64_t pages) { progress.emplace_back(inputs, pages); });

    ASSERT_TRUE(merged.ok()) << merged.failure->text();
    EXPECT_EQ(merged.value.pageCount, 5);
    EXPECT_EQ(merged.value.repairedInputs, std::vector<std::size_t>{});
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::int64_t>>{{1, 2}, {2, 5}}));
    EXPECT_EQ(pageCount(output), 5);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(utf8Name(entry.path()));
    }
    // A directory is listed in no fixed order. Sorted by bytes, capitals come before small
    // letters, and both come before Chinese characters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SCAN.PDF", "a.pdf", "合并 结果.pdf"}));
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    // A new output gets the permissions of an ordinarily created file, such as 0644 under a mask
    // of 022. A temporary file created as 0600 and merely renamed would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~currentUmask());
#endif
}

// Links need a privilege on Windows, and permissions there are not modes.
#ifndef _WIN32

TEST(MergeServiceTest, ReplacedOutputKeepsItsLinkAndPermissions) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), simplePdf(1, "a"));
    writeFile(dir.file("old.pdf"), "older contents\n");
    // Mode 0640 differs from the 0644 that a new file gets under the common mask 022, so kept
    // permissions can be told from fresh ones.
    fs::permissions(dir.file("old.pdf"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The target is relative, so it is resolved from the folder of the link and not from the
    // working directory.
    fs::create_symlink("old.pdf", dir.file("latest.pdf"));

    Status failure = core::MergePDFs({dir.file("a.pdf"), dir.file("a.pdf")}, dir.file("latest.pdf"));

    ASSERT_FALSE(failure.has_value()) << failure->text();
    // Renaming a finished file over the link's own path would turn the link into a plain file and
    // leave old.pdf with its old contents.
    EXPECT_TRUE(fs::is_symlink(dir.file("latest.pdf")));
    // The one-page input was given twice, which is allowed, and both copies count.
    EXPECT_EQ(pageCount(dir.file("old.pdf")), 2);
    EXPECT_EQ(fs::status(dir.file("old.pdf")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The three entries are a.pdf, old.pdf and latest.pdf, so no temporary file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}
#endif

}  // namespace
}  // namespace folimo::test
