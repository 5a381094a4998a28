// The Win32 dialogs shown for real, ended the ways a user ends them. A
// driver thread waits for the dialog's window and posts it the messages that
// the keyboard or the title bar would send, so no timing guesses are needed.
#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "dialog/win32/button_fit.h"
#include "dialog/win32/taskbar_progress.h"
#include "dialog/win32/win32_dialogs.h"
#include "platform/utf16_win32.h"
#include "tests/support/test_support.h"

namespace folimo::dialog {
namespace {

using platform::widen;

// Waits up to 30 s for a visible top-level window of the class and title.
HWND waitForWindow(const wchar_t* windowClass, const std::wstring& title) {
    // 3000 rounds with a sleep of 10 ms each make up the 30 s. A caller gets nullptr after that
    // and has to check it before using the handle.
    for (int i = 0; i < 3000; ++i) {
        // An empty title becomes nullptr, which FindWindowW takes as "any title", so the class
        // alone then decides.
        HWND found = ::FindWindowW(windowClass, title.empty() ? nullptr : title.c_str());
        // A window can be found by class and title before it is shown. Waiting until it is visible
        // keeps a driver from acting on a dialog that is still being set up.
        if (found != nullptr && ::IsWindowVisible(found)) {
            return found;
        }
        ::Sleep(10);
    }
    return nullptr;
}

// The window that has the keyboard focus in the thread owning `window`, and
// whether `window` is the foreground window, once the dialog has settled.
HWND focusOfThreadOf(HWND window) {
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless the structure carries its own size.
    info.cbSize = sizeof info;
    for (int i = 0; i < 100; ++i) {
        // The thread is named explicitly because GetFocus tells only of the caller's own message
        // queue, and drivers run on another thread than the dialog. The focus can still be null
        // just after the window shows, so it is asked for up to 100 times, about a second; if it
        // never comes, null is returned.
        if (::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info) &&
            info.hwndFocus != nullptr) {
            break;
        }
        ::Sleep(10);
    }
    return info.hwndFocus;
}

// Polls for about a second, since a window may come to the front a little after it becomes
// visible. False means it never did in that time.
bool becomesForeground(HWND window) {
    for (int i = 0; i < 100; ++i) {
        if (::GetForegroundWindow() == window) {
            return true;
        }
        ::Sleep(10);
    }
    return false;
}

// Runs `drive` on a second thread while the calling thread shows a dialog.
class Driver {
  public:
    // The thread starts right here, usually before the dialog exists, which is why the drive
    // functions begin with waitForWindow.
    explicit Driver(std::function<void()> drive) : thread_(std::move(drive)) {}
    // Joining here lets a test put the driver in an inner block: once the block is left, the drive
    // function has ended, and the locals it wrote through references can be read without a lock.
    ~Driver() { thread_.join(); }

  private:
    std::thread thread_;
};

// Built anew on each call, so the driver thread can take the title from a copy of its own while
// the test hands another to the dialog.
Options listOptions() {
    Options o;
    o.title = "列表 Folimo";
    o.okLabel = "确定 (Enter)";
    o.cancelLabel = "取消 (Esc)";
    return o;
}

// The dialog answers with the text of the chosen row, so the tests compare with these strings and
// not with an index.
const std::vector<std::string> kItems = {"🔄 合并PDF文件", "📊 查看工具信息", "❓ 使用帮助", "🚪 退出程序"};

// The keys are posted, not sent, so that they pass through the dialog's message loop as real keys
// do; a sent message would go straight to the control's window procedure. The upper two bits in
// the key-up message say that the key was down before and is now being released.
void pressKey(HWND control, WPARAM key) {
    ::PostMessageW(control, WM_KEYDOWN, key, 0);
    ::PostMessageW(control, WM_KEYUP, key, 0xC0000000);
}

// Runs one dialog for each row of the table. The driver looks at the fresh dialog first, then
// selects and ends it, and the checks follow once both threads are done.
TEST(Win32ListDialog, OutcomesForEveryWayOfEndingIt) {
    struct Case {
        const char* name;
        int select;  // -1: nothing selected
        enum { Enter, Escape, CloseBox, TabToCancelAndSpace } how;
        std::string text;
        // True expects a failure that counts as cancelled, false expects no failure at all.
        bool canceledOutcome;
    };
    // Enter with nothing selected is an answer with empty text, not a cancellation, so a caller
    // can tell it from Esc and the close box. A row selected before Esc or the close box must not
    // leak into the result either: the Esc case selects row 1 and still expects empty text.
    const std::vector<Case> cases = {
        {"item and Enter", 2, Case::Enter, kItems[2], false},
        {"Enter with none selected", -1, Case::Enter, "", false},
        {"Esc", 1, Case::Escape, "", true},
        {"close box", 0, Case::CloseBox, "", true},
    };
    Win32Dialogs dialogs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written by the driver thread and read after its block has ended, when the join has
        // already taken place.
        bool nothingSelectedAtFirst = false;
        bool listFocused = false;
        bool inFront = false;
        Outcome<std::string> result;
        {
            Driver driver([&] {
                HWND window = waitForWindow(L"FolimoListDialog", widen(listOptions().title));
                // An ASSERT in here leaves the lambda, not the test, but the failure is still
                // recorded against the test.
                ASSERT_NE(window, nullptr);
                HWND list = ::GetDlgItem(window, 101);
                // SendMessageW waits for the dialog's thread to answer, so the state read is the
                // real one at this moment. It has to be read before the selection is set below.
                nothingSelectedAtFirst = ::SendMessageW(list, LB_GETCURSEL, 0, 0) == LB_ERR;
                listFocused = focusOfThreadOf(window) == list;
                inFront = becomesForeground(window);
                // Cases with -1 skip this and keep the list as it opened.
                if (c.select >= 0) {
                    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(c.select), 0);
                }
                switch (c.how) {
                    case Case::Enter:
                        pressKey(list, VK_RETURN);
                        break;
                    case Case::Escape:
                        pressKey(list, VK_ESCAPE);
                        break;
                    // This is the command the title bar's close box gives. It is posted so that
                    // the driver need not wait while the dialog is taken down.
                    case Case::CloseBox:
                        ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                        break;
                    case Case::TabToCancelAndSpace:
                        break;
                }
            });
            // Blocks the test's thread until the driver has ended the dialog.
            result = dialogs.list("📄 Folimo v1.0\n====\n第三行", kItems, listOptions());
        }
        EXPECT_TRUE(nothingSelectedAtFirst);
        EXPECT_TRUE(listFocused);
        EXPECT_TRUE(inFront);
        EXPECT_EQ(result.value, c.text);
        // Two checks, because one is not enough: for "item and Enter" a failure other than a
        // cancellation would pass this line, as isCanceled is false, and is caught by the next.
        EXPECT_EQ(isCanceled(result.failure), c.canceledOutcome);
        EXPECT_EQ(result.failure.has_value(), c.canceledOutcome);
    }
}

