// The file choosers' naming rules, without a display.

#include <gtest/gtest.h>

#include <filesystem>

#include "dialog/gtk/save_name.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

using dialog::gtk::caseBlindPattern;
using dialog::gtk::defaultExtension;
using dialog::gtk::splitInitialName;
using dialog::gtk::withDefaultExtension;

TEST(SaveName, InitialNameOpensFolderAndProposesName) {
    TempDir dir;
    // The folder must really exist: 合并 comes back as the folder to open, while the path under
    // missing gives an empty folder and still keeps out.pdf as the name.
    std::filesystem::create_directory(dir.file("合并"));
    struct Case {
        std::string initial;
        std::string folder;
        std::string name;
    };
    // A path that is itself an existing folder proposes no name, a bare name brings no folder, and
    // a file directly under the root keeps "/" as its folder.
    const std::vector<Case> cases = {
        {"", "", ""},
        {dir.file("合并"), dir.file("合并"), ""},
        {dir.file("合并/merged_20250107_093005.pdf"), dir.file("合并"), "merged_20250107_093005.pdf"},
        {dir.file("missing/out.pdf"), "", "out.pdf"},
        {"out.pdf", "", "out.pdf"},
        {"/out.pdf", "/", "out.pdf"},
    };
    for (const Case& c : cases) {
        dialog::gtk::InitialName got = splitInitialName(c.initial);
        EXPECT_EQ(got.folder, c.folder) << c.initial;
        EXPECT_EQ(got.name, c.name) << c.initial;
    }
}

// The extension is what follows the last dot, so archive.tar.gz gives gz, and a trailing dot
// counts as none.
TEST(SaveName, DefaultExtensionOnlyForNamesTypedWithout) {
    EXPECT_EQ(defaultExtension("merged_20250107_093005.pdf"), "pdf");
    EXPECT_EQ(defaultExtension("archive.tar.gz"), "gz");
    EXPECT_EQ(defaultExtension("name."), "");
    EXPECT_EQ(defaultExtension("name"), "");

    EXPECT_EQ(withDefaultExtension("/d/report", "pdf"), "/d/report.pdf");
    EXPECT_EQ(withDefaultExtension("/d/report.PDF", "pdf"), "/d/report.PDF");
    EXPECT_EQ(withDefaultExtension("/d/report.txt", "pdf"), "/d/report.txt");
    // The dot in d.old belongs to the folder, so report still counts as typed without an
    // extension.
    EXPECT_EQ(withDefaultExtension("/d.old/report", "pdf"), "/d.old/report.pdf");
    EXPECT_EQ(withDefaultExtension("/d/report", ""), "/d/report");
}

TEST(SaveName, PatternsIgnoreLetterCase) {
    EXPECT_EQ(caseBlindPattern("*.pdf"), "*.[pP][dD][fF]");
    EXPECT_EQ(caseBlindPattern("*.PDF"), "*.[pP][dD][fF]");
    // A bracket set already in the pattern is copied as it stands, since expanding letters inside
    // it would nest brackets.
    EXPECT_EQ(caseBlindPattern("a[bc]?.1"), "[aA][bc]?.1");
}

}  // namespace
}  // namespace folimo::test
