// The merge wizard and the start of the file manager, through scripted
// dialogs and real merges into temporary folders.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "dialog/scripted/scripted_dialogs.h"
#include "gui/gui_main.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/support/fake_clock.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/test_support.h"

namespace folimo::gui {
namespace {

using dialog::Answer;
using dialog::Dismissal;
using dialog::Kind;
using Files = std::vector<std::string>;
using namespace std::chrono_literals;

// These three entries and kToFirst are picked by their text through Answer::choose, so they must
// match the order editor's list character for character, emoji included.
const std::string kConfirmList = "✅ 确认当前顺序并开始合并";
const std::string kChooseAgain = "🔄 重新选择所有文件";
const std::string kGiveUp = "❌ 取消操作";
const std::string kToFirst = "🔝 移到最前";
// The fake clock's local time: 09:30:05 on 7 January 2025.
const std::string kProposedName = "merged_20250107_093005.pdf";
// The whole text of the error for too small a choice. The failure table expects it both for one
// file and for an empty choice.
const std::string kTooFew =
    "❌ 文件数量不足！\n\n请选择至少2个PDF文件进行合并。\n\n💡 选择技巧：\n• 按住 Ctrl 键可选择多个文件\n• "
    "按住 "
    "Shift 键可选择连续文件\n• 支持拖拽文件到选择窗口";
// The head and tail enclose the merge's own error text, so a test builds the full message as head
// + cause + tail.
const std::string kMergeFailedHead = "❌ 合并失败！\n\n错误信息：\n";
const std::string kMergeFailedTail = "\n\n请检查文件是否损坏或受保护。";

// Page widths of a PDF in page order, as qpdf reads them.
std::vector<int> pageWidths(const std::string& pdf) {
    // The tests give their source pages different widths, so the widths read back tell which page
    // came from which file and in what order.
    std::vector<int> widths;
    try {
        QPDF document;
        document.processFile(pdf.c_str());
        for (auto& page : QPDFPageDocumentHelper(document).getAllPages()) {
            const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
            widths.push_back(static_cast<int>(box.urx - box.llx));
        }
    } catch (const std::exception& e) {
        // A file that qpdf can't read is a non-fatal failure here. The widths gathered so far are
        // still returned, so the caller's comparison goes on and reports as well.
        ADD_FAILURE() << pdf << ": " << e.what();
    }
    return widths;
}

std::int64_t sizeOf(const std::string& path) {
    return platform::fileStatus(path).info.size;
}

// How the latest progress dialog stood when a question or error dialog
// was shown: the order between dialogs and the progress dialog's close.
struct ProgressSnapshot {
    bool closed = false;
    std::string lastText;
    // Real values start at 0, so -1 means that the dialog had been given no value yet.
    std::int64_t lastValue = -1;
};

// Adds to the scripted dialogs a note of how the progress dialog stood at the moment a question or
// error came up. Both overrides take the snapshot first, forward the call, and file the snapshot
// afterwards. Only the forwarded call adds the dialog to shown(), and keep() takes its index from
// there.
class RecordingDialogs : public dialog::ScriptedDialogs {
  public:
    using ScriptedDialogs::ScriptedDialogs;

    Status question(const std::string& text, const dialog::Options& options) override {
        // Taken before the call, because the state wanted is the one when the question appears,
        // not the one after it was answered.
        auto before = snapshot();
        Status result = ScriptedDialogs::question(text, options);
        keep(before);
        return result;
    }
    Status error(const std::string& text, const dialog::Options& options) override {
        auto before = snapshot();
        Status result = ScriptedDialogs::error(text, options);
        keep(before);
        return result;
    }

    // One entry per dialog shown; set for question and error dialogs shown
    // after a progress dialog was opened.
    std::vector<std::optional<ProgressSnapshot>> progressAtShown;