Options progressOptions() {
    Options o;
    o.title = "🔄 正在合并PDF文件";
    // With a maximum of 3, the value 2 must leave OK disabled and 3 must enable it; the tests rely
    // on both.
    o.maxValue = 3;
    o.noCancel = true;
    return o;
}

// No driver is needed here: progress() returns while its window stays open, and the test itself
// plays both the working program and the user.
TEST(Win32ProgressDialog, OkEnabledAtTheMaximumAndUserClosingIgnoresUpdates) {
    Win32Dialogs dialogs;
    // The outcome owns the progress object, so the reference taken from it below is good only as
    // long as this variable lives.
    Outcome<std::unique_ptr<Progress>> opened = dialogs.progress(progressOptions());
    ASSERT_TRUE(opened.ok());
    Progress& progress = *opened.value;
    HWND window = waitForWindow(L"FolimoProgressDialog", widen(progressOptions().title));
    ASSERT_NE(window, nullptr);
    HWND ok = ::GetDlgItem(window, IDOK);
    // With noCancel set the button is not made at all, rather than hidden or disabled.
    EXPECT_EQ(::GetDlgItem(window, IDCANCEL), nullptr);

    // The busy pointer over the dialog while the work runs. The pointer is
    // moved to and fro over the text line until the dialog has answered it.
    RECT area{};
    ::GetWindowRect(::GetDlgItem(window, 100), &area);
    // Loading a system cursor with a null instance gives a shared handle, so comparing handles
    // tells which pointer is showing. The position shifts by one pixel from round to round (i %
    // 2), since a pointer that stays put gives the window no reason to set its cursor anew. It
    // gives up after about a second.
    auto pointerIs = [&](LPCWSTR which) {
        const HCURSOR wanted = ::LoadCursorW(nullptr, which);
        for (int i = 0; i < 100; ++i) {
            ::SetCursorPos((area.left + area.right) / 2 + i % 2, (area.top + area.bottom) / 2);
            ::Sleep(10);
            CURSORINFO info{};
            info.cbSize = sizeof info;
            if (::GetCursorInfo(&info) && info.hCursor == wanted) {
                return true;
            }
        }
        return false;
    };
    // Asked before the maximum is reached, while the work still counts as running.
    EXPECT_TRUE(pointerIs(reinterpret_cast<LPCWSTR>(IDC_APPSTARTING)));
    // Updates answer with an optional failure; no value means that the update was taken.
    EXPECT_FALSE(progress.setText("正在处理: a.pdf (1/3)").has_value());
    // Read back directly after setText, without waiting: the new text has to be in the control by
    // the time the call returns.
    wchar_t shown[256] = {};
    ::GetDlgItemTextW(window, 100, shown, 256);
    EXPECT_EQ(std::wstring(shown), widen("正在处理: a.pdf (1/3)"));
    // One short of the maximum of 3: the bar moves, but OK has to stay disabled.
    EXPECT_FALSE(progress.setValue(2).has_value());
    EXPECT_EQ(::SendMessageW(::GetDlgItem(window, 101), PBM_GETPOS, 0, 0), 2);
    EXPECT_FALSE(::IsWindowEnabled(ok));
    // Reaching the maximum enables OK and brings back the plain arrow.
    EXPECT_FALSE(progress.setValue(3).has_value());
    EXPECT_TRUE(::IsWindowEnabled(ok));
    EXPECT_TRUE(pointerIs(reinterpret_cast<LPCWSTR>(IDC_ARROW)));

    ::SendMessageW(window, WM_CLOSE, 0, 0);
    // WM_CLOSE was sent, not posted, so the closing has been handled by now. From here on the
    // updates are answered as cancelled, which is how the working program learns that the user has
    // closed the dialog.
    EXPECT_TRUE(isCanceled(progress.setText("ignored")));
    EXPECT_TRUE(isCanceled(progress.setValue(1)));
    // close() is still needed after the user has closed the dialog, and calling it twice must do
    // no harm. The window has to be gone for good afterwards.
    EXPECT_FALSE(progress.close().has_value());
    EXPECT_FALSE(progress.close().has_value());
    EXPECT_FALSE(::IsWindow(window));
}

// The counterpart to closing by the title bar: after OK the updates still succeed, although the
// window no longer shows, and they turn into cancellations once close() has been called.
TEST(Win32ProgressDialog, EndedByOkAnswersWithoutFailure) {
    Win32Dialogs dialogs;
    Outcome<std::unique_ptr<Progress>> opened = dialogs.progress(progressOptions());
    ASSERT_TRUE(opened.ok());
    Progress& progress = *opened.value;
    HWND window = waitForWindow(L"FolimoProgressDialog", widen(progressOptions().title));
    ASSERT_NE(window, nullptr);
    // OK while disabled does nothing.
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // The same OK message is sent before and after this call. The value 3 is the maximum, so the
    // second one takes effect.
    EXPECT_FALSE(progress.setValue(3).has_value());
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // This check comes after a sent message, so the dialog has already dealt with the click.
    EXPECT_FALSE(::IsWindowVisible(window));
    EXPECT_FALSE(progress.setText("after OK").has_value());
    EXPECT_FALSE(progress.setValue(1).has_value());
    EXPECT_FALSE(progress.close().has_value());
    // After close(), updates give the cancelled outcome.
    EXPECT_TRUE(isCanceled(progress.setText("closed")));
}

