// The size text of a file and the byte-count formatting behind it.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "dialog/scripted/scripted_dialogs.h"
#include "gui/gui_main.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_support.h"

namespace folimo::gui {
namespace {

// Switches the whole process to a locale with a decimal comma for one test:
// the system's, or one compiled into a temporary folder from the locale
// sources. Restores the C locale afterwards.
class DecimalCommaLocale {
  public:
    DecimalCommaLocale() {
#ifdef _WIN32
        // Windows names its locales its own way and has no locale sources.
        for (const char* name : {"de-DE", "German_Germany.1252", "German"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active_ = true;
                return;
            }
        }
        return;
#endif
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
            active_ = true;
            return;
        }
        for (const char* localedef : {"/usr/bin/localedef", "/bin/localedef", "/usr/sbin/localedef"}) {
            if (!test::fileExists(localedef)) {
                continue;
            }
            test::runProcess(localedef, {"-i", "de_DE", "-f", "UTF-8", folder_.file("de_DE.UTF-8")});
            break;
        }
        oldLocPath_ = test::environmentVariable("LOCPATH");
        test::setEnvironmentVariable("LOCPATH", folder_.path());
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, "C");
        test::setEnvironmentVariable("LOCPATH", oldLocPath_);
    }
    bool active() const {
        return active_;
    }

  private:
    test::TempDir folder_;
    std::optional<std::string> oldLocPath_;
    bool active_ = false;
};

TEST(SizeText, FormatsByteCountsWithAPointWhateverTheLocale) {
    const std::int64_t kib = 1024;
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {-1, "-1 B"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 B"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"},  // 1.25: tie to even
        {1536, "1.5 KB"},
        {1792, "1.8 KB"},  // 1.75: tie to even
        {10240, "10.0 KB"},
        {1048575, "1024.0 KB"},  // the unit follows the whole quotient
        {1048576, "1.0 MB"},
        {5 * kib * kib * kib, "5.0 GB"},
        {kib * kib * kib * kib * 3 / 2, "1.5 TB"},
        {kib * kib * kib * kib * kib, "1.0 PB"},
        {std::numeric_limits<std::int64_t>::max(), "8.0 EB"},
    };
    DecimalCommaLocale locale;
    if (locale.active()) {
        char printed[16];
        std::snprintf(printed, sizeof printed, "%.1f", 1.5);
        ASSERT_STREQ(printed, "1,5") << "the locale should put a comma where formatSize must not";
    } else {
        // Only the locale part is lost; the table still runs.
        std::printf("note: no locale with a decimal comma could be set up (package locales missing?)\n");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatSize(c.bytes), c.text);
    }
}

TEST(SizeText, AsksTheFileSystemEachTime) {
    test::TempDir dir;
    dialog::ScriptedDialogs dialogs;
    test::FakeClock clock;
    GUI gui(dialogs, clock);
    const std::string file = dir.file("a.pdf");
    test::writeFile(file, std::string(1536, 'x'));
    EXPECT_EQ(gui.getFileSize(file), "1.5 KB");
    test::writeFile(file, "abc");
    EXPECT_EQ(gui.getFileSize(file), "3 B");
    const std::string chinese = dir.file("合并 文件 ✓.pdf");
    test::writeFile(chinese, std::string(1536, 'x'));
    EXPECT_EQ(gui.getFileSize(chinese), "1.5 KB");
    EXPECT_EQ(gui.getFileSize(dir.file("missing.pdf")), "未知大小");
    EXPECT_EQ(gui.getFileSize(file + "/below-a-file"), "未知大小");
    EXPECT_EQ(gui.getFileSize(std::string("a\0b", 3)), "未知大小");
}

}  // namespace
}  // namespace folimo::gui