  private:
    // Empty as long as no progress dialog was opened. The values are copied out because the record
    // keeps growing: a close that follows the error dialog must not show up in the snapshot taken
    // before it.
    std::optional<ProgressSnapshot> snapshot() const {
        if (progressDialogs().empty()) {
            return std::nullopt;
        }
        // The last record is the latest dialog, the one whose state matters to the question or
        // error about to appear.
        const dialog::ProgressRecord& record = *progressDialogs().back();
        ProgressSnapshot s;
        s.closed = record.closed();
        if (!record.texts().empty()) {
            s.lastText = record.texts().back();
        }
        if (!record.values().empty()) {
            s.lastValue = record.values().back();
        }
        return s;
    }
    // Must run after the dialog was added to shown(), so that its entry is the last one. The
    // resize fills the dialogs of other kinds in between with empty entries. In the main path the
    // result question is the eighth dialog: the size goes from 5 to 8, entries 5 and 6 stay empty
    // and entry 7 gets the snapshot.
    void keep(const std::optional<ProgressSnapshot>& s) {
        progressAtShown.resize(shown().size());
        progressAtShown.back() = s;
    }
};

#ifdef _WIN32
// The file manager's stand-in built next to this program (stand_in/explorer.cpp).
std::filesystem::path standInProgram() {
    wchar_t self[4096];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, 4096);
    // GetModuleFileNameW returns 0 on failure and the buffer's size when the path was cut, so a
    // usable length lies strictly between 0 and 4096.
    EXPECT_TRUE(length > 0 && length < 4096);
    return std::filesystem::path(std::wstring(self, length)).parent_path() / "file_manager_stand_in.exe";
}
#endif

// A file manager that records the arguments it gets, once the test releases
// it; it gives up after 20 seconds, and says so. On Windows it is a copy of
// the stand-in (stand_in/explorer.cpp) as explorer.exe in a folder that the
// program is made to take for the Windows folder; elsewhere an `xdg-open`
// script put first on PATH.
class StandInFileManager {
  public:
#ifdef _WIN32
    // folder_ is built from dir_, so dir_ has to stay declared before it: members are initialised
    // in the order of their declaration.
    StandInFileManager() : folder_("FOLIMO_STAND_IN_FOLDER", dir_.path()) {
        std::filesystem::create_directory(windowsFolder());
        std::filesystem::copy_file(standInProgram(), windowsFolder() + "/explorer.exe");
        // Set last, when the copy of explorer.exe is already in place. The setting belongs to the
        // whole program, not to this object.
        platform::setWindowsFolderForTesting(windowsFolder());
    }
    ~StandInFileManager() {
        // The body of a destructor runs before the members are destroyed, so the program-wide
        // setting is replaced while the folder it names still exists. Later tests then don't look
        // into this object's folder.
        platform::setWindowsFolderForTesting("");
    }
    std::string windowsFolder() const {
        return dir_.file("windows");
    }
#else
    StandInFileManager() {
        std::filesystem::create_directory(bin());
        // The script polls for the release file up to 200 times, 0.1 seconds apart, which makes
        // the 20 seconds. It writes the state on the first line and then each argument followed by
        // a zero byte, since an argument may itself contain a line break. It fills a `.part` file
        // and renames it, so takeRecord() never finds a half-written record.
        const std::string script =
            "#!/bin/sh\n"
            "i=0\n"
            "while [ ! -e '" +
            dir_.file("release") +
            "' ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
            "if [ -e '" +
            dir_.file("release") +
            "' ]; then state=released; else state=timeout; fi\n"
            "{ printf '%s\\n' \"$state\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" +
            record() + ".part' && mv '" + record() + ".part' '" + record() + "'\n";
        test::writeFile(bin() + "/xdg-open", script);
        // Without the execute bit a search of PATH would pass the script over.
        chmod((bin() + "/xdg-open").c_str(), 0755);
        path_.emplace("PATH",
                      bin() + test::kPathListSeparator + test::environmentVariable("PATH").value_or(""));
    }
#endif

    // The script tests only that this file exists, so its content doesn't matter. The file stays
    // in place, so one release also holds for later starts, and a release before the start means
    // no waiting at all.
    void release() {
        test::writeFile(dir_.file("release"), "");
    }

    struct Record {
        // On the script's side either "released" or "timeout"; the second means that it gave up
        // waiting.
        std::string state;
#ifdef _WIN32
        std::string program;      // the stand-in's own path
        std::string commandLine;  // as it came
#endif
        Files args;
    };
    // Waits for the stand-in's record (bounded), takes it and returns it.
    std::optional<Record> takeRecord() {
        for (int i = 0; i < 600 && !test::fileExists(record()); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        if (!test::fileExists(record())) {
            return std::nullopt;
        }
        const std::string bytes = test::readFile(record());
        // Taken away so that the next call waits for the record of the next start instead of
        // reading this one again.
        std::filesystem::remove(record());
        Record r;
        // The first line break ends the state; later ones belong to the arguments.
        const std::size_t newline = bytes.find('\n');
        r.state = bytes.substr(0, newline);
        std::size_t start = newline + 1;
        // The zero byte ends an argument rather than separating two, so an empty argument is kept:
        // one zero byte after the state line gives one empty string, nothing after it gives none.
        // For "released\n/tmp\0" the state ends at 8, the argument starts at 9, its zero byte is
        // at 13, and "/tmp" is taken.
        for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
            r.args.push_back(bytes.substr(start, end - start));
        }
#ifdef _WIN32
        if (r.args.size() < 2) {
            return std::nullopt;
        }
        r.program = r.args[0];
        r.commandLine = r.args[1];
        r.args.erase(r.args.begin(), r.args.begin() + 2);
#endif
        return r;
    }

