#include <chrono>
#include <cstdio>

#include "core/merger.h"
#include "core/pdf_extension.h"
#include "gui/gui_main.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace folimo::gui {

namespace {

// Longer names are cut by bytes, even inside a character.
constexpr std::size_t kProgressNameMax = 20;
// Spent once per file before the merge starts, so 10 files add 2 seconds to the run.
constexpr std::chrono::milliseconds kPausePerFile{200};
constexpr std::chrono::milliseconds kPauseAfterSuccess{1000};

std::vector<dialog::FileFilter> pdfFilter() {
    return {{"📄 PDF文件 (*.pdf)", {"*.pdf"}}};
}

// Tells the order editor's "choose all files again" from its other failures, which end the run.
bool wantsFreshRun(const Status& failure) {
    return failedWith(failure, FailureKind::ChooseAgain);
}

// An empty Status means the user agreed to the order; a refusal and a dialog that failed both
// count as "not confirmed" for the caller.
Status confirmOrder(GUI& gui, dialog::Dialogs& dialogs, const std::vector<std::string>& files) {
    std::string text = "📋 最终合并顺序：\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        text += std::to_string(i + 1) + ". " + platform::lastElement(files[i]) + " (" +
                gui.getFileSize(files[i]) + ")\n";
    }
    text += "\n📊 总计: " + std::to_string(files.size()) + " 个文件";
    text += "\n\n✅ 确认按此顺序合并吗？";
    dialog::Options options;
    options.title = "确认合并顺序";
    options.okLabel = "✅ 开始合并 (Enter)";
    options.cancelLabel = "🔄 重新排序 (Esc)";
    return dialogs.question(text, options);
}

// Zero padding keeps each field at a fixed width, so a time of 9:05:02 ends the name with
// "_090502.pdf" and the names sort by time.
std::string proposedName(const platform::LocalTime& t) {
    // Six ints of at most 11 characters, 12 fixed characters and the terminator need 79 bytes, so
    // no value can cut the name short.
    char name[96];
    std::snprintf(name, sizeof name, "merged_%04d%02d%02d_%02d%02d%02d.pdf", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return name;
}

// A name the merge would accept is kept as typed ("report.PDF" stays).
std::string withPdfExtension(std::string path) {
    if (!core::hasPdfExtension(path)) {
        // Added to the end, never put in place of another ending: a name refused as "report.txt"
        // becomes "report.txt.pdf".
        path += ".pdf";
    }
    return path;
}

std::string shortenedForProgress(const std::string& name) {
    if (name.size() <= kProgressNameMax) {
        return name;
    }
    // The dots count towards the limit: a 25-byte name keeps its first 17 bytes and gets 3 dots,
    // 20 in all.
    return name.substr(0, kProgressNameMax - 3) + "...";
}

// Steps from the progress dialog to the result; the progress dialog is
// closed on every way out, after the error dialog of a failed merge.
void mergeWithProgress(GUI& gui, dialog::Dialogs& dialogs, platform::Clock& clock,
                       const std::vector<std::string>& files, const std::string& output) {
    dialog::Options progressOptions;
    progressOptions.title = "🔄 正在合并PDF文件";
    // The bar counts files: it stands at n - 1 while the merge runs and reaches n only after it
    // succeeded.
    progressOptions.maxValue = static_cast<std::int64_t>(files.size());
    progressOptions.noCancel = true;
    Outcome<std::unique_ptr<dialog::Progress>> opened = dialogs.progress(progressOptions);
    // An outcome without a failure may still hold no dialog, so both are tested before the pointer
    // is used. Without a progress dialog the merge is not started.
    if (!opened.ok() || opened.value == nullptr) {
        dialog::Options errorOptions;
        errorOptions.title = "系统错误";
        (void)dialogs.error("❌ 无法启动进度显示", errorOptions);
        return;
    }
    // `opened` keeps ownership, so this reference is valid until the function returns.
    dialog::Progress& progress = *opened.value;

    const std::size_t n = files.size();
    // Only announces the names; no file is opened here. All of them are merged by the single call
    // after the loop.
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = shortenedForProgress(platform::lastElement(files[i]));
        (void)progress.setText("正在处理: " + name + " (" + std::to_string(i + 1) + "/" + std::to_string(n) +
                               ")");
        (void)progress.setValue(static_cast<std::int64_t>(i));
        clock.pause(kPausePerFile);
    }
    (void)progress.setText("正在合并文件...");
    // An empty Status means success; otherwise it holds the text shown to the user.
    Status mergeFailure = core::MergePDFs(files, output);
    if (mergeFailure) {
        dialog::Options errorOptions;
        errorOptions.title = "合并错误";
        (void)dialogs.error(
            "❌ 合并失败！\n\n错误信息：\n" + mergeFailure->text() + "\n\n请检查文件是否损坏或受保护。",
            errorOptions);
        (void)progress.close();
        return;
    }
    (void)progress.setValue(static_cast<std::int64_t>(n));
    (void)progress.setText("🎉 合并完成！");
    clock.pause(kPauseAfterSuccess);
    (void)progress.close();

    const std::string folder = platform::folderPart(output);
    dialog::Options resultOptions;
    resultOptions.title = "合并成功";
    resultOptions.okLabel = "📁 打开文件夹 (Enter)";
    resultOptions.cancelLabel = "✅ 完成 (Esc)";
    const std::string text = "✅ 合并完成！\n\n📄 文件名: " + platform::lastElement(output) +
                             "\n📊 文件大小: " + gui.getFileSize(output) + "\n📁 保存位置: " + folder +
                             "\n\n是否打开文件所在文件夹？";
    // Only the OK button opens the folder. A failing question dialog is treated like "done", since
    // the merged file exists by then.
    const bool openFolderChosen = !failed(dialogs.question(text, resultOptions));
    if (openFolderChosen) {
        gui.openFolder(folder);
    }
}

}  // namespace