// Two questions in a row with the same options: the first is ended by the close box and has to
// count as cancelled, the second by OK and has to give no failure.
TEST(Win32MessageBoxes, LabelsAndOutcomes) {
    Win32Dialogs dialogs;
    Options o;
    o.title = "确认合并顺序";
    o.okLabel = "✅ 开始合并 (Enter)";
    o.cancelLabel = "🔄 重新排序 (Esc)";
    std::wstring okText, cancelText;
    bool inFront = false;
    Status closed;
    {
        Driver driver([&] {
            // #32770 is the system's own dialog class, which message boxes and file choosers
            // share. The title is what picks out the right window.
            HWND box = waitForWindow(L"#32770", widen(o.title));
            ASSERT_NE(box, nullptr);
            inFront = becomesForeground(box);
            wchar_t text[128] = {};
            ::GetDlgItemTextW(box, IDOK, text, 128);
            // Copied at once, because the same buffer receives the Cancel label next.
            okText = text;
            ::GetDlgItemTextW(box, IDCANCEL, text, 128);
            cancelText = text;
            ::PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        });
        closed = dialogs.question("📋 最终合并顺序：\n\n1. a.pdf (1.0 KB)", o);
    }
    // The system's box has its own words on these buttons, so equality shows that the given labels
    // replaced them, emoji and all.
    EXPECT_EQ(okText, widen(o.okLabel));
    EXPECT_EQ(cancelText, widen(o.cancelLabel));
    EXPECT_TRUE(isCanceled(closed));
    EXPECT_TRUE(inFront);

    Status accepted;
    {
        // The title is the same as before, but the first question has returned by now, so the
        // search cannot pick up the old box. A click on a button reaches the box as this very
        // WM_COMMAND.
        Driver driver([&] {
            HWND box = waitForWindow(L"#32770", widen(o.title));
            ASSERT_NE(box, nullptr);
            ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        accepted = dialogs.question("second", o);
    }
    EXPECT_FALSE(accepted.has_value());
}

// The merge wizard's confirmation text for this many files.
std::string confirmationText(int files) {
    // The text has six lines besides the files: heading, blank, then after the files blank, total,
    // blank and question. So 3 files give 9 lines and 300 give 306, more than a usual screen can
    // hold.
    std::string text = "📋 最终合并顺序：\n\n";
    for (int i = 1; i <= files; ++i) {
        text += std::to_string(i) + ". 扫描文档_" + std::to_string(i) + ".pdf (1.25 MB)\n";
    }
    return text + "\n📊 总计: " + std::to_string(files) + " 个文件\n\n✅ 确认按此顺序合并吗？";
}

// However long the text, the box and its buttons stay inside the work area
// of its monitor, and the OK button accepts; the whole text is still there
// to be read (in the box's text, or scrolled when it does not fit).
TEST(Win32MessageBoxes, TallTextKeepsTheButtonsOnScreen) {
    // The short text is the plain case; the long one has to be made to scroll.
    for (int files : {3, 300}) {
        SCOPED_TRACE(files);
        Win32Dialogs dialogs;
        Options o;
        // The number in the title gives each round a box of its own to look for.
        o.title = "确认合并顺序 " + std::to_string(files);
        o.okLabel = "✅ 开始合并 (Enter)";
        o.cancelLabel = "🔄 重新排序 (Esc)";
        const std::string text = confirmationText(files);
        // All four are in screen coordinates, so they can be compared with each other directly.
        RECT box{}, ok{}, cancel{}, work{};
        std::wstring shown;
        bool scrolls = false;
        {
            Driver driver([&] {
                HWND window = waitForWindow(L"#32770", widen(o.title));
                ASSERT_NE(window, nullptr);
                ::Sleep(100);
                ::GetWindowRect(window, &box);
                ::GetWindowRect(::GetDlgItem(window, IDOK), &ok);
                ::GetWindowRect(::GetDlgItem(window, IDCANCEL), &cancel);
                MONITORINFO monitor{};
                // GetMonitorInfoW needs the size filled in first. The work area it gives is the
                // monitor without the taskbar.
                monitor.cbSize = sizeof monitor;
                ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
                work = monitor.rcWork;
                for (HWND c = ::GetWindow(window, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
                    wchar_t name[32] = {};
                    ::GetClassNameW(c, name, 32);
                    // Only the text of 300 files is longer than 1000 characters, so this finds the
                    // control that holds it. With 3 files nothing matches, and `shown` and
                    // `scrolls` keep their first values.
                    if (::IsWindowVisible(c) && ::GetWindowTextLengthW(c) > 1000) {
                        // One character more than the length, because GetWindowTextW also writes a
                        // closing null. The string is then cut to the count the call returns,
                        // which leaves the null out.
                        std::wstring t(static_cast<std::size_t>(::GetWindowTextLengthW(c)) + 1, L'\0');
                        t.resize(static_cast<std::size_t>(
                            ::GetWindowTextW(c, t.data(), static_cast<int>(t.size()))));
                        shown = t;
                        scrolls = (::GetWindowLongW(c, GWL_STYLE) & WS_VSCROLL) != 0;
                    }
                }
                ::PostMessageW(::GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
            });
            // No value means that OK was taken as the answer; the driver has clicked it after
            // measuring.
            EXPECT_EQ(dialogs.question(text, o), std::nullopt);
        }
        EXPECT_GE(box.top, work.top);
        EXPECT_LE(box.bottom, work.bottom);
        EXPECT_LE(ok.bottom, work.bottom);
        EXPECT_LE(cancel.bottom, work.bottom);
        if (files == 300) {
            EXPECT_TRUE(scrolls);
            std::wstring expected;
            // The scrolled text comes back with Windows line ends, so each \n is expected as \r\n:
            // "a\nb" reads "a\r\nb". Comparing the whole string shows that nothing was cut off.
            for (wchar_t c : widen(text)) {
                if (c == L'\n') {
                    expected += L'\r';
                }
                expected += c;
            }
            EXPECT_EQ(shown, expected);
        }
    }
}

// Each labelled button is wide enough for its label in its own font, the
// buttons do not overlap, and they lie inside the box.
TEST(Win32MessageBoxes, ButtonsFitTheirLabels) {
    // `kind` chooses which dialog is called. An empty cancel label goes with "information", which
    // is expected to show one button.
    struct Case {
        const char* kind;
        std::string okLabel;
        std::string cancelLabel;
    };
    const Case cases[] = {
        {"question", "✅ 开始合并 (Enter)", "🔄 重新排序 (Esc)"},
        {"question", "📁 打开文件夹 (Enter)", "❌ 关闭 (Esc)"},
        {"question", "✅ 确认并开始合并全部已选择的文件 (Enter)", "🔄 返回重新选择文件和排序 (Esc)"},
        {"information", "📁 打开文件夹并查看合并好的文件 (Enter)", ""},
        {"question", "✅ 确认并开始合并全部已选择的文件，合并完成后打开输出文件所在的文件夹 (Enter)",
         "🔄 返回 (Esc)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.okLabel);
        Win32Dialogs dialogs;
        Options o;
        o.title = std::string("按钮 ") + c.kind;
        o.okLabel = c.okLabel;
        o.cancelLabel = c.cancelLabel;
        // What the driver notes for a button. The place is in the client coordinates of the box,
        // like `boxClient`, so the two can be compared.
        struct Measured {
            std::wstring label;
            int textWidth = 0;
            RECT place{};
        };
        std::vector<Measured> measured;
        RECT boxClient{};
        {
            Driver driver([&] {
                HWND box = waitForWindow(L"#32770", widen(o.title));
                ASSERT_NE(box, nullptr);
                ::Sleep(100);  // the hook has run by the time the box is shown; settle anyway
                ::GetClientRect(box, &boxClient);
                for (int id : {IDOK, IDCANCEL}) {
                    HWND button = ::GetDlgItem(box, id);
                    // A button that the box does not have, or keeps hidden, is left out of the
                    // measurements, and the count is checked below.
                    if (button == nullptr || !::IsWindowVisible(button)) {
                        continue;
                    }
                    Measured m;
                    wchar_t label[256] = {};
                    int length = ::GetWindowTextW(button, label, 256);
                    m.label = label;
                    // The label is measured in the font the button draws with, as a fresh device
                    // context holds the system font and would give another width. The old font is
                    // put back before the context is released.
                    HDC dc = ::GetDC(button);
                    HGDIOBJ old =
                        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0)));
                    SIZE text{};
                    ::GetTextExtentPoint32W(dc, label, length, &text);
                    ::SelectObject(dc, old);
                    ::ReleaseDC(button, dc);
                    // Only the width matters for the fit. The rectangle read next is in screen
                    // coordinates and is mapped to those of the box as two points, its upper left
                    // and lower right corner.
                    m.textWidth = text.cx;
                    ::GetWindowRect(button, &m.place);
                    ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&m.place), 2);
                    measured.push_back(m);
                }
                ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            });
            // The answers are dropped on purpose: only the layout is under test here.
            if (std::string(c.kind) == "question") {
                (void)dialogs.question("📋 最终合并顺序：\n\n1. a.pdf", o);
            } else {
                (void)dialogs.information("✅ 合并完成", o);
            }
        }
        // Checked before the loop, so that a missing button cannot let the test pass with nothing
        // measured.
        ASSERT_EQ(measured.size(), c.cancelLabel.empty() ? 1u : 2u);
        for (const Measured& m : measured) {
            SCOPED_TRACE(platform::narrow(m.label));
            const int width = m.place.right - m.place.left;
            // The frame and the focus rectangle take a few pixels on each side.
            EXPECT_LE(m.textWidth + 8, width) << "text " << m.textWidth << " px, button " << width << " px";
            // In client coordinates the left edge of the box is 0.
            EXPECT_GE(m.place.left, 0);
            EXPECT_LE(m.place.right, boxClient.right);
        }
        if (measured.size() == 2) {
            const RECT& a = measured[0].place;
            const RECT& b = measured[1].place;
            // Either button may stand on the left; they may touch but not overlap.
            EXPECT_TRUE(a.right <= b.left || b.right <= a.left) << "the buttons overlap";
        }
    }
}

