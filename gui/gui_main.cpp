/*
 * Runs the main menu as a loop over the dialog backend's list and shows the help and about texts
 * behind it. StartGUI() passes the menu labels as list items and picks the action by comparing the
 * returned text with them, so each label is both display text and key. After an action the menu
 * opens again, until the user quits or cancels, or the list itself fails.
 */
#include "gui/gui_main.h"

#include "platform/build_info.h"
#include "platform/version.h"

namespace folimo::gui {

namespace {

constexpr const char* kMenuMerge = "🔄 合并PDF文件";
constexpr const char* kMenuAbout = "📊 查看工具信息";
constexpr const char* kMenuHelp = "❓ 使用帮助";
constexpr const char* kMenuQuit = "🚪 退出程序";

constexpr const char* kHelpText =
    "🎯 使用帮助\n\n📋 操作方式：\n• 单击选项后按 Enter 键确认\n• 使用键盘方向键快速导航\n\n"
    "🖱️ 文件排序功能：\n• 在文件确认界面可以拖拽调整顺序\n• "
    "排在前面的文件会先合并\n• "
    "支持鼠标拖拽重新排序\n\n"
    "⌨️ 快捷键：\n• Enter: 确认选择\n• Esc: 取消/退出\n• 方向键 ↑↓: "
    "上下选择\n\n"
    "📁 文件选择技巧：\n• 按住 Ctrl 键可选择多个文件\n• 按住 Shift 键可选择连续文件\n• 支持拖拽文件到选择窗口";

}  // namespace

std::string aboutText() {
    std::string text =
        "📄 Folimo v" + std::string(platform::kVersionShort) +
        "\n================\n\n✨ 功能特性：\n• 📁 支持多PDF文件合并\n• 🎯 智能文件数量检测\n"
        "• 📂 自动保存到源文件目录\n• 🖱️  支持拖拽文件操作\n• 🚀 "
        "简单易用的图形界面\n\n🖥️ "
        "系统信息：\n"
        "• 操作系统: ";
    text += platform::kTargetOs;
    text += ' ';
    text += platform::kTargetArch;
    text += "\n• ";
    text += platform::kCompilerName;
    text += "版本: ";
    text += platform::kCompilerVersion;
    return text;
}

Status GUI::StartGUI() {
    const std::vector<std::string> items = {kMenuMerge, kMenuAbout, kMenuHelp, kMenuQuit};
    const std::string prompt =
        "📄 Folimo v" + std::string(platform::kVersionShort) +
        "\n========================\n请选择您需要的操作：\n💡 提示：直接单击选项或按 Enter "
        "键确认";
    for (;;) {
        dialog::Options options;
        options.title = "Folimo";
        options.okLabel = "确定 (Enter)";
        options.cancelLabel = "取消 (Esc)";
        auto choice = dialogs_.list(prompt, items, options);
        if (!choice.ok()) {
            // Cancelling the menu is a normal way to leave; other failures go to the caller, as
            // the menu could not be shown.
            if (choice.failure->is(FailureKind::Cancelled)) {
                return std::nullopt;
            }
            return choice.failure;
        }
        // A result that matches no label, such as the empty string the Win32 list returns for OK
        // without a selection, does nothing and the menu is shown again.
        if (choice.value == kMenuMerge) {
            mergeFiles();
        } else if (choice.value == kMenuAbout) {
            showInfo();
        } else if (choice.value == kMenuHelp) {
            showHelp();
        } else if (choice.value == kMenuQuit) {
            return std::nullopt;
        }
    }
}

void GUI::showHelp() {
    dialog::Options options;
    options.title = "使用帮助";
    options.okLabel = "✅ 明白了";
    (void)dialogs_.information(kHelpText, options);
}

void GUI::showInfo() {
    dialog::Options options;
    options.title = "关于Folimo";
    options.okLabel = "✅ 我知道了";
    (void)dialogs_.information(aboutText(), options);
}

}  // namespace folimo::gui
