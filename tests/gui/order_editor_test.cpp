// The order editor and its position dialog, through scripted dialogs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dialog/scripted/scripted_dialogs.h"
#include "gui/gui_main.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_support.h"

namespace folimo::gui {
namespace {

using dialog::Answer;
using dialog::Dismissal;
using dialog::Kind;
using Files = std::vector<std::string>;

// Drives the list that sorts files for merging and the position dialog it opens, checking the
// rows, texts and options shown as well as the order or failure returned. The fixture's sort()
// plays a prepared script of answers against a fresh GUI and hands back the outcome, the dialogs
// shown and the script's problems. Answers are used up in the order the dialogs open: a row of the
// list, then a move, then the list again, until a command row or a dismissed list ends it. The
// PositionDialog tests call that dialog directly, without the fixture.
const std::string kConfirm = "✅ 确认当前顺序并开始合并";
const std::string kChooseAgain = "🔄 重新选择所有文件";
const std::string kGiveUp = "❌ 取消操作";
// Last of the four rows above the files, which take indexes 0 to 3, so the first file is at index
// 4. It can be chosen like any other row, and the list then comes back as it was.
const std::string kSeparator = "═══════════════════════════════";
// Stands for "no move" beyond its own row: showFilePositionDialog() also returns it for a single
// file, and beside the failure when the dialog is dismissed.
const std::string kBack = "↩️ 返回";
const std::string kUp = "⬆️ 上移";
const std::string kToFirst = "🔝 移到最前";
const std::string kDown = "⬇️ 下移";
const std::string kToLast = "🔚 移到最后";

// Three files of known sizes: a.pdf 100 B, b.pdf 2.0 KB, c.pdf 0 B.
class OrderEditor : public ::testing::Test {
  protected:
    // The members below are initialized before this body runs, so the folder and the three paths
    // already exist here. The contents give the sizes in the labels: 100 bytes stay in bytes, 2048
    // / 1024 is 2.0 KB, and the empty file shows 0 B.
    OrderEditor() {
        test::writeFile(a, std::string(100, 'a'));
        test::writeFile(b, std::string(2048, 'b'));
        test::writeFile(c, "");
    }

    // Keeps its own copies, because the dialogs and the GUI are local to sort() and are gone when
    // the test looks at the result.
    struct Run {
        Outcome<Files> result;
        std::vector<dialog::Shown> shown;
        std::vector<std::string> problems;
    };
    // Every call builds its own dialogs, clock and GUI, so no state passes from one case to the
    // next. A script that does not fit the dialogs shows up in problems, which the caller has to
    // check itself.
    Run sort(const Files& files, std::vector<Answer> answers) {
        dialog::ScriptedDialogs dialogs(std::move(answers));
        test::FakeClock clock;
        GUI gui(dialogs, clock);
        Run run;
        run.result = gui.showFileSortDialog(files);
        run.shown = dialogs.shown();
        run.problems = dialogs.problems();
        return run;
    }