// Wine already sizes message box buttons for the labels we set, so the box
// above cannot show buttons that are too narrow. Here the buttons are made
// as narrow as a box sizes them for its own "OK" and "Cancel", in a box of
// the smallest width, and then fitted.
TEST(Win32MessageBoxes, NarrowButtonsAreWidenedToTheirLabels) {
    // The first three rows hold at least one label that needs far more than 75 pixels. The last
    // row fits already and shows that nothing is made smaller.
    const struct {
        const wchar_t* okLabel;
        const wchar_t* cancelLabel;  // nullptr: a box with one button
    } cases[] = {
        {L"📁 打开文件夹 (Enter)", L"❌ 关闭 (Esc)"},
        {L"✅ 确认并开始合并全部已选择的文件 (Enter)", L"🔄 返回 (Esc)"},
        {L"📁 打开文件夹并查看合并好的文件 (Enter)", nullptr},
        {L"OK", L"Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::narrow(c.okLabel));
        // A bare window of the dialog class, made and kept by the test's own thread. No loop or
        // driver is needed, since fitButtonsToLabels is called on it directly.
        HWND box = ::CreateWindowExW(0, L"#32770", L"按钮", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 200,
                                     120, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(box, nullptr);
        // A stock font belongs to the system, so it is not deleted at the end.
        HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
        RECT client{};
        ::GetClientRect(box, &client);
        std::vector<std::pair<int, const wchar_t*>> labels = {{IDOK, c.okLabel}};
        if (c.cancelLabel != nullptr) {
            labels.push_back({IDCANCEL, c.cancelLabel});
        }
        // Lines the buttons up against the right edge: a margin of 10, each button 75 wide, gaps
        // of 6. With a client width of 194 and two buttons x starts at 194 - 10 - 150 - 6 = 28;
        // the second then starts at 109 and ends at 184, 10 short of the edge.
        int x = client.right - 10 - 75 * static_cast<int>(labels.size()) -
                6 * static_cast<int>(labels.size() - 1);
        for (const auto& [id, label] : labels) {
            // For a child window the menu argument carries the control id, by which GetDlgItem
            // finds the button later.
            HWND button =
                ::CreateWindowExW(0, L"BUTTON", label, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, 80, 75, 23,
                                  box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
            ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            x += 75 + 6;
        }

        // The box itself may have to grow for wide labels, so its client area is read again after
        // this call; the earlier size no longer holds.
        fitButtonsToLabels(box);

        ::GetClientRect(box, &client);
        std::vector<RECT> places;
        // Goes in the order of `labels`, so places[0] is OK and places[1] is Cancel.
        for (const auto& [id, label] : labels) {
            HWND button = ::GetDlgItem(box, id);
            HDC dc = ::GetDC(button);
            HGDIOBJ old = ::SelectObject(dc, font);
            SIZE text{};
            ::GetTextExtentPoint32W(dc, label, static_cast<int>(::wcslen(label)), &text);
            ::SelectObject(dc, old);
            ::ReleaseDC(button, dc);
            RECT place{};
            ::GetWindowRect(button, &place);
            ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&place), 2);
            const int width = place.right - place.left;
            // The same 8 pixels of room as for the real boxes above.
            EXPECT_LE(text.cx + 8, width) << "text " << text.cx << " px, button " << width << " px";
            EXPECT_GE(width, 75) << "never narrower than before";
            // Fitting changes widths and left edges, but leaves the row of buttons at its height.
            EXPECT_EQ(place.top, 80);
            EXPECT_GE(place.left, 0);
            EXPECT_LE(place.right, client.right);
            places.push_back(place);
        }
        if (places.size() == 2) {
            // Measured from the right edge of OK to the left edge of Cancel, so it also shows that
            // their order has stayed the same.
            EXPECT_EQ(places[1].left - places[0].right, 6) << "the gap is kept";
            EXPECT_EQ(places[0].right - places[0].left, places[1].right - places[1].left) << "equal widths";
        }
        ::DestroyWindow(box);
    }
}

// The driver replaces the proposed name with a bare "report", without folder or extension, and the
// answer has to be a full path that ends in .pdf.
TEST(Win32SaveChooser, TypedNameGetsTheProposedExtension) {
    test::TempDir dir;
    Win32Dialogs dialogs;
    Options o;
    o.title = "保存合并后的PDF文件";
    o.filters = {{"📄 PDF文件 (*.pdf)", {"*.pdf"}}};
    // The proposal carries the folder too. The bare name typed later has to land in that folder,
    // which the last check looks for in the path.
    o.initialFileName = dir.path() + "\\merged_20250107_093005.pdf";
    o.confirmOverwrite = true;
    Outcome<std::string> chosen;
    bool inFront = false;
    {
        Driver driver([&] {
            HWND chooser = waitForWindow(L"#32770", widen(o.title));
            ASSERT_NE(chooser, nullptr);
            inFront = becomesForeground(chooser);
            // The name field is a combo box (cmb13) in the explorer-style
            // chooser, an edit (edt1) in older ones.
            if (!::SetDlgItemTextW(chooser, 0x47c, L"report")) {
                ::SetDlgItemTextW(chooser, 0x480, L"report");
            }
            ::PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        chosen = dialogs.saveFile(o);
    }
    EXPECT_TRUE(inFront);
    ASSERT_TRUE(chosen.ok());
    std::string expectedEnd = "report.pdf";
    // Needed before the substr below: sizes are unsigned, so an answer of 5 characters less the 10
    // of "report.pdf" would wrap round to a huge position, and substr would throw.
    ASSERT_GE(chosen.value.size(), expectedEnd.size());
    EXPECT_EQ(chosen.value.substr(chosen.value.size() - expectedEnd.size()), expectedEnd);
    EXPECT_NE(chosen.value.find("folimo-test-"), std::string::npos) << chosen.value;
}

// A name without spaces, as long as one a user may well have.
std::string longName(const std::string& end) {
    // The start has 40 characters and each "_revised" adds 8, so the loop stops at 40 + 19 * 8 =
    // 192. With "_A.pdf" the name is 198 long, still within the 255 that a file name may have.
    // Names made this way differ only at their very end.
    std::string name = "Quarterly_financial_report_for_the_board";
    while (name.size() < 190) {
        name += "_revised";
    }
    return name + end;
}

// However long a name or folder without spaces, a message box stays inside
// the work area in both directions with its buttons, and its text is drawn
// whole within the text's place: a word that does not fit breaks inside.
TEST(Win32MessageBoxes, LongNamesStayInsideTheWorkArea) {
    // One long name among 300 files, so this text is too tall and also has a word too wide for a
    // line.
    std::string manyFiles = "📋 最终合并顺序：\n\n1. " + longName("_A.pdf") + " (1.25 MB)\n";
    for (int i = 2; i <= 300; ++i) {
        manyFiles += std::to_string(i) + ". 扫描文档_" + std::to_string(i) + ".pdf (1.25 MB)\n";
    }
    manyFiles += "\n📊 总计: 300 个文件\n\n✅ 确认按此顺序合并吗？";
    const struct {
        const char* name;
        bool question;
        std::string text;
    } cases[] = {
        {"confirmation of two files", true,
         "📋 最终合并顺序：\n\n1. " + longName("_A.pdf") + " (1.25 MB)\n2. " + longName("_B.pdf") +
             " (1.25 MB)\n\n📊 总计: 2 个文件\n\n✅ 确认按此顺序合并吗？"},
        {"confirmation of 300 files, scrolled", true, manyFiles},
        {"result with a long folder", false,
         "✅ PDF文件合并成功！\n\n📁 文件名: merged_20250107_093005.pdf\n📊 文件大小: 2.50 MB\n📂 保存位置: "
         "C:\\" +
             longName("") + "\\" + longName("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Win32Dialogs dialogs;
        Options o;
        o.title = std::string("长名称 ") + c.name;
        o.okLabel = c.question ? "✅ 开始合并 (Enter)" : "📁 打开文件夹 (Enter)";
        // Set for the information box as well, which still has to show a single button, as the
        // count below expects.
        o.cancelLabel = "🔄 重新排序 (Esc)";
        // Like the measurements below, filled by the driver and checked after it has been joined.
        RECT box{}, work{};
        std::vector<RECT> buttons;
        SIZE needed{};     // the text drawn with word breaks in its place's width
        RECT textPlace{};  // the place of the text, when a static control shows it
        {
            Driver driver([&] {
                HWND window = waitForWindow(L"#32770", widen(o.title));
                ASSERT_NE(window, nullptr);
                ::Sleep(100);
                ::GetWindowRect(window, &box);
                MONITORINFO monitor{};
                monitor.cbSize = sizeof monitor;
                ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
                work = monitor.rcWork;
                for (int id : {IDOK, IDCANCEL}) {
                    HWND button = ::GetDlgItem(window, id);
                    if (button != nullptr && ::IsWindowVisible(button)) {
                        RECT r{};
                        ::GetWindowRect(button, &r);
                        buttons.push_back(r);
                    }
                }
                for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
                     child = ::GetWindow(child, GW_HWNDNEXT)) {
                    wchar_t name[16] = {};
                    ::GetClassNameW(child, name, 16);
                    // Looks for the static control that holds the message; the length of 100
                    // passes over an icon or other short statics. When the text is shown by
                    // another kind of control, nothing matches and `textPlace` stays empty.
                    if (::lstrcmpiW(name, L"Static") != 0 || !::IsWindowVisible(child) ||
                        ::GetWindowTextLengthW(child) < 100) {
                        continue;
                    }
                    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(child)) + 1, L'\0');
                    text.resize(static_cast<std::size_t>(
                        ::GetWindowTextW(child, text.data(), static_cast<int>(text.size()))));
                    ::GetClientRect(child, &textPlace);
                    HDC dc = ::GetDC(child);
                    HGDIOBJ old =
                        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)));
                    // A copy, because DrawTextW writes its result into the rectangle it is given.
                    // With DT_CALCRECT nothing is drawn: the height grows to what the wrapped
                    // lines need, and the width grows when a single word is wider than the place.
                    // So a long name that cannot break shows up as a width beyond `textPlace`.
                    RECT r = textPlace;
                    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                                DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
                    ::SelectObject(dc, old);
                    ::ReleaseDC(child, dc);
                    needed = {r.right - r.left, r.bottom - r.top};
                }
                ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            });
            if (c.question) {
                EXPECT_EQ(dialogs.question(c.text, o), std::nullopt);
            } else {
                (void)dialogs.information(c.text, o);
            }
        }
        EXPECT_GE(box.left, work.left);
        EXPECT_LE(box.right, work.right);
        EXPECT_GE(box.top, work.top);
        EXPECT_LE(box.bottom, work.bottom);
        // Hidden buttons were not collected, so this also catches a Cancel button showing in the
        // information box.
        EXPECT_EQ(buttons.size(), c.question ? 2U : 1U);
        for (const RECT& button : buttons) {
            EXPECT_GE(button.left, box.left);
            EXPECT_LE(button.right, box.right);
            EXPECT_LE(button.bottom, work.bottom);
        }
        // An empty place means that no static control held the text, as with scrolled text, and
        // there is nothing to compare.
        if (textPlace.right > 0) {
            EXPECT_LE(needed.cx, textPlace.right) << "a line runs past the text's edge";
            EXPECT_LE(needed.cy, textPlace.bottom) << "the text is cut at the bottom";
        }
    }
}

