// The folimo program in real windows under a private Xvfb, driven by
// keyboard as a user would. With FOLIMO_SCREENSHOTS set to a folder, the
// whole merge also saves a picture of every kind of dialog there.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/gtk/x_session.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

const std::string kBanner =
    "🖼️  启动Folimo（图形界面）...\n⏳ 正在加载界面，请稍候...\n";
const std::string kClosing = "👋 程序已退出\n";

class FolimoWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!display.ok()) {
            GTEST_SKIP() << "no Xvfb: " << display.problem();
        }
        const char* shots = std::getenv("FOLIMO_SCREENSHOTS");
        screenshots = shots != nullptr ? shots : "";
    }

    // As on a machine without a session bus (no address, nothing in the
    // runtime folder) and without a chosen settings backend: the console
    // must still show only our lines. The marker in its environment is
    // inherited by whatever it starts.
    BackgroundProcess startFolimo() {
        std::filesystem::create_directories(dir.file("run"));
        return BackgroundProcess("/usr/bin/env",
                                 {"-u", "GSETTINGS_BACKEND", "-u", "DBUS_SESSION_BUS_ADDRESS", FOLIMO_EXE},
                                 {{"DISPLAY", display.name()},
                                  {"XDG_RUNTIME_DIR", dir.file("run")},
                                  {"FOLIMO_TEST_RUN", dir.path()}},
                                 dir.path());
    }

    // Stops what was started with this run's marker, by its id.
    void stopMarkedProcesses() {
        for (const auto& [pid, command] : processesWithEnvironmentEntry("FOLIMO_TEST_RUN=" + dir.path())) {
            kill(pid, SIGTERM);
        }
    }

    // Once folimo has quit, nothing it started runs on: on a bare X display
    // a session bus started for the toolkit (dbus-launch, when installed,
    // starts one on first demand) would stay with an accessibility bus until
    // the display closes. What is found is stopped, by its id.
    void expectNothingLeftRunning() {
        auto left = processesWithEnvironmentEntry("FOLIMO_TEST_RUN=" + dir.path());
        for (const auto& [pid, command] : left) {
            ADD_FAILURE() << "left running: " << pid << " " << command;
            kill(pid, SIGTERM);
        }
    }

    // Waits for the dialog with this exact title, optionally saves its
    // picture, sends the keys and waits until that window has closed.
    ::testing::AssertionResult answer(const std::string& title, const std::vector<std::string>& keys,
                                      const std::string& shot = "") {
        std::string window = desktop.waitForWindow("^" + title + "$");
        if (window.empty()) {
            return ::testing::AssertionFailure() << "no dialog " << title;
        }
        if (!shot.empty() && !screenshots.empty()) {
            desktop.screenshot(window, screenshots + "/" + shot + ".png");
        }
        desktop.keys(window, keys);
        if (!desktop.waitUntilClosed(window)) {
            return ::testing::AssertionFailure() << "still open: " << title;
        }
        return ::testing::AssertionSuccess();
    }

    // In a file chooser: types a path into the location entry, then sends
    // the keys that accept until the chooser closes. The chooser reads the
    // typed path asynchronously and drops keys that come before it is done,
    // so accepting is retried a few times.
    ::testing::AssertionResult choose(const std::string& title, const std::string& path,
                                      const std::vector<std::string>& accept, const std::string& shot = "") {
        std::string window = desktop.waitForWindow("^" + title + "$");
        if (window.empty()) {
            return ::testing::AssertionFailure() << "no dialog " << title;
        }
        if (!path.empty()) {
            desktop.keys(window, {"ctrl+l"});
            desktop.type(window, path);
        }
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!shot.empty() && !screenshots.empty() && attempt == 0) {
                desktop.screenshot(window, screenshots + "/" + shot + ".png");
            }
            desktop.keys(window, accept);
            if (desktop.waitUntilClosed(window, 1500ms)) {
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "still open: " << title;
    }

    VirtualDisplay display;
    Desktop desktop{display.name()};
    TempDir dir;
    std::string screenshots;
};