    // Must stay the first member: a, b and c are initialized from dir.file(), and members are
    // initialized in the order of their declaration.
    test::TempDir dir;
    const std::string a = dir.file("a.pdf");
    const std::string b = dir.file("b.pdf");
    const std::string c = dir.file("c.pdf");
    // The leading number is the file's place in the list, so these three labels fit only the order
    // a, b, c. After a move the same file has another label.
    const std::string itemA = "1.a.pdf (100 B)";
    const std::string itemB = "2.b.pdf (2.0 KB)";
    const std::string itemC = "3.c.pdf (0 B)";
};

// Does not end the calling test, so a misfit of the script and its effect on the result are
// reported together.
void expectNoProblems(const std::vector<std::string>& problems) {
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
}

TEST_F(OrderEditor, ShowsTheListAndConfirmsItUnchanged) {
    Run run = sort({a, b, c}, {Answer::choose(kConfirm)});
    expectNoProblems(run.problems);
    ASSERT_TRUE(run.result.ok());
    EXPECT_EQ(run.result.value, (Files{a, b, c}));
    ASSERT_EQ(run.shown.size(), 1u);
    EXPECT_EQ(run.shown[0].kind, Kind::List);
    EXPECT_EQ(run.shown[0].text,
              "调整合并顺序\n\n当前合并顺序预览：\n\n1.a.pdf (100 B)\n2.b.pdf (2.0 KB)\n3.c.pdf (0 B)\n");
    EXPECT_EQ(run.shown[0].items, (Files{kConfirm, kChooseAgain, kGiveUp, kSeparator, itemA, itemB, itemC}));
    // The tips run parallel to the rows: four empty ones for the commands and the separator, then
    // one for each file from index 4 on.
    dialog::Options options;
    options.title = "调整合并顺序";
    options.okLabel = "选择 (Enter)";
    options.cancelLabel = "返回 (Esc)";
    // Each file's row tells its whole name and folder; nothing moved yet.
    options.itemTips = {
        "", "", "", "", "a.pdf\n" + dir.path(), "b.pdf\n" + dir.path(), "c.pdf\n" + dir.path()};
    EXPECT_EQ(run.shown[0].options, options);
}

TEST_F(OrderEditor, MovesOfferedAndApplied) {
    // In each case order lists indexes into all, so {2, 0, 1} means c, a, b. A file at an end is
    // offered only the moves that change its place: the last one gets no way down, the first one
    // no way up.
    const struct {
        std::string file;
        Files offered;
        std::string move;
        std::vector<int> order;  // 0 = a, 1 = b, 2 = c
        std::string prompt;
    } cases[] = {
        {itemC, {kBack, kUp, kToFirst}, kToFirst, {2, 0, 1}, "📄 当前文件(3/3)：c.pdf\n\n请选择调整操作："},
        {itemC, {kBack, kUp, kToFirst}, kUp, {0, 2, 1}, "📄 当前文件(3/3)：c.pdf\n\n请选择调整操作："},
        {itemA, {kBack, kDown, kToLast}, kToLast, {1, 2, 0}, "📄 当前文件(1/3)：a.pdf\n\n请选择调整操作："},
        {itemA, {kBack, kDown, kToLast}, kDown, {1, 0, 2}, "📄 当前文件(1/3)：a.pdf\n\n请选择调整操作："},
        {itemB,
         {kBack, kUp, kToFirst, kDown, kToLast},
         kUp,
         {1, 0, 2},
         "📄 当前文件(2/3)：b.pdf\n\n请选择调整操作："},
        {itemB,
         {kBack, kUp, kToFirst, kDown, kToLast},
         kDown,
         {0, 2, 1},
         "📄 当前文件(2/3)：b.pdf\n\n请选择调整操作："},
        {itemB,
         {kBack, kUp, kToFirst, kDown, kToLast},
         kBack,
         {0, 1, 2},
         "📄 当前文件(2/3)：b.pdf\n\n请选择调整操作："},
    };
    const Files all = {a, b, c};
    // One call per case: an ASSERT ends that case only, and every case reports.
    const auto check = [&](const auto& t) {
        SCOPED_TRACE(t.file + " " + t.move);
        // Three answers mean three dialogs: the list, the position dialog at shown[1], and the
        // list again at shown[2] with the move applied.
        Run run = sort(all, {Answer::choose(t.file), Answer::choose(t.move), Answer::choose(kConfirm)});
        expectNoProblems(run.problems);
        ASSERT_TRUE(run.result.ok());
        Files expected;
        for (int i : t.order) {
            expected.push_back(all[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(run.result.value, expected);
        ASSERT_EQ(run.shown.size(), 3u);
        EXPECT_EQ(run.shown[1].text, t.prompt);
        EXPECT_EQ(run.shown[1].items, t.offered);
        dialog::Options options;
        options.title = "调整文件位置";
        options.okLabel = "执行 (Enter)";
        options.cancelLabel = "取消 (Esc)";
        // Cuts the name out of the label: "3.c.pdf (0 B)" without its first two characters, then
        // five more, gives "c.pdf". This holds only for one-digit places and five-character names.
        options.promptTip = t.file.substr(2, 5) + "\n" + dir.path();
        EXPECT_EQ(run.shown[1].options, options);
        // The chosen file's row is in view when the list comes back.
        const std::string& moved = all[static_cast<std::size_t>(t.file[0] - '1')];
        // The digit in the label gives the file's old place ('3' - '1' = 2, which is c), and the
        // search gives its new one. With c moved to the front, at is 0 and row 4 must be in view;
        // with a moved down, it is row 5. Going back without a move counts too: b stays in view at
        // row 5.
        const auto at = std::find(expected.begin(), expected.end(), moved) - expected.begin();
        EXPECT_EQ(run.shown[2].options.itemInView, 4 + at);
        // The next pass numbers the files by their new places.
        EXPECT_EQ(run.shown[2].items.at(4).substr(0, 2), "1.");
        EXPECT_EQ(run.shown[2].items.at(4).substr(2, 5), expected[0].substr(expected[0].size() - 5));
    };
    for (const auto& t : cases) {
        check(t);
    }
}

// The second choice has to use the label of the second pass. The list is then c, a, b, so a's row
// reads "2.a.pdf (100 B)" and itemA matches no row.
TEST_F(OrderEditor, MovesAddUpOverSeveralPasses) {
    // c to the front, then a (now second) to the end: c, b, a.
    Run run =
        sort({a, b, c}, {Answer::choose(itemC), Answer::choose(kToFirst), Answer::choose("2.a.pdf (100 B)"),
                         Answer::choose(kToLast), Answer::choose(kConfirm)});
    expectNoProblems(run.problems);
    ASSERT_TRUE(run.result.ok());
    EXPECT_EQ(run.result.value, (Files{c, b, a}));
}

TEST_F(OrderEditor, PassesThatChangeNothing) {
    // A case that reaches the position dialog counts 2, the list and that dialog; one that stays
    // in the list counts 1. With a single file there is nowhere to move it, so choosing it leads
    // straight back to the list.
    const struct {
        const char* name;
        Files files;
        std::vector<Answer> answers;  // followed by confirming the list
        std::size_t dialogs;          // shown before the confirming pass
    } cases[] = {
        {"separator", {a, b, c}, {Answer::choose(kSeparator)}, 1},
        {"OK with nothing selected", {a, b, c}, {Answer::okNothing()}, 1},
        {"Esc in the position dialog", {a, b, c}, {Answer::choose(itemB), Answer::dismiss(Kind::List)}, 2},
        {"close box of the position dialog",
         {a, b, c},
         {Answer::choose(itemB), Answer::dismiss(Kind::List, Dismissal::CloseBox)},
         2},
        {"position dialog fails", {a, b, c}, {Answer::choose(itemB), Answer::fail(Kind::List)}, 2},
        {"OK with no move selected", {a, b, c}, {Answer::choose(itemB), Answer::okNothing()}, 2},
        {"single file: no position dialog", {a}, {Answer::choose(itemA)}, 1},
    };
    // One call per case: an ASSERT ends that case only, and every case reports.
    const auto check = [&](const auto& t) {
        SCOPED_TRACE(t.name);
        std::vector<Answer> answers = t.answers;
        answers.push_back(Answer::choose(kConfirm));
        Run run = sort(t.files, answers);
        expectNoProblems(run.problems);
        ASSERT_TRUE(run.result.ok());
        EXPECT_EQ(run.result.value, t.files);
        ASSERT_EQ(run.shown.size(), t.dialogs + 1);
        // The rows contain the numbers as well as the names, so equal rows mean that neither the
        // order nor the numbering changed.
        EXPECT_EQ(run.shown.back().items, run.shown.front().items);
    };
    for (const auto& t : cases) {
        check(t);
    }
}

TEST_F(OrderEditor, WaysOutReturnAFailureAndNoList) {
    // The two commands each have a kind of their own, so a caller can tell choosing again from
    // giving up. Esc and the close box end alike, and a dialog that fails passes its own message
    // on.
    const struct {
        const char* name;
        Answer answer;
        std::string failure;
        FailureKind kind;
    } cases[] = {
        {"choose again", Answer::choose(kChooseAgain), "重新选择", FailureKind::ChooseAgain},
        {"give up", Answer::choose(kGiveUp), "取消操作", FailureKind::CancelOperation},
        {"Esc", Answer::dismiss(Kind::List), "dialog canceled", FailureKind::Cancelled},
        {"close box", Answer::dismiss(Kind::List, Dismissal::CloseBox), "dialog canceled",
         FailureKind::Cancelled},
        {"dialog fails", Answer::fail(Kind::List, "no display"), "no display", FailureKind::Other},
    };
    // One call per case: an ASSERT ends that case only, and every case reports.
    const auto check = [&](const auto& t) {
        SCOPED_TRACE(t.name);
        Files given = {a, b, c};  // not const: the editor must leave it alone on its own
        // A move first, so the working copy differs from the caller's list.
        Run run = sort(given, {Answer::choose(itemC), Answer::choose(kToFirst), t.answer});
        expectNoProblems(run.problems);
        ASSERT_FALSE(run.result.ok());
        EXPECT_EQ(run.result.failure->text(), t.failure);
        EXPECT_EQ(run.result.failure->kind(), t.kind);
        // The move made before leaving must not get out: a caller that reads the value without
        // checking ok() finds no files instead of a half-sorted list.
        EXPECT_TRUE(run.result.value.empty());
        EXPECT_EQ(given, (Files{a, b, c}));
    };
    for (const auto& t : cases) {
        check(t);
    }
}

// Both files have the same name and size, so their rows differ only in the number. The choice has
// to be traced back by its place; a search by name would find the first file, which cannot move
// up.
TEST_F(OrderEditor, FilesOfTheSameNameAreToldApartByPlace) {
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
    const std::string other = dir.file("sub/a.pdf");
    test::writeFile(other, std::string(100, 'a'));
    Run run =
        sort({a, other}, {Answer::choose("2.a.pdf (100 B)"), Answer::choose(kUp), Answer::choose(kConfirm)});
    expectNoProblems(run.problems);
    ASSERT_TRUE(run.result.ok());
    EXPECT_EQ(run.result.value, (Files{other, a}));
}

// The second file is never created. Its size cannot be read, yet it keeps its row and number in
// both the preview text and the list.
TEST_F(OrderEditor, UnreadableSizeInPromptAndItem) {
    const std::string missing = dir.file("gone.pdf");
    Run run = sort({a, missing}, {Answer::choose(kGiveUp)});
    ASSERT_EQ(run.shown.size(), 1u);
    EXPECT_EQ(run.shown[0].text,
              "调整合并顺序\n\n当前合并顺序预览：\n\n1.a.pdf (100 B)\n2.gone.pdf (未知大小)\n");
    EXPECT_EQ(run.shown[0].items.back(), "2.gone.pdf (未知大小)");
}

TEST(PositionDialog, LongNamesAreCutByBytes) {
    // Names of up to 30 bytes are shown whole; longer ones keep their first 27 bytes and get three
    // dots, 30 bytes in all. For the 31-byte name that is 26 letters, the "1" and the dots.
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz.pdf";      // 30 bytes
    const std::string thirtyOne = "abcdefghijklmnopqrstuvwxyz1.pdf";  // 31 bytes
    // 26 bytes of ASCII, then a three-byte character: byte 27 is its first.
    const std::string multiByte = "abcdefghijklmnopqrstuvwxyz合并.pdf";
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {thirty, thirty},
        {thirtyOne, "abcdefghijklmnopqrstuvwxyz1..."},
        {multiByte, "abcdefghijklmnopqrstuvwxyz\xe5..."},
    };
    // The two lengths lie on either side of the limit. Without these checks, an edit to a literal
    // could move both to one side and the table would no longer test the boundary.
    ASSERT_EQ(thirty.size(), 30u);
    ASSERT_EQ(thirtyOne.size(), 31u);
    // One call per case: an ASSERT ends that case only, and every case reports.
    const auto check = [&](const auto& t) {
        SCOPED_TRACE(t.name);
        dialog::ScriptedDialogs dialogs({Answer::choose(kBack)});
        test::FakeClock clock;
        GUI gui(dialogs, clock);
        // The index counts from 0 while the prompt counts from 1, so index 1 of two files appears
        // as "(2/2)".
        Outcome<std::string> move = gui.showFilePositionDialog({"/d/first.pdf", "/d/" + t.name}, 1);
        EXPECT_TRUE(move.ok());
        EXPECT_EQ(move.value, kBack);
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.shown()[0].text, "📄 当前文件(2/2)：" + t.shown + "\n\n请选择调整操作：");
    };
    for (const auto& t : cases) {
        check(t);
    }
}

TEST(PositionDialog, OutcomesWithoutAChosenMove) {
    test::FakeClock clock;
    {
        // The script is empty because no dialog may open for a single file; the call still
        // succeeds and returns kBack.
        dialog::ScriptedDialogs dialogs;
        GUI gui(dialogs, clock);
        Outcome<std::string> move = gui.showFilePositionDialog({"/d/only.pdf"}, 0);
        EXPECT_TRUE(move.ok());
        EXPECT_EQ(move.value, kBack);
        EXPECT_TRUE(dialogs.shown().empty());
    }
    {
        dialog::ScriptedDialogs dialogs({Answer::dismiss(Kind::List)});
        GUI gui(dialogs, clock);
        Outcome<std::string> move = gui.showFilePositionDialog({"/d/a.pdf", "/d/b.pdf"}, 0);
        ASSERT_FALSE(move.ok());
        EXPECT_TRUE(dialog::isCanceled(move.failure));
        // The value is kBack even on failure, so code that looks only at the value sees no move.
        EXPECT_EQ(move.value, kBack);
    }
}

}  // namespace
}  // namespace folimo::gui
