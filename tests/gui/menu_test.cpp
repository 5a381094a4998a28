// The main menu loop and the help and about dialogs, through scripted dialogs.

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "dialog/scripted/scripted_dialogs.h"
#include "gui/gui_main.h"
#include "platform/version.h"
#include "tests/support/fake_clock.h"

namespace folimo::gui {
namespace {

using dialog::Answer;
using dialog::Dismissal;
using dialog::Kind;

// The text is matched whole, so a change to any line break or emoji in the menu fails every test
// that calls expectMenu. The version comes from the platform constant and follows a new version
// without an edit here.
const std::string kMenuPrompt =
    "📄 Folimo v" + std::string(platform::kVersionShort) +
    "\n========================\n请选择您需要的操作：\n💡 提示：直接单击选项或按 Enter 键确认";
// The order counts as well as the words: Answer::chooseIndex(3) below relies on the quit item
// being fourth, counted from zero, and Answer::choose repeats these strings literally.
const std::vector<std::string> kMenuItems = {"🔄 合并PDF文件", "📊 查看工具信息", "❓ 使用帮助", "🚪 退出程序"};

const std::string kHelpText =
    "🎯 使用帮助\n\n📋 操作方式：\n• 单击选项后按 Enter 键确认\n• "
    "使用键盘方向键快速导航\n\n🖱️ "
    "文件排序功能：\n"
    "• 在文件确认界面可以拖拽调整顺序\n• 排在前面的文件会先合并\n• "
    "支持鼠标拖拽重新排序\n\n⌨️ "
    "快捷键：\n"
    "• Enter: 确认选择\n• Esc: 取消/退出\n• 方向键 ↑↓: 上下选择\n\n📁 文件选择技巧：\n"
    "• 按住 Ctrl 键可选择多个文件\n• 按住 Shift 键可选择连续文件\n• 支持拖拽文件到选择窗口";

// Holds copies, because the dialogs object that recorded them is local to runMenu and is gone when
// the test looks at the results.
struct MenuRun {
    std::vector<dialog::Shown> shown;
    std::vector<std::string> problems;
    Status result;
};

// StartGUI loops until an answer ends it, so a script must finish with one that does, such as the
// quit item, a dismissed list or a failed list. Answers that don't fit what was shown are expected
// to turn up in problems.
MenuRun runMenu(std::vector<Answer> answers) {
    dialog::ScriptedDialogs dialogs(std::move(answers));
    test::FakeClock clock;
    GUI gui(dialogs, clock);
    MenuRun run;
    run.result = gui.StartGUI();
    run.shown = dialogs.shown();
    run.problems = dialogs.problems();
    return run;
}

// Starts from default options and sets just three, so an option the menu sets beyond title and
// labels shows up as a mismatch too.
void expectMenu(const dialog::Shown& shown) {
    EXPECT_EQ(shown.kind, Kind::List);
    EXPECT_EQ(shown.text, kMenuPrompt);
    EXPECT_EQ(shown.items, kMenuItems);
    dialog::Options expected;
    expected.title = "Folimo";
    expected.okLabel = "确定 (Enter)";
    expected.cancelLabel = "取消 (Esc)";
    EXPECT_EQ(shown.options, expected);
}

TEST(MainMenu, EveryWayOutByTheUserEndsWithoutFailure) {
    const std::vector<std::pair<const char*, Answer>> ways = {
        {"quit item", Answer::choose("🚪 退出程序")},
        {"quit by index", Answer::chooseIndex(3)},
        {"cancel button", Answer::dismiss(Kind::List, Dismissal::CancelButton)},
        {"Esc", Answer::dismiss(Kind::List, Dismissal::Esc)},
        {"close box", Answer::dismiss(Kind::List, Dismissal::CloseBox)},
    };
    // One call per case: an ASSERT ends that case only, and every case reports.
    const auto check = [&](const auto& name, const auto& way) {
        SCOPED_TRACE(name);
        MenuRun run = runMenu({way});
        // An empty Status means success: leaving by Esc or the close box counts the same as
        // choosing the quit item.
        EXPECT_EQ(run.result, std::nullopt);
        ASSERT_EQ(run.shown.size(), 1u);
        expectMenu(run.shown[0]);
        // The streamed part is evaluated only when the expectation fails, so front() is not
        // reached on an empty list.
        EXPECT_TRUE(run.problems.empty()) << run.problems.front();
    };
    for (const auto& [name, way] : ways) {
        check(name, way);
    }
}

// Dialogs that cannot be shown end the menu with their failure, so that a
// program can say so by its exit code.
TEST(MainMenu, MenuThatCannotBeShownEndsWithItsFailure) {
    // The failure must come out of StartGUI with its text unchanged and must not be of the kind
    // Cancelled, which would make a missing display look like a user's choice.
    MenuRun run = runMenu({Answer::fail(Kind::List, "无法打开图形界面: 没有可用的显示")});
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(run.result->text(), "无法打开图形界面: 没有可用的显示");
    EXPECT_FALSE(run.result->is(FailureKind::Cancelled));
    ASSERT_EQ(run.shown.size(), 1u);
}

TEST(MainMenu, ShowsItselfAgainAfterEachAction) {
    // Ten answers give ten dialogs. Pressing OK with nothing selected, closing an information
    // dialog, an information dialog that fails and a cancelled wizard must each lead back to the
    // menu; the last answer dismisses it.
    MenuRun run = runMenu({
        Answer::okNothing(),
        Answer::choose("❓ 使用帮助"),
        Answer::accept(Kind::Information),
        Answer::choose("📊 查看工具信息"),
        Answer::dismiss(Kind::Information, Dismissal::CloseBox),
        Answer::choose("❓ 使用帮助"),
        Answer::fail(Kind::Information),
        Answer::choose("🔄 合并PDF文件"),
        Answer::dismiss(Kind::OpenFiles),  // the wizard ends at once
        Answer::dismiss(Kind::List),
    });
    EXPECT_TRUE(run.problems.empty()) << (run.problems.empty() ? "" : run.problems.front());
    ASSERT_EQ(run.shown.size(), 10u);
    // The menu's places in the run: the information dialogs take 2, 4 and 6 and the file chooser
    // 8, so any dialog too many or too few shifts these.
    for (std::size_t i : {0u, 1u, 3u, 5u, 7u, 9u}) {
        SCOPED_TRACE(i);
        expectMenu(run.shown[i]);
    }
    EXPECT_EQ(run.shown[2].text, kHelpText);
    EXPECT_EQ(run.shown[2].options.title, "使用帮助");
    EXPECT_EQ(run.shown[2].options.okLabel, "✅ 明白了");
    EXPECT_EQ(run.shown[4].text, aboutText());
    EXPECT_EQ(run.shown[4].options.title, "关于Folimo");
    EXPECT_EQ(run.shown[4].options.okLabel, "✅ 我知道了");
    EXPECT_EQ(run.shown[8].kind, Kind::OpenFiles);
}

TEST(AboutText, NamesTheBuildTarget) {
    // The fixed part ends right before the operating system, because what follows depends on the
    // machine and compiler and is checked by shape instead.
    const std::string head =
        "📄 Folimo v" + std::string(platform::kVersionShort) +
        "\n================\n\n✨ 功能特性：\n• 📁 支持多PDF文件合并\n• 🎯 智能文件数量检测\n"
        "• 📂 自动保存到源文件目录\n• 🖱️  支持拖拽文件操作\n• 🚀 "
        "简单易用的图形界面\n\n🖥️ "
        "系统信息：\n• 操作系统: ";
    const std::string text = aboutText();
    // Must stop the test on a mismatch: substr below throws when the text is shorter than the
    // head.
    ASSERT_EQ(text.substr(0, head.size()), head);
    std::string rest = text.substr(head.size());
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(rest.substr(0, rest.find('\n')), "linux amd64");
#endif
    // "<os> <arch>\n• <compiler>版本: <version>", no line break at the end.
    const auto newline = rest.find('\n');
    // Without a line break, newline + 1 would wrap to 0 and the checks on the last line would read
    // the whole remainder.
    ASSERT_NE(newline, std::string::npos);
    const std::string system = rest.substr(0, newline);
    EXPECT_EQ(std::count(system.begin(), system.end(), ' '), 1);
    const std::string last = rest.substr(newline + 1);
    // rfind with position 0 tests only the start of the string, so this means the line begins with
    // the bullet.
    EXPECT_EQ(last.rfind("• ", 0), 0u);
    EXPECT_NE(last.find("版本: "), std::string::npos);
    EXPECT_EQ(last.find('\n'), std::string::npos);
    // The bare pattern is 12 bytes in UTF-8, so the line needs at least 15: compiler name and
    // version together must fill three bytes or more, which catches both being empty.
    EXPECT_GT(last.size(), std::string("• 版本: ").size() + 2);
}

}  // namespace
}  // namespace folimo::gui