TEST(FolimoWithoutDisplay, EveryDialogFailsWithOneLineOnStandardError) {
    struct Case {
        std::string name;
        ProcessOptions options;
        std::string err;
    };
    ProcessOptions unset;
    unset.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    ProcessOptions unreachable;
    unreachable.unsetEnv = {"WAYLAND_DISPLAY"};
    unreachable.setEnv = {{"DISPLAY", ":4093"}};
    // The library path is searched before the program's run path.
    ProcessOptions staleModule = unset;
    staleModule.setEnv = {{"LD_LIBRARY_PATH", FOLIMO_STALE_MODULE_DIR}};
    const std::vector<Case> cases = {
        {"no DISPLAY", unset, "❌ 无法打开图形界面: 没有可用的显示 (DISPLAY 未设置)\n"},
        {"dialog module of another interface", staleModule,
         "❌ 无法打开图形界面: 图形界面模块的接口版本不符 (libfolimo-gtk-dialogs.so: 3, 需要 2)\n"},
        {"display that cannot be opened", unreachable, "❌ 无法打开图形界面: 无法连接到显示 :4093\n"},
    };
    for (const Case& c : cases) {
        ProcessResult result = runProcess(FOLIMO_EXE, {}, c.options);
        EXPECT_EQ(result.exitCode, 0) << c.name;
        EXPECT_EQ(result.out, kBanner + kClosing) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
}

TEST_F(FolimoWindowsTest, MenuEndsWithEsc) {
    BackgroundProcess folimo = startFolimo();
    ASSERT_TRUE(answer("Folimo", {"Escape"}));
    EXPECT_EQ(folimo.waitForExit(), 0);
    EXPECT_EQ(folimo.out(), kBanner + kClosing);
    EXPECT_EQ(folimo.err(), "");
    expectNothingLeftRunning();
}

// A session bus that dbus-launch shares through the display, as on a desktop
// that did not export its address: folimo starts no bus of its own, and
// its screen-reader bridge joins that one, which brings up the
// accessibility bus (named on the root window once it runs).
TEST_F(FolimoWindowsTest, ScreenReadersJoinTheBusTheDisplayHolds) {
    std::string machine;
    std::ifstream("/etc/machine-id") >> machine;
    if (!std::filesystem::exists("/usr/bin/dbus-launch") || machine.empty()) {
        GTEST_SKIP() << "no dbus-launch or machine id to share a bus through the display";
    }
    std::filesystem::create_directories(dir.file("run"));
    BackgroundProcess bus(
        "/usr/bin/env",
        {"-u", "DBUS_SESSION_BUS_ADDRESS", "/usr/bin/dbus-launch", "--autolaunch=" + machine,
         "--close-stderr"},
        {{"DISPLAY", display.name()}, {"XDG_RUNTIME_DIR", dir.file("run")}, {"FOLIMO_TEST_RUN", dir.path()}},
        dir.path());
    ASSERT_EQ(bus.waitForExit(), 0) << bus.err();
    ASSERT_EQ(rootWindowText(display.name(), "AT_SPI_BUS"), "");

    BackgroundProcess folimo = startFolimo();
    std::string menu = desktop.waitForWindow("^Folimo$");
    EXPECT_FALSE(menu.empty());
    std::string accessibilityBus;
    for (int attempt = 0; attempt < 50 && accessibilityBus.empty(); ++attempt) {
        std::this_thread::sleep_for(100ms);
        accessibilityBus = rootWindowText(display.name(), "AT_SPI_BUS");
    }
    EXPECT_NE(accessibilityBus, "")
        << "the bridge did not ask the display's session bus for the accessibility bus";
    if (!menu.empty()) {
        desktop.keys(menu, {"Escape"});
    }
    EXPECT_EQ(folimo.waitForExit(), 0);
    EXPECT_EQ(folimo.err(), "");
    stopMarkedProcesses();
}

// Under a window manager the list dialog's outer size, title bar and
// borders included, is its layout's 281 x 281; the content gives up what the
// frame takes instead of leaving that much empty below the buttons.
TEST_F(FolimoWindowsTest, ListDialogsOuterSizeIncludesTheFrame) {
    if (std::string(FOLIMO_OPENBOX).empty()) {
        GTEST_SKIP() << "no window manager (openbox) to draw a frame";
    }
    BackgroundProcess windowManager(FOLIMO_OPENBOX, {}, {{"DISPLAY", display.name()}}, dir.path());
    ASSERT_TRUE(waitForWindowManager(display.name()));
    BackgroundProcess folimo = startFolimo();
    std::string menu = desktop.waitForWindow("^Folimo$");
    ASSERT_FALSE(menu.empty());
    // The frame is known only once the window is on screen; the window is
    // fitted to it then.
    std::optional<std::pair<int, int>> size;
    for (int attempt = 0; attempt < 50 && size != std::make_pair(281, 281); ++attempt) {
        std::this_thread::sleep_for(100ms);
        size = outerSize(display.name(), menu);
    }
    ASSERT_TRUE(size.has_value()) << "the window manager tells no frame";
    EXPECT_EQ(size->first, 281);
    EXPECT_EQ(size->second, 281);
    desktop.keys(menu, {"Escape"});
    EXPECT_EQ(folimo.waitForExit(), 0);
}

// The list dialog and the message boxes, as a modal dialog: no maximise,
// no resizing, and the window manager asked for a move and a close box
// only. openbox still draws a minimise box (it heeds no hint against one,
// save for menus and toolbars); minimised, the dialog comes back at once,
// as a message box kept out of the taskbar could not be found again.
TEST_F(FolimoWindowsTest, DialogsComeBackWhenMinimisedAndDoNotMaximise) {
    if (std::string(FOLIMO_OPENBOX).empty()) {
        GTEST_SKIP() << "no window manager (openbox)";
    }
    BackgroundProcess windowManager(FOLIMO_OPENBOX, {}, {{"DISPLAY", display.name()}}, dir.path());
    ASSERT_TRUE(waitForWindowManager(display.name()));
    BackgroundProcess folimo = startFolimo();
    // Motif functions: resize 2, minimise 8, maximise 16; decorations:
    // resize handles 4, minimise 32, maximise 64.
    auto checkDialog = [&](const std::string& title) -> std::string {
        SCOPED_TRACE(title);
        std::string window = desktop.waitForWindow("^" + title + "$");
        EXPECT_FALSE(window.empty());
        if (window.empty()) {
            return window;
        }
        WindowHints hints;
        for (int attempt = 0; attempt < 50 && hints.allowedActions.empty(); ++attempt) {
            std::this_thread::sleep_for(100ms);
            hints = windowHints(display.name(), window);
        }
        for (const std::string& action : hints.allowedActions) {
            EXPECT_TRUE(action.find("MAXIMIZE") == std::string::npos && action != "_NET_WM_ACTION_RESIZE")
                << action;
        }
        EXPECT_EQ(hints.motifFunctions.value_or(-1) & (2 | 8 | 16), 0);
        EXPECT_EQ(hints.motifDecorations.value_or(-1) & (4 | 32 | 64), 0);
        desktop.minimise(window);
        bool back = false;
        for (int attempt = 0; attempt < 50 && !back; ++attempt) {
            std::this_thread::sleep_for(100ms);
            back = !windowHints(display.name(), window).minimised;
        }
        EXPECT_TRUE(back) << "still minimised";
        return window;
    };
    std::string menu = checkDialog("Folimo");
    ASSERT_FALSE(menu.empty());
    desktop.keys(menu, {"Down", "Down", "Down", "Return"});  // "❓ 使用帮助"
    ASSERT_TRUE(desktop.waitUntilClosed(menu));
    std::string help = checkDialog("使用帮助");
    ASSERT_FALSE(help.empty());
    desktop.keys(help, {"Return"});
    ASSERT_TRUE(desktop.waitUntilClosed(help));
    ASSERT_TRUE(answer("Folimo", {"Escape"}));
    EXPECT_EQ(folimo.waitForExit(), 0);
    EXPECT_EQ(folimo.err(), "");
    stopMarkedProcesses();
}

TEST_F(FolimoWindowsTest, HelpThenExitItem) {
    BackgroundProcess folimo = startFolimo();
    ASSERT_TRUE(answer("Folimo", {"Down", "Down", "Down", "Return"}));  // "❓ 使用帮助"
    ASSERT_TRUE(answer("使用帮助", {"Return"}, "information-dialog"));
    ASSERT_TRUE(answer("Folimo", {"Down", "Down", "Down", "Down", "Return"}));  // "🚪 退出程序"
    EXPECT_EQ(folimo.waitForExit(), 0);
    EXPECT_EQ(folimo.out(), kBanner + kClosing);
}

// Three PDFs of one, two and three pages; a single file is refused first;
// then all three, the last moved to the front, saved under the proposed
// name. The output's bookmarks show the settled order.
TEST_F(FolimoWindowsTest, WholeMergeByKeyboard) {
    const std::vector<std::pair<std::string, int>> inputs = {{"a.pdf", 1}, {"b.pdf", 2}, {"c.pdf", 3}};
    std::filesystem::create_directory(dir.file("in"));
    for (const auto& [name, pages] : inputs) {
        writeFile(dir.file("in/" + name), simplePdf(pages, name));
    }
    const std::string inFolder = dir.file("in");
    BackgroundProcess folimo = startFolimo();

    ASSERT_TRUE(answer("Folimo", {"Down", "Return"}, "main-menu"));  // "🔄 合并PDF文件"
    ASSERT_TRUE(choose("选择PDF文件（可多选）", inFolder + "/a.pdf", {"Return"}));
    ASSERT_TRUE(answer("文件选择错误", {"Return"}, "error-dialog"));

    ASSERT_TRUE(answer("Folimo", {"Down", "Return"}));
    // The folder path opens the folder; once it has been listed (the chooser
    // gives no sign, so a second is allowed), every file is selected.
    std::string chooser = desktop.waitForWindow("^选择PDF文件（可多选）$");
    ASSERT_FALSE(chooser.empty());
    desktop.keys(chooser, {"ctrl+l"});
    desktop.type(chooser, inFolder + "/");
    desktop.keys(chooser, {"Return"});
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(choose("选择PDF文件（可多选）", "", {"ctrl+a", "Return"}, "open-chooser"));

    // Four fixed items, then the files: the seventh item is c.pdf.
    ASSERT_TRUE(answer("调整合并顺序", {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"},
                       "order-editor"));
    ASSERT_TRUE(
        answer("调整文件位置", {"Down", "Down", "Down", "Return"}, "position-dialog"));  // "🔝 移到最前"
    ASSERT_TRUE(answer("调整合并顺序", {"Down", "Return"}));                             // confirm the order
    ASSERT_TRUE(answer("确认合并顺序", {"Return"}, "question-dialog"));
    ASSERT_TRUE(choose("保存合并后的PDF文件", "", {"Return"}, "save-chooser"));

    std::string progress = desktop.waitForWindow("^🔄 正在合并PDF文件$");
    ASSERT_FALSE(progress.empty());
    if (!screenshots.empty()) {
        desktop.screenshot(progress, screenshots + "/progress-dialog.png");
    }
    ASSERT_TRUE(answer("合并成功", {"Escape"}, "result-dialog"));  // "✅ 完成 (Esc)"
    ASSERT_TRUE(answer("Folimo", {"Escape"}));
    ASSERT_EQ(folimo.waitForExit(), 0);
    EXPECT_EQ(folimo.err(), "");
    expectNothingLeftRunning();

    std::vector<std::string> outputs;
    for (const auto& entry : std::filesystem::directory_iterator(inFolder)) {
        std::string name = entry.path().filename().string();
        if (std::regex_match(name, std::regex(R"(merged_\d{8}_\d{6}\.pdf)"))) {
            outputs.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(outputs.size(), 1u) << "the output stands beside the first file, under the proposed name";
    EXPECT_EQ(runProcess(FOLIMO_QPDF, {"--show-npages", outputs[0]}).out, "6\n");
    std::string outline = runProcess(FOLIMO_QPDF, {"--json=2", "--json-key=outlines", outputs[0]}).out;
    std::vector<std::string> titles;
    std::regex title(R"re("title": "([^"]*)")re");
    for (auto it = std::sregex_iterator(outline.begin(), outline.end(), title); it != std::sregex_iterator();
         ++it) {
        titles.push_back((*it)[1]);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"c.pdf", "a.pdf", "b.pdf"}));
}

}  // namespace
}  // namespace folimo::test