// Carries the dialog looked for into the enumeration callback and the tooltip found back out of
// it.
struct TooltipSearch {
    HWND owner;
    HWND found;
};

// With Windows' calling convention for callbacks (stdcall on 32-bit x86),
// which a lambda's function pointer does not have.
BOOL CALLBACK findTooltip(HWND window, LPARAM data) {
    auto* s = reinterpret_cast<TooltipSearch*>(data);
    wchar_t name[32] = {};
    ::GetClassNameW(window, name, 32);
    // Other programs have tooltip windows as well, so the class alone is not enough; the owner
    // ties one to this dialog. Class names are compared without regard to case.
    if (::lstrcmpiW(name, TOOLTIPS_CLASSW) == 0 && ::GetWindow(window, GW_OWNER) == s->owner) {
        s->found = window;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

// The tooltip window of the dialog `owner`, or nullptr.
HWND tooltipOf(HWND owner) {
    // EnumWindows returns after the last callback, so a local can be passed to it. Its return
    // value is no use here, since stopping early also makes it FALSE; the result is read from the
    // struct.
    TooltipSearch search{owner, nullptr};
    ::EnumWindows(findTooltip, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The text the tooltip shows now, once it shows; "" when none shows.
std::wstring shownTip(HWND tips, HWND owner, HWND control) {
    // Tooltips come up after a delay, so this waits up to about 3 s.
    for (int i = 0; i < 300; ++i) {
        if (::IsWindowVisible(tips)) {
            wchar_t text[1024] = {};
            TTTOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            // The owner window and the control's handle together name the tool whose text is asked
            // for. The message fills the buffer behind lpszText, which works with a plain pointer
            // because the tooltip is in this same process.
            tool.hwnd = owner;
            tool.uId = reinterpret_cast<UINT_PTR>(control);
            tool.lpszText = text;
            ::SendMessageW(tips, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
            return text;
        }
        ::Sleep(10);
    }
    return L"";
}

// Rows whose names differ only late tell the whole name and folder in a
// tooltip, the prompt line too; and the list opens with the asked-for row
// in view, none selected.
TEST(Win32ListDialog, TooltipsAndTheItemInView) {
    std::vector<std::string> items = {"✅ 确认当前顺序并开始合并", "🔄 重新选择所有文件", "❌ 取消操作", "═══"};
    Options o = listOptions();
    o.title = "调整合并顺序 提示";
    // Tips go with the items by index, so the four rows ahead of the files need empty ones to keep
    // the two lists in step.
    o.itemTips = {"", "", "", ""};
    for (int i = 1; i <= 30; ++i) {
        // The row shows the number and the name; the tip has the name without the number and the
        // folder on a second line.
        items.push_back(std::to_string(i) + "." + longName("_" + std::to_string(i) + ".pdf"));
        o.itemTips.push_back(longName("_" + std::to_string(i) + ".pdf") + "\nC:\\扫描");
    }
    o.promptTip = "📄 " + longName("_B.pdf");
    // Four rows come before the files, so index 4 + 19 = 23 is file number 20, far enough down
    // that the list has to scroll.
    o.itemInView = 4 + 19;
    int top = -1;
    int visibleRows = 0;
    bool noneSelected = false;
    std::wstring rowTip, promptTip;
    Outcome<std::string> result;
    {
        Driver driver([&] {
            HWND window = waitForWindow(L"FolimoListDialog", widen(o.title));
            ASSERT_NE(window, nullptr);
            HWND list = ::GetDlgItem(window, 101);
            HWND prompt = ::GetDlgItem(window, 100);
            // Read before the pointer is moved, so it tells how the list opened.
            top = static_cast<int>(::SendMessageW(list, LB_GETTOPINDEX, 0, 0));
            RECT inside{};
            ::GetClientRect(list, &inside);
            // Counts whole rows, for instance 200 / 16 = 12. The lower bound of 1 keeps the
            // division sound should the list answer with zero or an error.
            visibleRows =
                inside.bottom / std::max(1, static_cast<int>(::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0)));
            noneSelected = ::SendMessageW(list, LB_GETCURSEL, 0, 0) == LB_ERR;
            HWND tips = tooltipOf(window);
            ASSERT_NE(tips, nullptr);
            RECT row{};
            ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(o.itemInView),
                           reinterpret_cast<LPARAM>(&row));
            // 20 pixels in and halfway down the row, first in the list's own coordinates. The real
            // pointer needs screen coordinates, while the mouse message sent after it takes those
            // of the list, so both forms are used.
            POINT at{row.left + 20, (row.top + row.bottom) / 2};
            ::ClientToScreen(list, &at);
            ::SetCursorPos(at.x, at.y);
            ::SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(20, (row.top + row.bottom) / 2));
            // All rows share the list as their tool, so the text has to follow the row under the
            // pointer.
            rowTip = shownTip(tips, window, list);
            // The row's tip is taken down before the mouse message goes to the prompt: shownTip
            // returns as soon as the tooltip window is visible and would otherwise not wait for
            // the prompt's own tip.
            RECT line{};
            ::GetWindowRect(prompt, &line);
            ::SetCursorPos(line.left + 20, (line.top + line.bottom) / 2);
            ::SendMessageW(tips, TTM_POP, 0, 0);
            ::SendMessageW(prompt, WM_MOUSEMOVE, 0, MAKELPARAM(20, (line.bottom - line.top) / 2));
            promptTip = shownTip(tips, window, prompt);
            ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        });
        result = Win32Dialogs().list("📄 当前文件(2/2)：Quarterly", items, o);
    }
    EXPECT_TRUE(noneSelected);
    EXPECT_GT(visibleRows, 0);
    // Together these put row 23 inside the visible range. With 12 rows in view and 12 on top the
    // range is 12 to 23, and 12 + 12 = 24 is just greater than 23; a top of 11 would leave the row
    // out.
    EXPECT_LE(top, o.itemInView);
    EXPECT_GT(top + visibleRows, o.itemInView);
    EXPECT_GT(top, 0) << "the list did not scroll";
    EXPECT_EQ(rowTip, widen(o.itemTips[static_cast<std::size_t>(o.itemInView)]));
    EXPECT_EQ(promptTip, widen(o.promptTip));
    EXPECT_TRUE(isCanceled(result.failure));
}

// A folder where no new file can be made is refused with a word, and the
// chooser opens again; the user then gives up. Under wine the drive Z: is
// the whole Linux file system, and nobody can create a file in its
// /proc/sys/kernel; wine's chooser cannot look at Z: itself (it fails on the
// drive's missing volume label), so the folder is reached through a
// symbolic link on C:. The test script makes that link from the Linux side
// and names it in FOLIMO_NO_NEW_FILES_FOLDER (wine makes no symbolic links
// itself); elsewhere the test makes one where the system lets it.
TEST(Win32SaveChooser, FolderThatTakesNoNewFileIsRefused) {
    test::TempDir dir;
    const char* given = std::getenv("FOLIMO_NO_NEW_FILES_FOLDER");
    // A variable that is set but empty counts as not given.
    const bool prepared = given != nullptr && *given != '\0';
    const std::wstring closed = prepared ? widen(given) : widen(dir.path()) + L"\\closed";
    // With a prepared folder the rest is not evaluated and no link is made. Otherwise the target
    // is looked at first, and creating the link may still be refused, as Windows ties it to a
    // privilege.
    const bool linked =
        prepared ||
        (::GetFileAttributesW(L"Z:\\proc\\sys\\kernel") != INVALID_FILE_ATTRIBUTES &&
         ::CreateSymbolicLinkW(closed.c_str(), L"Z:\\proc\\sys\\kernel", SYMBOLIC_LINK_FLAG_DIRECTORY));
    // The link goes before the test folder is emptied, which must not walk
    // into it; the prepared one is the script's.
    struct Unlink {
        // A reference is enough, because `closed` is declared earlier and so outlives this object.
        // Locals go in reverse order, which also puts this destructor ahead of that of `dir`.
        const std::wstring& link;
        bool ours;
        ~Unlink() {
            // RemoveDirectoryW takes away the link itself and leaves its target alone. DeleteFileW
            // is tried when the link is not accepted as a directory.
            if (ours && !::RemoveDirectoryW(link.c_str())) {
                ::DeleteFileW(link.c_str());
            }
        }
    } unlink{closed, !prepared};
    // A folder that the script promised but that is missing fails the test, whereas a system that
    // offers none only skips it.
    if (prepared) {
        ASSERT_NE(::GetFileAttributesW(closed.c_str()), INVALID_FILE_ATTRIBUTES) << "no folder " << given;
    } else if (!linked || ::GetFileAttributesW((closed + L"\\hostname").c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no folder at hand that refuses new files";
    }
    const std::wstring typed = closed + L"\\merged.pdf";
    Win32Dialogs dialogs;
    Options o;
    o.title = "保存合并后的PDF文件 拒绝";
    o.filters = {{"📄 PDF文件 (*.pdf)", {"*.pdf"}}};
    o.confirmOverwrite = true;
    // Stays empty until the refusal has been seen, and by that steers both waiting loops below.
    std::wstring said;
    bool openedAgain = false;
    Outcome<std::string> chosen;
    {
        Driver driver([&] {
            HWND chooser = waitForWindow(L"#32770", widen(o.title));
            ASSERT_NE(chooser, nullptr);
            // The whole path typed into the name field (see above).
            if (!::SetDlgItemTextW(chooser, 0x47c, typed.c_str())) {
                ::SetDlgItemTextW(chooser, 0x480, typed.c_str());
            }
            ::PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // The refusal: a box with the same title and the text.
            for (int i = 0; i < 1000 && said.empty(); ++i) {
                // The chooser and the refusal share class and title, so this may find either one.
                // Only the text of a child window tells that it is the refusal, and the search is
                // repeated until it turns up.
                HWND box = ::FindWindowW(L"#32770", widen(o.title).c_str());
                for (HWND child = box != nullptr ? ::GetWindow(box, GW_CHILD) : nullptr; child != nullptr;
                     child = ::GetWindow(child, GW_HWNDNEXT)) {
                    wchar_t text[512] = {};
                    ::GetWindowTextW(child, text, 512);
                    // Looks for the start of the message only; the full text with the folder is
                    // compared at the end.
                    if (std::wstring(text).find(L"无法在此文件夹中创建文件") != std::wstring::npos) {
                        said = text;
                        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                    }
                }
                ::Sleep(10);
            }
            for (int i = 0; i < 1000 && !openedAgain && !said.empty(); ++i) {
                // The first chooser may still be around for a moment, so its handle is ruled out.
                // The refusal has the same title too, hence the further demand for a Cancel
                // button.
                HWND again = ::FindWindowW(L"#32770", widen(o.title).c_str());
                if (again != nullptr && again != chooser && ::IsWindowVisible(again) &&
                    ::GetDlgItem(again, IDCANCEL) != nullptr) {
                    openedAgain = true;
                    ::Sleep(200);
                    ::PostMessageW(again, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                }
                ::Sleep(10);
            }
            // Whatever went wrong, nothing is left open for the next test.
            for (int i = 0; i < 100; ++i) {
                // Repeats until no window with this title is left, at most 100 times with 100 ms
                // between. Without it a dialog still open would keep saveFile from returning, and
                // the test would hang.
                HWND left = ::FindWindowW(L"#32770", widen(o.title).c_str());
                if (left == nullptr) {
                    break;
                }
                ::PostMessageW(left, WM_COMMAND, MAKEWPARAM(openedAgain ? IDCANCEL : IDOK, BN_CLICKED), 0);
                ::PostMessageW(left, WM_CLOSE, 0, 0);
                ::Sleep(100);
            }
        });
        // One call covers the first chooser, the refusal and the second chooser, and it returns
        // when the last has been cancelled.
        chosen = dialogs.saveFile(o);
    }
    // The message names the folder, without the file name that was typed.
    EXPECT_EQ(said, L"无法在此文件夹中创建文件：\n" + closed);
    EXPECT_TRUE(openedAgain);
    EXPECT_TRUE(isCanceled(chosen.failure)) << chosen.value;
}

// A taskbar object of our own, registered in this process under a class of
// its own, that records what it is told. COM objects are released, never
// deleted through their interface, which has no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class RecordingTaskbar : public ITaskbarList3 {
  public:
    // The calls in the order they came, as short words that the test compares with a whole
    // expected list.
    std::vector<std::string> calls;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_ITaskbarList || iid == IID_ITaskbarList2 ||
            iid == IID_ITaskbarList3) {
            *out = this;
            // By COM's rules a pointer handed out counts as a reference, which the receiver gives
            // back with Release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Reaching zero deletes nothing, as the object is a local variable of the test. The count is
    // there so that the test can see whether what was taken was given back.
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE HrInit() override { return record("init"); }
    // The methods that progress display does not need answer "not implemented" and leave no trace
    // in the record.
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG done, ULONGLONG total) override {
        return record("value " + std::to_string(done) + "/" + std::to_string(total));
    }
    // The two states the test expects get names; any other would show up in the record by its
    // number and fail the comparison.
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG state) override {
        return record(state == TBPF_NORMAL       ? "normal"
                      : state == TBPF_NOPROGRESS ? "none"
                                                 : "state " + std::to_string(state));
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }

    ULONG references() const { return references_; }

  private:
    HRESULT record(std::string call) {
        calls.push_back(std::move(call));
        return S_OK;
    }
    // Starts at 1 for the test's own hold on the object, so a count of 1 at the end means that no
    // one else has kept a reference.
    ULONG references_ = 1;
};

// Hands out the one recording object instead of making new ones, so the test can look at what was
// recorded. It has to outlive its registration with COM.
class RecordingTaskbarFactory : public IClassFactory {
  public:
    explicit RecordingTaskbarFactory(RecordingTaskbar& made) : made_(made) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers, since the factory lives on the test's stack and its lifetime does not depend
    // on a count.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        // QueryInterface adds the reference that the caller of CreateInstance then owns. Being
        // made as part of another object is refused.
        return outer != nullptr ? CLASS_E_NOAGGREGATION : made_.QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  private:
    RecordingTaskbar& made_;
};
#pragma GCC diagnostic pop

// {6c1e0c1a-4d0b-4b8e-9a53-0f6f1d1e5a01}: a class no system has.
constexpr CLSID kRecordingTaskbarClass = {
    0x6c1e0c1a, 0x4d0b, 0x4b8e, {0x9a, 0x53, 0x0f, 0x6f, 0x1d, 0x1e, 0x5a, 0x01}};

// The button shows the normal state at each value (capped at the maximum)
// and none once cleared, given again when the taskbar makes the button; the
// object is let go. With no such class (an older system, or wine without
// it) nothing is connected and every call does nothing.
TEST(Win32TaskbarProgress, TellsTheTaskbarAndDoesWithoutIt) {
    // COM has to be started on this thread before a class can be registered or an object made, and
    // it is ended as the last step of the test.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Never shown; the taskbar calls only need a window handle to name.
    HWND window = ::CreateWindowExW(0, L"STATIC", L"taskbar", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    RecordingTaskbar recording;
    RecordingTaskbarFactory factory(recording);
    DWORD cookie = 0;
    // With REGCLS_MULTIPLEUSE one registration can serve several creations. The cookie is what
    // takes it back later.
    ASSERT_EQ(::CoRegisterClassObject(kRecordingTaskbarClass, &factory, CLSCTX_INPROC_SERVER,
                                      REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    {
        // Lives in a block of its own, so that its destructor has run before the references are
        // counted.
        TaskbarProgress taskbar(window, kRecordingTaskbarClass);
        EXPECT_TRUE(taskbar.connected());
        // Connecting gives "init". Each show gives "normal" and a value, and 5 of 3 is capped to
        // "value 3/3". The first buttonCreated repeats that last state and value, clear gives
        // "none", and the second buttonCreated repeats "none" without a value: eleven entries in
        // all.
        taskbar.show(0, 3);
        taskbar.show(2, 3);
        taskbar.show(5, 3);
        taskbar.buttonCreated();
        taskbar.clear();
        taskbar.buttonCreated();
    }
    EXPECT_EQ(recording.calls,
              (std::vector<std::string>{"init", "normal", "value 0/3", "normal", "value 2/3", "normal",
                                        "value 3/3", "normal", "value 3/3", "none", "none"}));
    EXPECT_EQ(recording.references(), 1U) << "the taskbar's object is kept";
    ::CoRevokeClassObject(cookie);

    {
        // The same class id as before, but its registration has been revoked, so no object can be
        // made from it.
        TaskbarProgress missing(window, kRecordingTaskbarClass);
        EXPECT_FALSE(missing.connected());
        missing.show(1, 3);
        missing.clear();
    }
    // This system's own: whether it has one or not, the calls do no harm.
    {
        // Without a class id the system's own taskbar object is tried. Whether there is one
        // depends on the machine, so the answer is recorded and not checked.
        TaskbarProgress system(window);
        ::testing::Test::RecordProperty("system_taskbar_object", system.connected() ? "yes" : "no");
        system.show(1, 3);
        system.buttonCreated();
        system.clear();
    }
    ::DestroyWindow(window);
    ::CoUninitialize();
}

// What a screen reader reads through the system's accessibility objects.
std::wstring accessibleName(HWND window) {
    IAccessible* object = nullptr;
    // A failure comes back as a text of its own, so that a failed comparison shows that there was
    // no object, not merely a wrong name.
    if (FAILED(::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&object))) ||
        object == nullptr) {
        return L"(no accessible object)";
    }
    VARIANT self;
    ::VariantInit(&self);
    // CHILDID_SELF asks for the name of the object itself and not of one of its parts, such as a
    // row of the list.
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring text;
    // The call can succeed and still give no name, in which case the text stays empty. The string
    // belongs to the caller, is copied by its own length and then freed.
    if (SUCCEEDED(object->get_accName(self, &name)) && name != nullptr) {
        text.assign(name, ::SysStringLen(name));
        ::SysFreeString(name);
    }
    object->Release();
    return text;
}

// A screen reader finds each list named by its prompt line, the progress
// bar by the dialog's title, every button by its label, and a message box
// by its title.
TEST(Win32Accessibility, ListsBarsButtonsAndBoxesAreNamed) {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Pairs are gathered while the dialogs are open and compared at the end, when all of them have
    // been closed.
    struct Named {
        std::wstring expected, read;
    };
    std::vector<Named> list, bar, box;
    Win32Dialogs dialogs;
    {
        Driver driver([&] {
            HWND window = waitForWindow(L"FolimoListDialog", widen(listOptions().title));
            ASSERT_NE(window, nullptr);
            // The prompt has three lines, but its name is expected on one, with a space in place
            // of each line break.
            list.push_back({widen("📄 Folimo v1.0 ==== 第三行"), accessibleName(::GetDlgItem(window, 101))});
            list.push_back({widen(listOptions().okLabel), accessibleName(::GetDlgItem(window, IDOK))});
            list.push_back(
                {widen(listOptions().cancelLabel), accessibleName(::GetDlgItem(window, IDCANCEL))});
            ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        });
        (void)dialogs.list("📄 Folimo v1.0\n====\n第三行", kItems, listOptions());
    }
    {
        Outcome<std::unique_ptr<Progress>> opened = dialogs.progress(progressOptions());
        ASSERT_TRUE(opened.ok());
        HWND window = waitForWindow(L"FolimoProgressDialog", widen(progressOptions().title));
        ASSERT_NE(window, nullptr);
        bar.push_back({widen(progressOptions().title), accessibleName(::GetDlgItem(window, 101))});
        // progressOptions sets no label for OK, so the default "OK" is expected.
        bar.push_back({L"OK", accessibleName(::GetDlgItem(window, IDOK))});
        EXPECT_FALSE(opened.value->close().has_value());
    }
    {
        // Declared ahead of the driver, which uses it by reference from the other thread: the
        // driver is destroyed first and joins before these options go.
        Options o;
        o.title = "确认合并顺序";
        o.okLabel = "✅ 开始合并 (Enter)";
        o.cancelLabel = "🔄 重新排序 (Esc)";
        Driver driver([&] {
            HWND window = waitForWindow(L"#32770", widen(o.title));
            ASSERT_NE(window, nullptr);
            ::Sleep(100);
            // For the message box the window itself is asked, not one of its controls.
            box.push_back({widen(o.title), accessibleName(window)});
            box.push_back({widen(o.okLabel), accessibleName(::GetDlgItem(window, IDOK))});
            ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        (void)dialogs.question("✅ 确认按此顺序合并吗？", o);
    }
    ::CoUninitialize();
    for (const auto* group : {&list, &bar, &box}) {
        for (const Named& n : *group) {
            EXPECT_EQ(n.read, n.expected);
        }
    }
}

}  // namespace
}  // namespace folimo::dialog