void GUI::mergeFiles() {
    // One pass per run; choosing again in the order editor starts a fresh one.
    for (;;) {
        dialog::Options openOptions;
        openOptions.title = "选择PDF文件（可多选）";
        openOptions.filters = pdfFilter();
        Outcome<std::vector<std::string>> chosen = dialogs_.openFiles(openOptions);
        if (!chosen.ok()) {
            return;
        }
        // Checked before the order editor opens; the editor only reorders, so later steps can rely
        // on at least two files.
        if (chosen.value.size() < 2) {
            dialog::Options errorOptions;
            errorOptions.title = "文件选择错误";
            (void)dialogs_.error(
                "❌ 文件数量不足！\n\n请选择至少2个PDF文件进行合并。\n\n💡 选择技巧：\n• 按住 Ctrl "
                "键可选择多个文件\n• 按住 Shift 键可选择连续文件\n• 支持拖拽文件到选择窗口",
                errorOptions);
            return;
        }

        Outcome<std::vector<std::string>> settled = showFileSortDialog(chosen.value);
        if (!settled.ok()) {
            // The list chosen so far is dropped and the open dialog comes up again.
            if (wantsFreshRun(settled.failure)) {
                continue;
            }
            return;
        }
        std::vector<std::string> files = std::move(settled.value);
        if (failed(confirmOrder(*this, dialogs_, files))) {
            // Refused once: one more chance to re-sort.
            Outcome<std::vector<std::string>> resorted = showFileSortDialog(files);
            if (!resorted.ok()) {
                if (wantsFreshRun(resorted.failure)) {
                    continue;
                }
                return;
            }
            files = std::move(resorted.value);
            // A second refusal ends the run; only the editor's own "choose again" item leads back
            // to the start.
            if (failed(confirmOrder(*this, dialogs_, files))) {
                return;
            }
        }

        dialog::Options saveOptions;
        saveOptions.title = "保存合并后的PDF文件";
        saveOptions.filters = pdfFilter();
        // Proposes the folder of the file that comes first after sorting, so a changed order can
        // change the folder. front() is valid because the list is never empty here.
        saveOptions.initialFileName =
            platform::joinPath(platform::folderPart(files.front()), proposedName(clock_.now()));
        saveOptions.confirmOverwrite = true;
        Outcome<std::string> saved = dialogs_.saveFile(saveOptions);
        if (!saved.ok()) {
            return;
        }
        // The extension is settled before the existence check, so that typing "out" asks about
        // "out.pdf", the file the merge is told to write.
        const std::string output = withPdfExtension(saved.value);

        // Asked even when the save dialog has asked already.
        if (platform::fileStatus(output).ok()) {
            dialog::Options overwriteOptions;
            overwriteOptions.title = "确认覆盖";
            overwriteOptions.okLabel = "✅ 覆盖 (Enter)";
            overwriteOptions.cancelLabel = "❌ 取消 (Esc)";
            const Status overwriteRefused = dialogs_.question(
                "⚠️ 文件已存在：\n\n📄 " + platform::lastElement(output) + "\n\n是否覆盖？",
                overwriteOptions);
            // Refusing ends the whole run; the save dialog is not shown again.
            if (overwriteRefused) {
                return;
            }
        }

        mergeWithProgress(*this, dialogs_, clock_, files, output);
        return;
    }
}

void GUI::openFolder(const std::string& folder) {
    // Nothing to tell the user if the file manager can't be started.
    (void)platform::startFileManager(folder);
}

}  // namespace folimo::gui