  private:
    std::string bin() const {
        return dir_.file("bin");
    }
    std::string record() const {
        return dir_.file("record");
    }
    test::TempDir dir_;
#ifdef _WIN32
    test::ScopedEnvironment folder_;
#else
    std::optional<test::ScopedEnvironment> path_;
#endif
};

// No child of this process is left, running or as a zombie. Windows keeps
// no zombies and no parent-child bond to wait on.
void expectNoChildLeft() {
#ifndef _WIN32
    // Cleared first, so that an ECHILD left by an earlier call can't pass for this one's result.
    errno = 0;
    // With WNOHANG, waitpid returns 0 for a child still running and the child's id for one that
    // has ended, so only -1 with ECHILD means that there is none. As nothing is waited for, a file
    // manager still running as a direct child fails this check.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
#endif
}

// Kind names, so that a mismatch reads well.
Files kindsOf(const std::vector<dialog::Shown>& shown) {
    Files kinds;
    for (const auto& s : shown) {
        kinds.push_back(dialog::kindName(s.kind));
    }
    return kinds;
}
Files kindsOf(const std::vector<Kind>& expected) {
    Files kinds;
    for (Kind k : expected) {
        kinds.push_back(dialog::kindName(k));
    }
    return kinds;
}

// Confirmations as the user reads them; every one-page file here is 336 bytes.
const std::string kConfirmAB =
    "📋 最终合并顺序：\n\n1. a.pdf (336 B)\n2. b.pdf (336 B)\n\n📊 总计: 2 个文件\n\n✅ 确认按此顺序合并吗？";
// The letters at the end of the name give the order of the files in the text: here b, a, c.
const std::string kConfirmBAC =
    "📋 最终合并顺序：\n\n1. b.pdf (336 B)\n2. a.pdf (336 B)\n3. c.pdf (336 B)\n\n📊 总计: 3 个文件\n\n✅ "
    "确认按此顺序合并吗？";
const std::string kConfirmCAB =
    "📋 最终合并顺序：\n\n1. c.pdf (336 B)\n2. a.pdf (336 B)\n3. b.pdf (336 B)\n\n📊 总计: 3 个文件\n\n✅ "
    "确认按此顺序合并吗？";
const std::string kConfirmBCA =
    "📋 最终合并顺序：\n\n1. b.pdf (336 B)\n2. c.pdf (336 B)\n3. a.pdf (336 B)\n\n📊 总计: 3 个文件\n\n✅ "
    "确认按此顺序合并吗？";

// Fields not set here keep their defaults. The tests compare whole Options objects, so a dialog
// that sets a further option no longer matches.
dialog::Options questionOptions(const char* title, const char* ok, const char* cancel) {
    dialog::Options o;
    o.title = title;
    o.okLabel = ok;
    o.cancelLabel = cancel;
    return o;
}
dialog::Options titleOnly(const char* title) {
    dialog::Options o;
    o.title = title;
    return o;
}
const dialog::Options kConfirmOptions =
    questionOptions("确认合并顺序", "✅ 开始合并 (Enter)", "🔄 重新排序 (Esc)");
const dialog::Options kOverwriteOptions = questionOptions("确认覆盖", "✅ 覆盖 (Enter)", "❌ 取消 (Esc)");
// Accepting this question opens the folder, dismissing it just ends the run. Tests without a
// StandInFileManager must dismiss it, or a real file manager would be started.
const dialog::Options kResultOptions = questionOptions("合并成功", "📁 打开文件夹 (Enter)", "✅ 完成 (Esc)");

// Common ground of the wizard tests: a test makes its PDFs in `dir`, hands run() the answers in
// the order in which the dialogs come, and checks the Run it gets back. GoogleTest builds a new
// fixture for each test, but the rows of a table share one `dir`, so they have to clear away or
// separate their own output.
class Wizard : public ::testing::Test {
  protected:
    // Everything a test looks at after the dialogs and the clock are gone: both are local to
    // run(), so their records are copied here. The progress records are shared pointers and stay
    // alive through this copy.
    struct Run {
        std::vector<dialog::Shown> shown;
        std::vector<std::string> problems;
        std::vector<std::shared_ptr<dialog::ProgressRecord>> progress;
        std::vector<std::optional<ProgressSnapshot>> progressAtShown;
        std::vector<std::chrono::milliseconds> pauses;
    };
    // Runs the wizard alone, or the main menu when `throughMenu`.
    Run run(std::vector<Answer> answers, bool throughMenu = false) {
        RecordingDialogs dialogs(std::move(answers));
        test::FakeClock clock;
        GUI gui(dialogs, clock);
        if (throughMenu) {
            // The menu has to end without an error, so a script for it must also contain the
            // answer that leaves the menu.
            EXPECT_EQ(gui.StartGUI(), std::nullopt);
        } else {
            gui.mergeFiles();
        }
        Run r;
        r.shown = dialogs.shown();
        r.problems = dialogs.problems();
        r.progress = dialogs.progressDialogs();
        r.progressAtShown = dialogs.progressAtShown;
        // Recording stops at the last question or error. Padding to the number of dialogs shown
        // gives each index of `shown` a partner here, also when the run ended with a file dialog
        // or a list.
        r.progressAtShown.resize(r.shown.size());
        r.pauses = clock.pauses;
        return r;
    }
    // A one-page PDF at `relative`, folders made as needed.
    std::string pdf(const std::string& relative, int width = 100) {
        const std::string path = dir.file(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The width ends up as the page's mark: after a merge, pageWidths() shows where this
        // file's page went.
        test::writeFile(path, test::onePagePdf({.width = width}));
        return path;
    }

    test::TempDir dir;
};

void expectNoProblems(const std::vector<std::string>& problems) {
    // The message is built in either case, and front() on an empty vector is undefined, hence the
    // condition.
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
}

TEST_F(Wizard, MainPathEndToEnd) {
    StandInFileManager fileManager;
    // Released before the wizard starts it, as waiting is not what this test is about.
    fileManager.release();
    const std::string a = pdf("one/a.pdf", 100);
    const std::string b = pdf("two/b.pdf", 200);
    const std::string c = pdf("one/c.pdf", 300);
    const std::string output = dir.file("two/result.pdf");
    // The answers are used up one per dialog. Moving a file takes two lists, one to pick the file
    // and one to pick the action, and a third list confirms. With three files the rows of a, b and
    // c have the indexes 4, 5 and 6, so 5 is b.pdf. The save path lacks its extension on purpose:
    // the file expected is result.pdf.
    Run r = run({
        Answer::files({a, b, c}),
        Answer::chooseIndex(5),    // b.pdf ...
        Answer::choose(kToFirst),  // ... to the front
        Answer::choose(kConfirmList),
        Answer::accept(Kind::Question),
        Answer::savePath(dir.file("two/result")),
        Answer::openProgress(),
        Answer::accept(Kind::Question),
    });
    expectNoProblems(r.problems);
    // An ASSERT, because the checks below index `shown` up to 7 and would read past its end after
    // a shorter run.
    ASSERT_EQ(kindsOf(r.shown), kindsOf({Kind::OpenFiles, Kind::List, Kind::List, Kind::List, Kind::Question,
                                         Kind::SaveFile, Kind::Progress, Kind::Question}));

    dialog::Options open = titleOnly("选择PDF文件（可多选）");
    open.filters = {{"📄 PDF文件 (*.pdf)", {"*.pdf"}}};
    EXPECT_EQ(r.shown[0].options, open);

    EXPECT_EQ(r.shown[4].text, kConfirmBAC);
    EXPECT_EQ(r.shown[4].options, kConfirmOptions);

    dialog::Options save = titleOnly("保存合并后的PDF文件");
    save.filters = open.filters;
    save.initialFileName = platform::joinPath(
        dir.file("two"), kProposedName);  // the folder of the first file in the settled order
    save.confirmOverwrite = true;
    EXPECT_EQ(r.shown[5].options, save);

    dialog::Options progress = titleOnly("🔄 正在合并PDF文件");
    // One step for each file.
    progress.maxValue = 3;
    progress.noCancel = true;
    EXPECT_EQ(r.shown[6].options, progress);
    ASSERT_EQ(r.progress.size(), 1u);
    const dialog::ProgressRecord& record = *r.progress[0];
    EXPECT_EQ(record.texts(), (Files{"正在处理: b.pdf (1/3)", "正在处理: a.pdf (2/3)",
                                     "正在处理: c.pdf (3/3)", "正在合并文件...", "🎉 合并完成！"}));
    // The value set with a file's text is the number of files before it: 0 with b, 1 with a, 2
    // with c. The full 3 follows only after the text about merging.
    EXPECT_EQ(record.values(), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(record.events.back().op, dialog::ProgressEvent::Op::Close);
    // The pauses asked of the clock: 200 ms for each of the three files and one second after the
    // success text.
    EXPECT_EQ(r.pauses, (std::vector<std::chrono::milliseconds>{200ms, 200ms, 200ms, 1000ms}));

    ASSERT_TRUE(test::fileExists(output));
    // The settled order b, a, c in widths.
    EXPECT_EQ(pageWidths(output), (std::vector<int>{200, 100, 300}));
    // The size is computed from the file just written, so the test doesn't depend on how many
    // bytes qpdf produces.
    EXPECT_EQ(r.shown[7].text,
              "✅ 合并完成！\n\n📄 文件名: result.pdf\n📊 文件大小: " + formatSize(sizeOf(output)) +
                  "\n📁 保存位置: " + dir.file("two") + "\n\n是否打开文件所在文件夹？");
    EXPECT_EQ(r.shown[7].options, kResultOptions);
    ASSERT_TRUE(r.progressAtShown[7].has_value());
    EXPECT_TRUE(r.progressAtShown[7]->closed) << "the progress dialog closes before the result is shown";

    auto opened = fileManager.takeRecord();
    ASSERT_TRUE(opened.has_value()) << "the file manager was not started";
    // Exactly one argument, the folder of the output and not the file.
    EXPECT_EQ(opened->args, (Files{dir.file("two")}));
    expectNoChildLeft();
}

// One row for each way the wizard can end, each with its answers, the kinds of dialogs expected
// and details of the last dialog. Comparing the complete list of kinds also proves what does not
// appear: after a cancelled file choice there is no error message. The rows about the confirmation
// show that the first refusal leads back to the list, while the second ends the run.
TEST_F(Wizard, EveryWayOutOfTheFailureTable) {
    const std::string a = pdf("a.pdf");
    const std::string b = pdf("b.pdf");
    // Never created, so choosing it makes the merge itself fail after the progress dialog has
    // opened.
    const std::string missing = dir.file("missing.pdf");
    const std::string existing = pdf("existing.pdf");
    // Kept to prove after each row that the existing file still has the same bytes, above all
    // after its overwriting was refused.
    const std::string existingBytes = test::readFile(existing);
    const std::string out = dir.file("out.pdf");
    const Answer choose2 = Answer::files({a, b});
    const Answer confirmList = Answer::choose(kConfirmList);
    const Answer accept = Answer::accept(Kind::Question);
    using K = Kind;
    const std::string openTitle = "选择PDF文件（可多选）";
    const std::string sortTitle = "调整合并顺序";
    const struct {
        const char* name;
        std::vector<Answer> answers;
        std::vector<Kind> kinds;
        std::string lastTitle;
        std::string lastText;         // checked when not empty
        dialog::Options lastOptions;  // checked when not the defaults
        // True only for the last row, where the merge succeeds and just the offer to open the
        // folder is refused.
        bool outputWritten = false;
    } cases[] = {
        {"file choice cancelled", {Answer::dismiss(K::OpenFiles)}, {K::OpenFiles}, openTitle, {}, {}},
        {"file choice fails", {Answer::fail(K::OpenFiles)}, {K::OpenFiles}, openTitle, {}, {}},
        {"one file",
         {Answer::files({a}), Answer::accept(K::Error)},
         {K::OpenFiles, K::Error},
         "文件选择错误",
         kTooFew,
         titleOnly("文件选择错误")},
        {"no file",
         {Answer::files({}), Answer::accept(K::Error)},
         {K::OpenFiles, K::Error},
         "文件选择错误",
         kTooFew,
         titleOnly("文件选择错误")},
        {"order editor: give up",
         {choose2, Answer::choose(kGiveUp)},
         {K::OpenFiles, K::List},
         sortTitle,
         {},
         {}},
        {"order editor: Esc",
         {choose2, Answer::dismiss(K::List)},
         {K::OpenFiles, K::List},
         sortTitle,
         {},
         {}},
        {"order editor fails", {choose2, Answer::fail(K::List)}, {K::OpenFiles, K::List}, sortTitle, {}, {}},
        {"re-sort: give up",
         {choose2, confirmList, Answer::dismiss(K::Question), Answer::choose(kGiveUp)},
         {K::OpenFiles, K::List, K::Question, K::List},
         sortTitle,
         {},
         {}},
        {"re-sort: close box",
         {choose2, confirmList, Answer::dismiss(K::Question), Answer::dismiss(K::List, Dismissal::CloseBox)},
         {K::OpenFiles, K::List, K::Question, K::List},
         sortTitle,
         {},
         {}},
        {"second confirmation refused",
         {choose2, confirmList, Answer::dismiss(K::Question, Dismissal::CancelButton), confirmList,
          Answer::dismiss(K::Question, Dismissal::CloseBox)},
         {K::OpenFiles, K::List, K::Question, K::List, K::Question},
         "确认合并顺序",
         kConfirmAB,
         kConfirmOptions},
        {"confirmation dialogs fail",
         {choose2, confirmList, Answer::fail(K::Question), confirmList, Answer::fail(K::Question)},
         {K::OpenFiles, K::List, K::Question, K::List, K::Question},
         "确认合并顺序",
         kConfirmAB,
         kConfirmOptions},
        {"save cancelled",
         {choose2, confirmList, accept, Answer::dismiss(K::SaveFile)},
         {K::OpenFiles, K::List, K::Question, K::SaveFile},
         "保存合并后的PDF文件",
         {},
         {}},
        {"save fails",
         {choose2, confirmList, accept, Answer::fail(K::SaveFile)},
         {K::OpenFiles, K::List, K::Question, K::SaveFile},
         "保存合并后的PDF文件",
         {},
         {}},
        {"overwrite refused",
         {choose2, confirmList, accept, Answer::savePath(existing), Answer::dismiss(K::Question)},
         {K::OpenFiles, K::List, K::Question, K::SaveFile, K::Question},
         "确认覆盖",
         "⚠️ 文件已存在：\n\n📄 existing.pdf\n\n是否覆盖？",
         kOverwriteOptions},
        {"progress dialog can't open",
         {choose2, confirmList, accept, Answer::savePath(out), Answer::fail(K::Progress),
          Answer::accept(K::Error)},
         {K::OpenFiles, K::List, K::Question, K::SaveFile, K::Progress, K::Error},
         "系统错误",
         "❌ 无法启动进度显示",
         titleOnly("系统错误")},
        {"merge fails",
         {Answer::files({a, missing}), confirmList, accept, Answer::savePath(out), Answer::openProgress(),
          Answer::dismiss(K::Error, Dismissal::CloseBox)},
         {K::OpenFiles, K::List, K::Question, K::SaveFile, K::Progress, K::Error},
         "合并错误",
         kMergeFailedHead + "文件验证失败 " + missing + ": 文件不存在: " + missing + kMergeFailedTail,
         titleOnly("合并错误")},
        {"result refused",
         {choose2, confirmList, accept, Answer::savePath(out), Answer::openProgress(),
          Answer::dismiss(K::Question)},
         {K::OpenFiles, K::List, K::Question, K::SaveFile, K::Progress, K::Question},
         "合并成功",
         {},
         kResultOptions,
         true},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        // Rows share this path. A file left by an earlier row would bring up the overwrite
        // question, which the scripts for this path don't answer, and would spoil the check for
        // written output.
        std::filesystem::remove(out);
        Run r = run(t.answers);
        expectNoProblems(r.problems);
        EXPECT_EQ(kindsOf(r.shown), kindsOf(t.kinds));
        // The comparison above has already reported this and doesn't end the test, but back() on
        // an empty vector would be undefined.
        if (r.shown.empty()) {
            continue;
        }
        EXPECT_EQ(r.shown.back().options.title, t.lastTitle);
        if (!t.lastText.empty()) {
            EXPECT_EQ(r.shown.back().text, t.lastText);
        }
        if (t.lastOptions != dialog::Options{}) {
            EXPECT_EQ(r.shown.back().options, t.lastOptions);
        }
        // Whichever way the run ended, a progress dialog that was opened must not be left
        // standing. Rows that never got that far have nothing to check here.
        for (const auto& progress : r.progress) {
            EXPECT_TRUE(progress->closed());
        }
        EXPECT_EQ(test::readFile(existing), existingBytes);
        EXPECT_EQ(test::fileExists(out), t.outputWritten);
    }
}

TEST_F(Wizard, MergeErrorShowsWhileTheProgressDialogStaysOpen) {
    // Names of 20 bytes, 21 bytes, and one cut inside a character.
    const Files files = {pdf("abcdefghijklmnop.pdf"), pdf("abcdefghijklmnopq.pdf"),
                         pdf("合并文件合并文件.pdf"), dir.file("missing.pdf")};
    const std::string out = dir.file("out.pdf");
    Run r = run({Answer::files(files), Answer::choose(kConfirmList), Answer::accept(Kind::Question),
                 Answer::savePath(out), Answer::openProgress(), Answer::accept(Kind::Error)});
    expectNoProblems(r.problems);
    ASSERT_EQ(r.shown.back().kind, Kind::Error);
    const std::string missing = dir.file("missing.pdf");
    EXPECT_EQ(r.shown.back().text,
              kMergeFailedHead + "文件验证失败 " + missing + ": 文件不存在: " + missing + kMergeFailedTail);
    // The snapshot belongs to the error dialog, the last one shown. It must exist before the lines
    // below may look into it.
    ASSERT_TRUE(r.progressAtShown.back().has_value());
    EXPECT_FALSE(r.progressAtShown.back()->closed) << "closed before the error dialog";
    EXPECT_EQ(r.progressAtShown.back()->lastText, "正在合并文件...");
    // With four files the values run from 0 to 3 while the files are gone through. The full value
    // 4 is missing because the merge failed before it was due.
    EXPECT_EQ(r.progressAtShown.back()->lastValue, 3);

    ASSERT_EQ(r.progress.size(), 1u);
    const dialog::ProgressRecord& record = *r.progress[0];
    // Names of up to 20 bytes stay whole; longer ones are cut to 17 bytes plus three dots. The 21
    // bytes of the second name become "abcdefghijklmnopq...". The Chinese name has 8 characters of
    // 3 bytes and the extension, 28 bytes in all; 17 bytes hold five characters and two bytes of
    // the sixth, hence the \xe5\xb9 in front of the dots.
    EXPECT_EQ(
        record.texts(),
        (Files{"正在处理: abcdefghijklmnop.pdf (1/4)", "正在处理: abcdefghijklmnopq... (2/4)",
               "正在处理: 合并文件合\xe5\xb9... (3/4)", "正在处理: missing.pdf (4/4)", "正在合并文件..."}));
    EXPECT_EQ(record.values(), (std::vector<std::int64_t>{0, 1, 2, 3}));
    // Together with the snapshot this fixes the order: still open when the error appears, closed
    // once it has been answered.
    EXPECT_EQ(record.events.back().op, dialog::ProgressEvent::Op::Close);
    // Four pauses of 200 ms, one for each file. The second that follows a success is missing.
    EXPECT_EQ(r.pauses, (std::vector<std::chrono::milliseconds>(4, 200ms)));
}

TEST_F(Wizard, UserEndingTheProgressDialogChangesNothing) {
    const std::string a = pdf("a.pdf", 100);
    const std::string b = pdf("b.pdf", 200);
    const std::string out = dir.file("out.pdf");
    // Two files: set text and set value twice, merging text, value 2, done text.
    // One call per case: an ASSERT ends that case only, and every case reports.
    const auto check = [&](const auto& after, const auto& withOk) {
        SCOPED_TRACE(after);
        // The three cases write to the same path; a leftover would bring an overwrite question
        // that the script has no answer for.
        std::filesystem::remove(out);
        Run r = run({Answer::files({a, b}), Answer::choose(kConfirmList), Answer::accept(Kind::Question),
                     Answer::savePath(out), Answer::progressEndedByUserAfter(after, withOk),
                     Answer::dismiss(Kind::Question)});
        expectNoProblems(r.problems);
        ASSERT_EQ(r.shown.back().kind, Kind::Question);
        EXPECT_EQ(r.shown.back().options, kResultOptions);
        ASSERT_EQ(r.progress.size(), 1u);
        // The same texts and values as in an undisturbed run: the wizard goes on with its updates
        // and the merge after the user has ended the dialog.
        EXPECT_EQ(r.progress[0]->texts(), (Files{"正在处理: a.pdf (1/2)", "正在处理: b.pdf (2/2)",
                                                 "正在合并文件...", "🎉 合并完成！"}));
        EXPECT_EQ(r.progress[0]->values(), (std::vector<std::int64_t>{0, 1, 2}));
        EXPECT_TRUE(r.progress[0]->closed());
        EXPECT_EQ(pageWidths(out), (std::vector<int>{100, 200}));
    };
    // The number counts the seven updates listed above. 0 ends the dialog before the first one, 3
    // between the text and the value of the second file, and 6 after value 2 but before the
    // success text.
    for (auto [after, withOk] : {std::pair{0, false}, std::pair{3, false}, std::pair{6, true}}) {
        check(after, withOk);
    }
}

TEST_F(Wizard, RefusedConfirmationReSortsOnce) {
    const std::string a = pdf("one/a.pdf");
    const std::string b = pdf("two/b.pdf");
    const std::string c = pdf("three/c.pdf");
    // The index counts rows of the list as it stands, not files. Row 6 is the third file, which is
    // c at first. After c, a, b was settled the same row holds b, so the second round gives b, c,
    // a.
    Run r = run({
        Answer::files({a, b, c}),
        Answer::chooseIndex(6),  // c to the front: c, a, b
        Answer::choose(kToFirst),
        Answer::choose(kConfirmList),
        Answer::dismiss(Kind::Question),
        Answer::chooseIndex(6),  // b to the front: b, c, a
        Answer::choose(kToFirst),
        Answer::choose(kConfirmList),
        Answer::accept(Kind::Question),
        Answer::dismiss(Kind::SaveFile),
    });
    expectNoProblems(r.problems);
    // Indexes 1 to 3 are the lists of the first sort, 4 its confirmation, 5 to 7 the lists of the
    // re-sort, 8 the second confirmation and 9 the save dialog.
    ASSERT_EQ(r.shown.size(), 10u);
    EXPECT_EQ(r.shown[4].text, kConfirmCAB);
    EXPECT_EQ(r.shown[5].text, r.shown[3].text) << "the re-sort starts from the settled list";
    EXPECT_EQ(r.shown[8].text, kConfirmBCA);
    EXPECT_EQ(r.shown[8].options, kConfirmOptions);
    // The proposed folder follows the new order: b.pdf is first now, and it lies in "two".
    EXPECT_EQ(r.shown[9].options.initialFileName, platform::joinPath(dir.file("two"), kProposedName));
}

TEST_F(Wizard, ChooseAgainStartsAFreshRunAndEndsAtTheMenu) {
    const std::string a = pdf("a.pdf");
    const std::string b = pdf("b.pdf");
    const Answer menuMerge = Answer::choose("🔄 合并PDF文件");
    const Answer chooseAgain = Answer::choose(kChooseAgain);
    // The second row uses up the first run's re-sort before choosing again, so it shows that the
    // fresh run gets one of its own.
    const struct {
        const char* name;
        std::vector<Answer> firstRun;
        std::vector<Kind> firstKinds;
    } cases[] = {
        {"from the first sort", {Answer::files({a, b}), chooseAgain}, {Kind::OpenFiles, Kind::List}},
        {"from the re-sort",
         {Answer::files({a, b}), Answer::choose(kConfirmList), Answer::dismiss(Kind::Question), chooseAgain},
         {Kind::OpenFiles, Kind::List, Kind::Question, Kind::List}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<Answer> answers = {menuMerge};
        answers.insert(answers.end(), t.firstRun.begin(), t.firstRun.end());
        // The fresh run offers its own re-sort, then the user gives up there.
        for (const Answer& a2 :
             {Answer::files({b, a}), Answer::choose(kConfirmList), Answer::dismiss(Kind::Question),
              Answer::choose(kGiveUp), Answer::dismiss(Kind::List)}) {
            answers.push_back(a2);
        }
        // Through the menu, because the test has to see where the wizard returns to. The last
        // answer dismisses the menu itself, which ends StartGUI().
        Run r = run(answers, true);
        expectNoProblems(r.problems);
        // The menu is a List as well: it makes the first and the last entry, around the two runs
        // of the wizard.
        std::vector<Kind> kinds = {Kind::List};
        kinds.insert(kinds.end(), t.firstKinds.begin(), t.firstKinds.end());
        kinds.insert(kinds.end(), {Kind::OpenFiles, Kind::List, Kind::Question, Kind::List, Kind::List});
        EXPECT_EQ(kindsOf(r.shown), kindsOf(kinds));
        // The kind alone can't tell the menu from the order editor, so the title has to.
        EXPECT_EQ(r.shown.back().options.title, "Folimo");
    }
}

TEST_F(Wizard, CompletesTheExtensionBeforeAskingToOverwrite) {
    const std::string a = pdf("a.pdf");
    const std::string b = pdf("b.pdf");
    // The extension counts in upper, lower or mixed case, and only at the very end of the name:
    // "report.pdf.txt" gets another one, and "report." gets ".pdf" behind its own dot. The dot in
    // "docs.old" belongs to the folder and doesn't count.
    const struct {
        std::string typed;
        std::string completed;
    } cases[] = {
        {"report", "report.pdf"},
        {"report.pdf", "report.pdf"},
        {"report.PDF", "report.PDF"},
        {"report.Pdf", "report.Pdf"},
        {"report.pdf.txt", "report.pdf.txt.pdf"},
        {"report.", "report..pdf"},
        {"docs.old\\report", "docs.old\\report.pdf"},
        {"docs.old/report", "docs.old/report.pdf"},
    };
    int row = 0;
    // One call per case: an ASSERT ends that case only, and every case reports.
    const auto check = [&](const auto& t) {
        SCOPED_TRACE(t.typed);
        // The completed path exists, so the overwrite question names it.
        const std::string folder = "row" + std::to_string(row++) + "/";
        // Each row has a folder of its own with just this one file. "report.pdf" and "report.PDF"
        // would be the same file where case doesn't matter, and a file from another row could
        // bring up the question for the wrong reason. If the wizard completed the name
        // differently, the path would not exist and no overwrite question would come.
        const std::string completed = pdf(folder + t.completed);
        Run r = run({Answer::files({a, b}), Answer::choose(kConfirmList), Answer::accept(Kind::Question),
                     Answer::savePath(dir.file(folder + t.typed)), Answer::dismiss(Kind::Question)});
        expectNoProblems(r.problems);
        ASSERT_EQ(r.shown.back().kind, Kind::Question);
        EXPECT_EQ(r.shown.back().text,
                  "⚠️ 文件已存在：\n\n📄 " + platform::lastElement(completed) + "\n\n是否覆盖？");
    };
    for (const auto& t : cases) {
        check(t);
    }
}

TEST_F(Wizard, AcceptedOverwriteGoesOn) {
    const std::string a = pdf("a.pdf");
    const std::string b = pdf("b.pdf");
    const std::string existing = pdf("existing.pdf");
    // The progress dialog is made to fail after the overwrite is accepted, so the test sees that
    // the wizard went on without needing a merge.
    Run r = run({Answer::files({a, b}), Answer::choose(kConfirmList), Answer::accept(Kind::Question),
                 Answer::savePath(existing), Answer::accept(Kind::Question), Answer::fail(Kind::Progress),
                 Answer::accept(Kind::Error)});
    expectNoProblems(r.problems);
    EXPECT_EQ(kindsOf(r.shown), kindsOf({Kind::OpenFiles, Kind::List, Kind::Question, Kind::SaveFile,
                                         Kind::Question, Kind::Progress, Kind::Error}));
    EXPECT_EQ(r.shown[4].options, kOverwriteOptions);
    EXPECT_TRUE(r.shown[3].options.confirmOverwrite) << "the save dialog asks as well";
}

TEST(OpenFolder, PassesTheFolderUnchangedWithoutWaitingOrZombies) {
    StandInFileManager fileManager;
    dialog::ScriptedDialogs dialogs;
    test::FakeClock clock;
    GUI gui(dialogs, clock);
    // Names that a shell or the building of a command line could split, expand or drop: spaces,
    // quotes, wildcards, substitutions, a line break, a leading dash and the empty name. Each must
    // arrive as it is.
    const Files folders = {
#ifdef _WIN32
        // Backslashes count only before a quote, so a trailing one must not
        // swallow the closing quote.
        "C:\\with space\\",
        "C:\\it's \"quoted\"",
        "\\\\server\\share\\a b\\\\",
        "a\\\\\"b",
        "\"",
        "%PATH% ^& echo",
        "C:\\文件夹 ✓",
        "C:\\tab\there",
        "C:\\dl\\report,setup.exe",
#else
        "/tmp/with space",
        "/tmp/it's \"quoted\"",
        "$(touch pwned) `id`",
        "/tmp/文件夹 ✓",
#endif
        "a;b&c|d",
        "-leading dash",
        "*",
        "line\nbreak",
        "",
    };
    bool first = true;
    // One call per case: an ASSERT ends that case only, and every case reports.
    const auto check = [&](const auto& folder) {
        SCOPED_TRACE(folder);
        // The stand-in waits until it is released, so a call that waits for
        // it returns only after it has given up.
        gui.openFolder(folder);
        if (first) {
            fileManager.release();
            first = false;
        }
        auto record = fileManager.takeRecord();
        ASSERT_TRUE(record.has_value()) << "the file manager was not started";
        EXPECT_EQ(record->state, "released");
        // One argument and no more, so a name that was split at a space or dropped for being empty
        // fails here.
        EXPECT_EQ(record->args, Files{folder});
    };
    for (const auto& folder : folders) {
        check(folder);
    }
    expectNoChildLeft();
}

#ifdef _WIN32
// Windows searches the program's folder and the current folder before its
// own for a program named without its path: a planted explorer.exe there
// (one in a downloads folder the program was started from) must not run.
TEST(OpenFolder, NoExplorerOfTheProgramsOrTheCurrentFolderRuns) {
    namespace fs = std::filesystem;
    StandInFileManager fileManager;
    fileManager.release();
    const fs::path programFolder = standInProgram().parent_path();
    const fs::path savedCurrent = fs::current_path();
    struct Case {
        const char* name;
        bool inProgramFolder;
        bool inCurrentFolder;
    };
    const Case cases[] = {
        {"in the program's folder", true, false},
        {"in the current folder", false, true},
        {"in both", true, true},
    };
    // Explorer splits at commas, so the folder must reach it quoted.
    const std::string folder = "C:\\dl\\report,setup.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir current;
        std::vector<fs::path> planted;
        if (c.inProgramFolder) {
            planted.push_back(programFolder / "explorer.exe");
        }
        if (c.inCurrentFolder) {
            planted.push_back(fs::path(current.path()) / "explorer.exe");
        }
        for (const fs::path& at : planted) {
            fs::copy_file(standInProgram(), at, fs::copy_options::overwrite_existing);
        }
        fs::current_path(current.path());
        dialog::ScriptedDialogs dialogs;
        test::FakeClock clock;
        GUI gui(dialogs, clock);
        gui.openFolder(folder);
        auto record = fileManager.takeRecord();
        // Back before `current` is destroyed, as Windows doesn't remove a folder that is a
        // process's current one. This and the clean-up below come before the ASSERT, which would
        // leave the test and the planted explorer.exe with it.
        fs::current_path(savedCurrent);
        for (const fs::path& at : planted) {
            // The stand-in that ran has ended once its record is there.
            std::error_code ignored;
            fs::remove(at, ignored);
        }
        ASSERT_TRUE(record.has_value()) << "no file manager was started";
        // Compares the files themselves, not the spelling of their paths, which may differ in
        // their slashes.
        EXPECT_TRUE(fs::equivalent(record->program, fileManager.windowsFolder() + "/explorer.exe"))
            << record->program << " ran";
        // The raw command line is needed here, since splitting it into arguments removes the
        // quotes. It has to name the program by its full path and put the folder in quotes.
        EXPECT_EQ(record->commandLine,
                  "\"" + fileManager.windowsFolder() + "\\explorer.exe\" \"" + folder + "\"");
        EXPECT_EQ(record->args, Files{folder});
    }
    expectNoChildLeft();
}
#endif

// Windows' file manager is part of the system, found whatever PATH holds.
#ifndef _WIN32
TEST(OpenFolder, AMissingFileManagerIsIgnored) {
    test::TempDir empty;
    std::optional<test::ScopedEnvironment> path;
    // PATH holds nothing but an empty folder, so no xdg-open can be found. The optional lets the
    // test end this state before it checks the results.
    path.emplace("PATH", empty.path());
    dialog::ScriptedDialogs dialogs;
    test::FakeClock clock;
    GUI gui(dialogs, clock);
    gui.openFolder("/tmp");
    // The same start without the GUI around it: here the failure is returned, which shows that
    // openFolder() had an error to ignore and did not simply succeed.
    Status started = platform::startFileManager("/tmp");
    path.reset();
    // The failed start must not bother the user with a dialog.
    EXPECT_TRUE(dialogs.shown().empty());
    ASSERT_TRUE(started.has_value());
    EXPECT_NE(started->text().find(platform::kFileManager), std::string::npos);
    // Failed starts, too, must leave no child behind.
    expectNoChildLeft();
}
#endif

}  // namespace
}  // namespace folimo::gui
