// The file choosers' rules that every backend shares, without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialog/chooser_rules.h"
#include "platform/paths.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

using dialog::caseBlindPattern;
using dialog::defaultExtension;
using dialog::splitInitialName;
using dialog::withDefaultExtension;

TEST(ChooserRules, InitialNameOpensAnExistingFolderAndProposesTheName) {
    TempDir dir;
    // The path's bytes are UTF-8 on every system, whatever the narrow code page.
    const std::string folder = dir.file("合并");
    // Going through u8string makes the path take the bytes as UTF-8; a plain std::string would be
    // read in the narrow code page on Windows.
    std::filesystem::create_directory(std::u8string(folder.begin(), folder.end()));
    // Windows also separates at "\\"; there a row's own expectation holds when it has one.
    const bool windows = platform::isSeparator('\\');
    // An existing folder is used whole and leaves the name empty. A missing one is dropped, but
    // the name after it is kept. A root keeps its separator, so "/out.pdf" gives "/" and not an
    // empty folder.
    const struct {
        std::string initial;  // "{d}" stands for the test's folder
        std::string folder;
        std::string name;
        const char* folderWin = nullptr;
        const char* nameWin = nullptr;
    } cases[] = {
        {"", "", ""},
        {"{d}/合并", "{d}/合并", ""},
        {"{d}/合并/merged_20250107_093005.pdf", "{d}/合并", "merged_20250107_093005.pdf"},
        {"{d}/合并\\out.pdf", "{d}", "合并\\out.pdf", "{d}/合并", "out.pdf"},
        {"{d}/missing/out.pdf", "", "out.pdf"},
        {"out.pdf", "", "out.pdf"},
        {"/out.pdf", "/", "out.pdf"},
        {"C:\\out.pdf", "", "C:\\out.pdf", "C:\\", "out.pdf"},
    };
    // Replaces the placeholder at the start only; rows without it pass through unchanged.
    const auto inDir = [&dir](std::string text) {
        if (text.starts_with("{d}")) {
            text.replace(0, 3, dir.path());
        }
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial);
        dialog::InitialName got = splitInitialName(inDir(c.initial));
        // A null pointer means that the row expects the same on both systems. An empty string
        // could not say that, because it is a valid expectation.
        EXPECT_EQ(got.folder, inDir(windows && c.folderWin != nullptr ? c.folderWin : c.folder));
        EXPECT_EQ(got.name, windows && c.nameWin != nullptr ? c.nameWin : c.name);
    }
}

TEST(ChooserRules, DefaultExtensionOnlyForNamesTypedWithout) {
    // What follows the last dot counts, so "archive.tar.gz" gives "gz". A final dot gives nothing,
    // the same as no dot.
    const struct {
        std::string proposed;
        std::string extension;
    } proposals[] = {
        {"merged_20250107_093005.pdf", "pdf"},
        {"archive.tar.gz", "gz"},
        {"name.", ""},
        {"name", ""},
    };
    for (const auto& p : proposals) {
        EXPECT_EQ(defaultExtension(p.proposed), p.extension) << p.proposed;
    }
    // Any typed extension is respected, even one that differs from the proposal. Dots in folder
    // names do not count, so "/d.old/report" still gains ".pdf". With no default the path stays as
    // typed.
    const struct {
        std::string typed;
        std::string extension;
        std::string path;
    } typed[] = {
        {"/d/report", "pdf", "/d/report.pdf"},
        {"/d/report.PDF", "pdf", "/d/report.PDF"},
        {"/d/report.txt", "pdf", "/d/report.txt"},
        {"/d.old/report", "pdf", "/d.old/report.pdf"},
        {"/d/report", "", "/d/report"},
    };
    for (const auto& t : typed) {
        EXPECT_EQ(withDefaultExtension(t.typed, t.extension), t.path) << t.typed;
    }
}

TEST(ChooserRules, PatternsIgnoreLetterCase) {
    // Each letter becomes a bracket pair of both cases. A bracket group already in the pattern is
    // copied as it stands, since brackets nested inside it would change its meaning; wildcards,
    // dots and digits are copied too.
    const struct {
        std::string pattern;
        std::string caseBlind;
    } cases[] = {
        {"*.pdf", "*.[pP][dD][fF]"},
        {"*.PDF", "*.[pP][dD][fF]"},
        {"a[bc]?.1", "[aA][bc]?.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(caseBlindPattern(c.pattern), c.caseBlind) << c.pattern;
    }
}

// A folder where no new file can be made: the system's own /proc on Linux,
// which refuses even the administrator; elsewhere none is at hand.
std::string folderThatTakesNoNewFile() {
    const bool linux = std::filesystem::exists("/proc/self/status");
    return linux ? "/proc" : "";
}

// The output must be writable where the merge writes it: the chooser asks
// the folder for a new file, and leaves nothing behind.
TEST(ChooserRules, OutputMustBeWritableInItsFolder) {
    TempDir dir;
    writeFile(dir.file("old.pdf"), "old");
    EXPECT_TRUE(dialog::outputCanBeWrittenAt(dir.file("new.pdf")));
    EXPECT_TRUE(dialog::outputCanBeWrittenAt(dir.file("old.pdf")));
    EXPECT_EQ(readFile(dir.file("old.pdf")), "old") << "an existing file stays as it was";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"old.pdf"}) << "a test file was left behind";
    EXPECT_FALSE(dialog::outputCanBeWrittenAt(dir.file("missing") + "/new.pdf"));
    const std::string closed = folderThatTakesNoNewFile();
    if (!closed.empty()) {
        EXPECT_FALSE(dialog::outputCanBeWrittenAt(closed + "/merged.pdf"));
    }
}

}  // namespace
}  // namespace folimo::test
