// The replacement file and the folder it is written in: the folder moved
// away while the document is written never ends up holding the temporary
// file, nor the document at a path nobody asked for.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "platform/output_file.h"
#include "tests/support/test_support.h"

namespace folimo::platform {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(ReplacementFile, AFolderRenamedWhileTheFileIsWrittenKeepsNothingOfIt) {
    struct Case {
        const char* name;
        bool replaces;    // out.pdf stood there before
        bool commits;     // else the file is dropped unfinished
        bool newInPlace;  // another folder made at the old path
    };
    const Case cases[] = {
        {"new output, committed", false, true, false},
        {"replacing, committed", true, true, false},
        {"replacing, dropped", true, false, false},
        {"another folder in its place, committed", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::create_directory(dir.file("D"));
        const std::string target = dir.file("D/out.pdf");
        if (c.replaces) {
            test::writeFile(target, "before");
        }
        Outcome<std::unique_ptr<ReplacementFile>> file = ReplacementFile::create(target);
        ASSERT_TRUE(file.ok()) << file.failure->text();
        ASSERT_NE(std::fputs("the document", file.value->stream()), EOF);

        std::error_code renamed;
        fs::rename(dir.file("D"), dir.file("E"), renamed);
#ifdef _WIN32
        // Held, the folder cannot be moved or removed until the file is done.
        EXPECT_TRUE(renamed) << "the folder was renamed while the file was written";
        if (!renamed) {
            continue;
        }
        const std::set<std::string> before =
            c.replaces ? std::set<std::string>{"out.pdf"} : std::set<std::string>{};
        if (c.commits) {
            Status committed = file.value->commit();
            ASSERT_FALSE(committed.has_value()) << committed->text();
            EXPECT_EQ(test::readFile(target), "the document");
            EXPECT_EQ(namesIn(dir.file("D")), std::set<std::string>{"out.pdf"});
        } else {
            file.value.reset();
            EXPECT_EQ(namesIn(dir.file("D")), before);
        }
        // Released again.
        fs::rename(dir.file("D"), dir.file("E"), renamed);
        EXPECT_FALSE(renamed) << renamed.message();
#else
        ASSERT_FALSE(renamed) << renamed.message();
        if (c.newInPlace) {
            fs::create_directory(dir.file("D"));
        }
        if (c.commits) {
            Status committed = file.value->commit();
            ASSERT_TRUE(committed.has_value()) << "the document went to the moved folder";
            EXPECT_EQ(committed->text(), "rename " + target + ": No such file or directory");
        }
        file.value.reset();
        if (c.replaces) {
            EXPECT_EQ(test::readFile(dir.file("E/out.pdf")), "before");
        }
        EXPECT_EQ(namesIn(dir.file("E")),
                  c.replaces ? std::set<std::string>{"out.pdf"} : std::set<std::string>{});
        if (c.newInPlace) {
            EXPECT_EQ(namesIn(dir.file("D")), std::set<std::string>{});
        }
#endif
    }
}

}  // namespace
}  // namespace folimo::platform
