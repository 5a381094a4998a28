/*
 * Lets the user arrange files by picking from lists, one move at a time. The order dialog loops on
 * a copy of the list: picking a file opens the position dialog, which answers with the text of a
 * move, and the loop applies it and shows the new order. Item texts double as commands, since a
 * choice is recognized by comparing it with the strings that built the list. Confirming returns
 * the new order; leaving any other way returns a failure, and the caller's list is never changed.
 */
#include <algorithm>

#include "gui/gui_main.h"
#include "platform/paths.h"

namespace folimo::gui {

namespace {

constexpr const char* kConfirm = "✅ 确认当前顺序并开始合并";
constexpr const char* kChooseAgainItem = "🔄 重新选择所有文件";
constexpr const char* kGiveUp = "❌ 取消操作";
constexpr const char* kSeparator = "═══════════════════════════════";

constexpr const char* kBack = "↩️ 返回";
constexpr const char* kUp = "⬆️ 上移";
constexpr const char* kToFirst = "🔝 移到最前";
constexpr const char* kDown = "⬇️ 下移";
constexpr const char* kToLast = "🔚 移到最后";

// Longer names are cut by bytes, even inside a character, to keep the
// prompt line short.
constexpr std::size_t kPositionNameMax = 30;

// Returns where the file stands afterwards.
std::size_t applyMove(std::vector<std::string>& files, std::size_t i, const std::string& move) {
    const std::size_t n = files.size();
    if (move == kUp && i > 0) {
        std::swap(files[i - 1], files[i]);
        return i - 1;
    }
    if (move == kDown && i + 1 < n) {
        std::swap(files[i], files[i + 1]);
        return i + 1;
    }
    if (move == kToFirst && i > 0) {
        // Rotating just the range up to i keeps the other files in their order, which a swap with
        // the first would not: A B C D with i = 2 becomes C A B D.
        std::rotate(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(i),
                    files.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return 0;
    }
    if (move == kToLast && i + 1 < n) {
        std::rotate(files.begin() + static_cast<std::ptrdiff_t>(i),
                    files.begin() + static_cast<std::ptrdiff_t>(i) + 1, files.end());
        return n - 1;
    }
    // kBack, and a move the position does not allow, leave the order as it is.
    return i;
}

// A row's tooltip: what the row may cut off.
std::string wholeNameAndFolder(const std::string& path) {
    return platform::lastElement(path) + "\n" + platform::folderPart(path);
}

}  // namespace

Outcome<std::vector<std::string>> GUI::showFileSortDialog(const std::vector<std::string>& files) {
    std::vector<std::string> working = files;
    // The row of the file moved last, kept in view when the list comes back.
    int movedRow = -1;
    for (;;) {
        std::string prompt = "调整合并顺序\n\n当前合并顺序预览：\n\n";
        std::vector<std::string> items = {kConfirm, kChooseAgainItem, kGiveUp, kSeparator};
        for (std::size_t i = 0; i < working.size(); ++i) {
            // Asked afresh for the prompt and the item alike.
            const std::string name = platform::lastElement(working[i]);
            const std::string number = std::to_string(i + 1) + ".";
            prompt += number + name + " (" + getFileSize(working[i]) + ")\n";
            items.push_back(number + name + " (" + getFileSize(working[i]) + ")");
        }
        dialog::Options options;
        options.title = "调整合并顺序";
        options.okLabel = "选择 (Enter)";
        options.cancelLabel = "返回 (Esc)";
        // Empty tips for the four fixed rows, so that tips and items share their indexes and file
        // i is at 4 + i in both.
        options.itemTips.resize(4);
        for (const std::string& file : working) {
            options.itemTips.push_back(wholeNameAndFolder(file));
        }
        options.itemInView = movedRow;
        Outcome<std::string> choice = dialogs_.list(prompt, items, options);
        if (!choice.ok()) {
            return {{}, choice.failure};
        }
        if (choice.value == kConfirm) {
            return {std::move(working), std::nullopt};
        }
        if (choice.value == kChooseAgainItem) {
            return {{}, Failure("重新选择", FailureKind::ChooseAgain)};
        }
        if (choice.value == kGiveUp) {
            return {{}, Failure("取消操作", FailureKind::CancelOperation)};
        }
        for (std::size_t i = 0; i < working.size(); ++i) {
            // The number in front makes each item unique even when names and sizes match, so the
            // text leads back to one index. The separator matches nothing here, and the list is
            // simply shown again.
            if (choice.value == items[4 + i]) {
                Outcome<std::string> move = showFilePositionDialog(working, i);
                if (move.ok()) {
                    // Rows count the fixed items too: the third file (i = 2) moved up lands at 1,
                    // so row 5 is kept in view.
                    movedRow = static_cast<int>(4 + applyMove(working, i, move.value));
                }
                break;
            }
        }
    }
}

Outcome<std::string> GUI::showFilePositionDialog(const std::vector<std::string>& files, std::size_t index) {
    const std::size_t n = files.size();
    std::string name = platform::lastElement(files[index]);
    if (name.size() > kPositionNameMax) {
        name = name.substr(0, kPositionNameMax - 3) + "...";
    }
    std::vector<std::string> moves = {kBack};
    if (index > 0) {
        moves.push_back(kUp);
        moves.push_back(kToFirst);
    }
    if (index + 1 < n) {
        moves.push_back(kDown);
        moves.push_back(kToLast);
    }
    // A single file has nowhere to go, so no dialog opens; the caller's applyMove takes kBack as
    // no change.
    if (moves.size() == 1) {
        return {kBack, std::nullopt};
    }
    const std::string prompt = "📄 当前文件(" + std::to_string(index + 1) + "/" + std::to_string(n) + ")：" +
                               name + "\n\n请选择调整操作：";
    dialog::Options options;
    options.title = "调整文件位置";
    options.okLabel = "执行 (Enter)";
    options.cancelLabel = "取消 (Esc)";
    options.promptTip = wholeNameAndFolder(files[index]);
    Outcome<std::string> choice = dialogs_.list(prompt, moves, options);
    if (!choice.ok()) {
        return {kBack, choice.failure};
    }
    return choice;
}

}  // namespace folimo::gui
