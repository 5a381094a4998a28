// The dialog backend on Win32. The list and progress dialogs are windows of
// our own laid out in 1/96-inch units and scaled to the window's DPI; the
// question, information and error dialogs are the system's message box with
// the program's button labels; the file dialogs are the common file chooser.
#include "dialog/win32/win32_dialogs.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

#include "dialog/chooser_rules.h"
#include "dialog/progress_states.h"
#include "dialog/win32/button_fit.h"
#include "dialog/win32/tall_text.h"
#include "dialog/win32/taskbar_progress.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/utf16_win32.h"

namespace folimo::dialog {
namespace {

using platform::narrow;
using platform::widen;

constexpr int kBaseDpi = 96;
constexpr int kFontHeightUnits = 12;
// Sent with SendMessageW from the caller's thread to the progress window. The text and value
// messages carry a pointer to the caller's local variable in lParam, so they must never be posted:
// the sender has to block until the handler is done.
constexpr UINT kSetTextMessage = WM_APP + 1;
constexpr UINT kSetValueMessage = WM_APP + 2;
constexpr UINT kCloseMessage = WM_APP + 3;

// Position and size in 1/96 inch.
struct Box {
    int left, top, width, height;
};

// The window boxes give the outer size, title bar and frame included, while control boxes are
// relative to the client area. The controls therefore end well short of 281: the rightmost edge is
// 12 + 241 = 178 + 75 = 253.
constexpr Box kListWindow{0, 0, 281, 281};
constexpr Box kListPrompt{12, 10, 241, 16};
constexpr Box kListBox{12, 30, 241, 164};
constexpr Box kListOk{95, 206, 75, 24};
constexpr Box kListCancel{178, 206, 75, 24};

constexpr Box kProgressWindow{0, 0, 281, 133};
constexpr Box kProgressText{12, 10, 241, 16};
constexpr Box kProgressBar{12, 30, 241, 16};
constexpr Box kProgressOk{178, 58, 75, 24};
constexpr Box kProgressCancel{95, 58, 75, 24};

// Reads the thread's last error, so call it straight after the call that failed, before another
// system call can replace the code.
Failure systemFailure(const char* what) {
    return platform::osFailure(what, "dialog", static_cast<int>(::GetLastError()));
}

// Functions of Windows 10 and later, looked up at run time so that the
// program still starts on older systems (and under wine versions without them).
UINT dpiOf(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up once, on the first call, and kept; null on systems that lack the function.
    // GetModuleHandleW takes no reference on the module, so nothing has to be released.
    static auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT dpi = getDpiForWindow != nullptr && window != nullptr ? getDpiForWindow(window) : 0;
    // Reached when the function is missing, there is no window, or the call returned 0. The DPI of
    // the whole screen then stands in for that of the window.
    if (dpi == 0) {
        HDC screen = ::GetDC(nullptr);
        dpi = static_cast<UINT>(::GetDeviceCaps(screen, LOGPIXELSY));
        ::ReleaseDC(nullptr, screen);
    }
    return dpi == 0 ? kBaseDpi : dpi;
}

// MulDiv multiplies in 64 bits and rounds to nearest: a 75-unit button at 120 DPI is 75 * 120 / 96
// = 93.75, so 94 pixels.
int scaled(int units, UINT dpi) {
    return ::MulDiv(units, static_cast<int>(dpi), kBaseDpi);
}

// The system's message font for this DPI, 12 units high. Owned by the caller.
HFONT messageFont(UINT dpi) {
    using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static auto forDpi = reinterpret_cast<SystemParametersInfoForDpiFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // The fallback reports metrics for the system's DPI instead of `dpi`. That does no harm here,
    // because the height is replaced below and only the face and style are kept.
    BOOL got = forDpi != nullptr
                   ? forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)
                   : ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW font = got ? metrics.lfMessageFont : LOGFONTW{};
    if (!got) {
        ::lstrcpynW(font.lfFaceName, L"Segoe UI", LF_FACESIZE);
    }
    // A negative height asks for the character height without internal leading; a positive one
    // would mean the cell height. At 144 DPI, 12 units give -18. Width 0 lets the font mapper pick
    // the matching width.
    font.lfHeight = -scaled(kFontHeightUnits, dpi);
    font.lfWidth = 0;
    return ::CreateFontIndirectW(&font);
}

void ensureCommonControls() {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);
}

// A window of ours: its controls, the font in use and where they go.
struct Laid {
    HWND control;
    Box box;
};

// Shared by both dialogs. It owns the font but not the window: whoever created the window destroys
// it, and should do so before this object goes, since the controls draw with the font without
// owning it.
struct WindowBase {
    HWND window = nullptr;
    HFONT font = nullptr;
    Box outer{};
    std::vector<Laid> controls;

    ~WindowBase() {
        if (font != nullptr) {
            ::DeleteObject(font);
        }
    }

    // Sizes the window and its controls for `dpi`; centres it on the
    // primary screen unless `suggested` (from WM_DPICHANGED) says where.
    void layout(UINT dpi, const RECT* suggested) {
        HFONT newFont = messageFont(dpi);
        // The size is computed from the 1/96-inch units every time, even when WM_DPICHANGED
        // suggests a rectangle, of which only the position is used. Rounding errors thus don't add
        // up when the window moves between monitors. The list window at 144 DPI is 281 * 1.5 =
        // 421.5, so 422 pixels wide.
        int width = scaled(outer.width, dpi);
        int height = scaled(outer.height, dpi);
        if (suggested != nullptr) {
            ::SetWindowPos(window, nullptr, suggested->left, suggested->top, width, height,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            int x = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
            int y = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
            ::SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        for (const Laid& c : controls) {
            ::SetWindowPos(c.control, nullptr, scaled(c.box.left, dpi), scaled(c.box.top, dpi),
                           scaled(c.box.width, dpi), scaled(c.box.height, dpi),
                           SWP_NOZORDER | SWP_NOACTIVATE);
            ::SendMessageW(c.control, WM_SETFONT, reinterpret_cast<WPARAM>(newFont), TRUE);
        }
        // The old font may go only now that each control has been given the new one; WM_SETFONT
        // does not make a control the owner of its font.
        if (font != nullptr) {
            ::DeleteObject(font);
        }
        font = newFont;
    }

    // Creates the control with no size and records its box; it becomes usable once layout() has
    // run. For a child window the menu parameter carries the control id, which comes back in
    // WM_COMMAND. A control that could not be created is not recorded, so layout() skips it, and
    // null is returned.
    HWND add(const wchar_t* windowClass, const std::wstring& text, DWORD style, DWORD exStyle, int id,
             Box box) {
        HWND control = ::CreateWindowExW(exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0,
                                         0, 0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                         ::GetModuleHandleW(nullptr), nullptr);
        if (control != nullptr) {
            controls.push_back({control, box});
        }
        return control;
    }
};

// Title bar with the close box only; not resizable.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

// Called each time a dialog opens. From the second time on the class already exists, which counts
// as success.
bool registerClass(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // Win32 takes a system colour in place of a brush when it is given as the colour's index plus
    // one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = name;
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void bringToFront(HWND window) {
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::SetForegroundWindow(window);
    ::BringWindowToTop(window);
}

// ---- List dialog ----

struct ListWindow : WindowBase {
    HWND list = nullptr;
    HWND prompt = nullptr;
    HWND tips = nullptr;
    HWND lastFocus = nullptr;
    bool done = false;
    int chosen = -1;
    bool accepted = false;
    std::vector<std::wstring> itemTips;
    std::wstring promptTip;
    std::wstring shownTip;  // the text the tooltip asked for last
    int tipItem = -1;       // the row under the pointer
};

// The row of `list` under the screen point, or -1.
int rowAt(HWND list, POINT screen) {
    ::ScreenToClient(list, &screen);
    LRESULT hit = ::SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(screen.x, screen.y));
    return HIWORD(hit) != 0 ? -1 : static_cast<int>(LOWORD(hit));
}

// The tooltip belongs to the whole list; when the pointer moves to another
// row, the shown tip is taken down so that the next one is asked for.
LRESULT CALLBACK listTipsFollowRows(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR data) {
    auto* self = reinterpret_cast<ListWindow*>(data);
    if (message == WM_MOUSEMOVE && self->tips != nullptr) {
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ::ClientToScreen(list, &at);
        const int row = rowAt(list, at);
        if (row != self->tipItem) {
            self->tipItem = row;
            ::SendMessageW(self->tips, TTM_POP, 0, 0);
        }
    } else if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(list, &listTipsFollowRows, 1);
    }
    return ::DefSubclassProc(list, message, wParam, lParam);
}

// The tip for the control under the pointer: the prompt's, or the row's.
void fillTip(ListWindow& self, NMTTDISPINFOW& info) {
    self.shownTip.clear();
    if (reinterpret_cast<HWND>(info.hdr.idFrom) == self.prompt) {
        self.shownTip = self.promptTip;
    } else if (reinterpret_cast<HWND>(info.hdr.idFrom) == self.list) {
        POINT at{};
        ::GetCursorPos(&at);
        const int row = rowAt(self.list, at);
        if (row >= 0 && static_cast<std::size_t>(row) < self.itemTips.size()) {
            self.shownTip = self.itemTips[static_cast<std::size_t>(row)];
        }
    }
    info.lpszText = self.shownTip.data();
}

LRESULT CALLBACK listProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ListWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case DM_GETDEFID:
            return MAKELRESULT(IDOK, DC_HASDEFID);
        case WM_COMMAND:
            if (self != nullptr && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) &&
                HIWORD(wParam) == BN_CLICKED) {
                self->accepted = LOWORD(wParam) == IDOK;
                if (self->accepted) {
                    self->chosen = static_cast<int>(::SendMessageW(self->list, LB_GETCURSEL, 0, 0));
                }
                self->done = true;
                return 0;
            }
            // A double-click only selects (LBN_DBLCLK is not acted on).
            break;
        case WM_CLOSE:
            if (self != nullptr) {
                self->done = true;
            }
            return 0;
        case WM_ACTIVATE:
            // Activation would give the focus to the window itself; keep it
            // on the list (or the control the user last focused).
            if (self != nullptr) {
                if (LOWORD(wParam) == WA_INACTIVE) {
                    HWND focus = ::GetFocus();
                    self->lastFocus = ::IsChild(window, focus) ? focus : nullptr;
                } else {
                    ::SetFocus(self->lastFocus != nullptr ? self->lastFocus : self->list);
                }
                return 0;
            }
            break;
        case WM_DPICHANGED:
            if (self != nullptr) {
                self->layout(HIWORD(wParam), reinterpret_cast<RECT*>(lParam));
            }
            return 0;
        case WM_NOTIFY:
            if (self != nullptr && reinterpret_cast<NMHDR*>(lParam)->code == TTN_GETDISPINFOW) {
                fillTip(*self, *reinterpret_cast<NMTTDISPINFOW*>(lParam));
                return 0;
            }
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// A tooltip over the list's rows and the prompt line, for the tips given.
void addTips(ListWindow& self, UINT dpi) {
    bool anyItemTip = false;
    for (const std::wstring& tip : self.itemTips) {
        anyItemTip = anyItemTip || !tip.empty();
    }
    if (!anyItemTip && self.promptTip.empty()) {
        return;
    }
    self.tips =
        ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, self.window, nullptr,
                          ::GetModuleHandleW(nullptr), nullptr);
    if (self.tips == nullptr) {
        return;
    }
    // A width makes the tooltip keep the line break between name and folder.
    ::SendMessageW(self.tips, TTM_SETMAXTIPWIDTH, 0, scaled(600, dpi));
    for (HWND control : {anyItemTip ? self.list : nullptr, self.promptTip.empty() ? nullptr : self.prompt}) {
        if (control == nullptr) {
            continue;
        }
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = self.window;
        tool.uId = reinterpret_cast<UINT_PTR>(control);
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        ::SendMessageW(self.tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    ::SetWindowSubclass(self.list, &listTipsFollowRows, 1, reinterpret_cast<DWORD_PTR>(&self));
}

// The prompt line holds one line: line breaks become spaces, and the static
// control's end ellipsis marks where the text is cut.
std::wstring oneLine(const std::string& text) {
    std::wstring wide = widen(text);
    std::wstring line;
    for (wchar_t c : wide) {
        // A CR LF pair becomes a single space, since the CR is dropped: "a\r\nb" gives "a b".
        if (c == L'\n') {
            line += L' ';
        } else if (c != L'\r') {
            line += c;
        }
    }
    return line;
}

// ---- Progress dialog ----

struct ProgressWindow : WindowBase {
    explicit ProgressWindow(std::int64_t maxValue) : states(maxValue), max(maxValue) {}
    ProgressStates states;
    std::int64_t max;
    HWND text = nullptr;
    HWND bar = nullptr;
    HWND ok = nullptr;
    TaskbarProgress* taskbar = nullptr;  // the button's progress, beside the bar's
};

// The bar works with 32-bit positions, so both its range and its position go through this clamp:
// -5 becomes 0 and 3,000,000,000 becomes 2,147,483,647.
int barPosition(std::int64_t value) {
    return value <= 0 ? 0 : (value >= INT_MAX ? INT_MAX : static_cast<int>(value));
}

// Encodes a Status as a message result: 0 no failure, 1 the cancelled outcome.
LRESULT outcomeResult(const Status& status) {
    // A Status that holds a failure tests true. Win32Progress::decode() turns the 1 back into
    // canceled() on the caller's side, so no other detail of the failure crosses the threads.
    return status ? 1 : 0;
}

LRESULT CALLBACK progressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ProgressWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
        case DM_GETDEFID:
            return MAKELRESULT(IDOK, DC_HASDEFID);
        case kSetTextMessage: {
            Status outcome = self->states.updateOutcome();
            if (self->states.open()) {
                ::SetWindowTextW(self->text, reinterpret_cast<const std::wstring*>(lParam)->c_str());
            }
            return outcomeResult(outcome);
        }
        case kSetValueMessage: {
            Status outcome = self->states.updateOutcome();
            if (self->states.open()) {
                auto value = *reinterpret_cast<const std::int64_t*>(lParam);
                ::SendMessageW(self->bar, PBM_SETPOS, static_cast<WPARAM>(barPosition(value)), 0);
                self->taskbar->show(value, self->max);
                self->states.valueApplied(value);
                ::EnableWindow(self->ok, self->states.okEnabled());
            }
            return outcomeResult(outcome);
        }
        case kCloseMessage:
            // Done or not (a failed merge closes the dialog short of the
            // end), the button shows no progress once the dialog is gone.
            self->taskbar->clear();
            self->states.closeRequested();
            ::DestroyWindow(window);
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDOK) {
                // Enter reaches here too; only the enabled OK ends the dialog.
                if (self->states.okEnabled()) {
                    self->states.userPressedOk();
                    self->taskbar->clear();
                    ::ShowWindow(window, SW_HIDE);
                }
                return 0;
            }
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDCANCEL) {
                self->states.userClosed();
                self->taskbar->clear();
                ::ShowWindow(window, SW_HIDE);
                return 0;
            }
            break;
        case WM_CLOSE:
            // The window stays until close(), hidden, so that later calls
            // still find it and get the state's answers.
            self->states.userClosed();
            self->taskbar->clear();
            ::ShowWindow(window, SW_HIDE);
            return 0;
        case WM_DPICHANGED:
            self->layout(HIWORD(wParam), reinterpret_cast<RECT*>(lParam));
            return 0;
        case WM_SETCURSOR:
            // While the work runs, the system's busy pointer over the dialog:
            // a long last file leaves the bar and the text as they are (their
            // values are fixed), and the pointer shows that the program is
            // still at work. Once the bar is full, the usual arrow.
            if (LOWORD(lParam) == HTCLIENT && self->states.open() && !self->states.okEnabled()) {
                ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_APPSTARTING)));
                return TRUE;
            }
            break;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            if (message == TaskbarProgress::buttonCreatedMessage()) {
                self->taskbar->buttonCreated();
                return 0;
            }
            break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// COM for the dialog's own thread, while it runs.
class ComOnThisThread {
  public:
    ComOnThisThread() : started_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComOnThisThread() {
        if (started_) {
            ::CoUninitialize();
        }
    }
    ComOnThisThread(const ComOnThisThread&) = delete;
    ComOnThisThread& operator=(const ComOnThisThread&) = delete;

  private:
    bool started_;
};

class Win32Progress : public Progress {
  public:
    explicit Win32Progress(const Options& options) : options_(options) {}
    // The thread has to be joined before `thread_` is destroyed, as destroying a joinable
    // std::thread terminates the program.
    ~Win32Progress() override { (void)close(); }

    // Starts the dialog's thread and waits until its window exists.
    Status open() {
        // This function owns the event and closes it after the wait. run() must signal it exactly
        // once on every path, or the caller would wait forever, and must not use it afterwards.
        HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (ready == nullptr) {
            return systemFailure("create event");
        }
        thread_ = std::thread([this, ready] { run(ready); });
        ::WaitForSingleObject(ready, INFINITE);
        ::CloseHandle(ready);
        // No window means run() has recorded its failure and is returning, so the join is short.
        // It also leaves nothing for the destructor to do.
        if (window_ == nullptr) {
            thread_.join();
            return openFailure_ ? *openFailure_ : Failure("progress dialog could not be shown");
        }
        return std::nullopt;
    }

    Status setText(const std::string& text) override {
        if (window_ == nullptr) {
            return canceled();
        }
        // The string must outlive the handler, which reads it on the other thread. It does, as
        // SendMessageW returns only after the message has been handled.
        std::wstring wide = widen(text);
        return decode(::SendMessageW(window_, kSetTextMessage, 0, reinterpret_cast<LPARAM>(&wide)));
    }

    Status setValue(std::int64_t value) override {
        if (window_ == nullptr) {
            return canceled();
        }
        return decode(::SendMessageW(window_, kSetValueMessage, 0, reinterpret_cast<LPARAM>(&value)));
    }

    // May be called again: the second call finds no window and no joinable thread and does
    // nothing. The window must be closed before the join, because the thread ends only when its
    // loop gets the quit message.
    Status close() override {
        if (window_ != nullptr) {
            ::SendMessageW(window_, kCloseMessage, 0, 0);
            window_ = nullptr;
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        return std::nullopt;
    }

  private:
    static Status decode(LRESULT result) { return result == 0 ? Status{} : Status{canceled()}; }

    void run(HANDLE ready) {
        ensureCommonControls();
        ComOnThisThread com;
        ProgressWindow self(options_.maxValue);
        self.outer = kProgressWindow;
        if (!registerClass(L"FolimoProgressDialog", progressProcedure)) {
            openFailure_ = systemFailure("register progress dialog");
            ::SetEvent(ready);
            return;
        }
        self.window = ::CreateWindowExW(WS_EX_DLGMODALFRAME, L"FolimoProgressDialog",
                                        widen(options_.title).c_str(), kDialogStyle, 0, 0, 0, 0, nullptr,
                                        nullptr, ::GetModuleHandleW(nullptr), nullptr);
        if (self.window == nullptr) {
            openFailure_ = systemFailure("create progress dialog");
            ::SetEvent(ready);
            return;
        }
        self.text = self.add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 100, kProgressText);
        // The bar does not draw its text; a screen reader names it by it.
        self.bar = self.add(PROGRESS_CLASSW, widen(options_.title), 0, 0, 101, kProgressBar);
        self.ok =
            self.add(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_DISABLED, 0, IDOK, kProgressOk);
        if (!options_.noCancel) {
            self.add(L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, IDCANCEL, kProgressCancel);
        }
        ::SendMessageW(self.bar, PBM_SETRANGE32, 0, barPosition(options_.maxValue));
        ::SendMessageW(self.bar, PBM_SETPOS, 0, 0);
        TaskbarProgress taskbar(self.window);
        taskbar.show(0, options_.maxValue);
        self.taskbar = &taskbar;
        ::SetWindowLongPtrW(self.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&self));
        self.layout(dpiOf(self.window), nullptr);
        bringToFront(self.window);
        window_ = self.window;
        ::SetEvent(ready);
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (!::IsDialogMessageW(self.window, &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
    }

    Options options_;
    std::thread thread_;
    HWND window_ = nullptr;  // set by the dialog's thread before `ready`
    Status openFailure_;
};

// ---- Message boxes ----

// The CBT hook has no user pointer: the labels for the box being opened on
// this thread wait here while MessageBoxW creates it.
thread_local const std::wstring* hookOkLabel = nullptr;
// Both labels are null outside a call of messageBox(), and null during one means that the system's
// label stays.
thread_local const std::wstring* hookCancelLabel = nullptr;
thread_local HHOOK labelHook = nullptr;

LRESULT CALLBACK renameButtons(int code, WPARAM wParam, LPARAM lParam) {
    // At activation the box and its buttons already exist, so they can be changed. This comes
    // again whenever the box is reactivated, so the steps below have to bear repeating.
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        if (hookOkLabel != nullptr) {
            ::SetDlgItemTextW(box, IDOK, hookOkLabel->c_str());
        }
        if (hookCancelLabel != nullptr) {
            ::SetDlgItemTextW(box, IDCANCEL, hookCancelLabel->c_str());
        }
        // Needs the final labels, so it comes after they are set. The height check follows,
        // working on buttons that already have their new size.
        fitButtonsToLabels(box);
        keepButtonsOnScreen(box);
        ::SetForegroundWindow(box);
        ::BringWindowToTop(box);
    }
    // The result matters: a nonzero value from a CBT hook would prevent the activation.
    return ::CallNextHookEx(labelHook, code, wParam, lParam);
}

Status messageBox(const std::string& text, const Options& options, UINT type, bool labelOk,
                  bool labelCancel) {
    // The hook holds pointers to these two strings, so they must live until MessageBoxW has
    // returned and the pointers are cleared.
    std::wstring ok = widen(options.okLabel);
    std::wstring cancel = widen(options.cancelLabel);
    hookOkLabel = labelOk ? &ok : nullptr;
    hookCancelLabel = labelCancel ? &cancel : nullptr;
    // Limited to this thread, so boxes of other threads are not touched. If the hook can't be set
    // the box still appears, with the system's labels and size.
    labelHook = ::SetWindowsHookExW(WH_CBT, renameButtons, nullptr, ::GetCurrentThreadId());
    int answer = ::MessageBoxW(nullptr, widen(text).c_str(), widen(options.title).c_str(),
                               type | MB_SETFOREGROUND | MB_TASKMODAL);
    // Taken before unhooking, which could overwrite the error of MessageBoxW.
    DWORD err = ::GetLastError();
    if (labelHook != nullptr) {
        ::UnhookWindowsHookEx(labelHook);
        labelHook = nullptr;
    }
    hookOkLabel = nullptr;
    hookCancelLabel = nullptr;
    if (answer == 0) {
        return platform::osFailure("show", "message box", static_cast<int>(err));
    }
    // Any answer but OK counts as cancelled.
    return answer == IDOK ? Status{} : Status{canceled()};
}

// ---- File choosers ----

// "name\0pattern;pattern\0...\0\0", as the chooser wants its filters.
std::wstring filterText(const std::vector<FileFilter>& filters) {
    std::wstring text;
    // A filter "PDF" with the patterns "*.pdf" and "*.PDF" gives "PDF\0*.pdf;*.PDF\0", and the
    // last NUL added after the loop ends the list. A filter without patterns gets "*".
    for (const auto& filter : filters) {
        text += widen(filter.displayName);
        text += L'\0';
        std::string patterns;
        for (const auto& p : filter.patterns) {
            patterns += (patterns.empty() ? "" : ";") + p;
        }
        text += widen(patterns.empty() ? std::string("*") : patterns);
        text += L'\0';
    }
    text += L'\0';
    return text;
}

// The system choosers take no flag to come to the front, and a hook of
// their own would give them the old look; a CBT hook on this thread sees
// their window activated and raises it (a console program's window is
// otherwise often left behind the console).
thread_local HHOOK chooserHook = nullptr;

LRESULT CALLBACK raiseChooser(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wParam);
        // Raises top-level windows only.
        if (::GetAncestor(window, GA_ROOT) == window) {
            ::SetForegroundWindow(window);
            ::BringWindowToTop(window);
        }
    }
    return ::CallNextHookEx(chooserHook, code, wParam, lParam);
}

// Keeps the hook in place for one scope, so it is removed on every way out. The handle is a single
// variable per thread, so two of these must not be alive on one thread at once; a copy would
// unhook twice.
class RaisedOnActivation {
  public:
    RaisedOnActivation() {
        chooserHook = ::SetWindowsHookExW(WH_CBT, raiseChooser, nullptr, ::GetCurrentThreadId());
    }
    ~RaisedOnActivation() {
        if (chooserHook != nullptr) {
            ::UnhookWindowsHookEx(chooserHook);
            chooserHook = nullptr;
        }
    }
    RaisedOnActivation(const RaisedOnActivation&) = delete;
    RaisedOnActivation& operator=(const RaisedOnActivation&) = delete;
};

Failure chooserFailure(DWORD code) {
    return Failure("file chooser failed (" + std::to_string(code) + ")");
}

}  // namespace

Outcome<std::string> Win32Dialogs::list(const std::string& prompt, const std::vector<std::string>& items,
                                        const Options& options) {
    ensureCommonControls();
    if (!registerClass(L"FolimoListDialog", listProcedure)) {
        return {{}, systemFailure("register list dialog")};
    }
    ListWindow self;
    self.outer = kListWindow;
    self.window =
        ::CreateWindowExW(WS_EX_DLGMODALFRAME, L"FolimoListDialog", widen(options.title).c_str(),
                          kDialogStyle, 0, 0, 0, 0, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (self.window == nullptr) {
        return {{}, systemFailure("create list dialog")};
    }
    // SS_NOTIFY: the prompt sees the pointer, for its tooltip.
    self.prompt = self.add(L"STATIC", oneLine(prompt), SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS | SS_NOTIFY, 0,
                           100, kListPrompt);
    // The list's own text is never drawn; it names the list for a screen
    // reader (which would otherwise find the prompt line only on systems that
    // look for a label before the control).
    self.list =
        self.add(L"LISTBOX", oneLine(prompt), LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP,
                 WS_EX_CLIENTEDGE, 101, kListBox);
    self.add(L"BUTTON", widen(options.okLabel), BS_DEFPUSHBUTTON | WS_TABSTOP, 0, IDOK, kListOk);
    self.add(L"BUTTON", widen(options.cancelLabel), BS_PUSHBUTTON | WS_TABSTOP, 0, IDCANCEL, kListCancel);
    for (const auto& item : items) {
        ::SendMessageW(self.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
    }
    ::SendMessageW(self.list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    for (const std::string& tip : options.itemTips) {
        self.itemTips.push_back(widen(tip));
    }
    self.promptTip = widen(options.promptTip);
    ::SetWindowLongPtrW(self.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&self));
    self.layout(dpiOf(self.window), nullptr);
    addTips(self, dpiOf(self.window));
    if (options.itemInView >= 0 && static_cast<std::size_t>(options.itemInView) < items.size()) {
        // In view, in the middle where the list is long enough; not selected.
        const int rowHeight =
            std::max(1, static_cast<int>(::SendMessageW(self.list, LB_GETITEMHEIGHT, 0, 0)));
        RECT inside{};
        ::GetClientRect(self.list, &inside);
        const int rows = std::max(1, static_cast<int>(inside.bottom - inside.top) / rowHeight);
        ::SendMessageW(self.list, LB_SETTOPINDEX,
                       static_cast<WPARAM>(std::max(0, options.itemInView - rows / 2)), 0);
    }
    bringToFront(self.window);
    ::SetFocus(self.list);

    MSG msg;
    bool quit = false;
    while (!self.done) {
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            quit = got == 0;
            break;
        }
        // The dialog manager's keys: Tab between controls, Enter for the
        // default (or focused) button, Esc for cancel, space on a button.
        if (!::IsDialogMessageW(self.window, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    ::SetWindowLongPtrW(self.window, GWLP_USERDATA, 0);
    ::DestroyWindow(self.window);
    if (quit) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
    }
    if (!self.accepted) {
        return {{}, canceled()};
    }
    if (self.chosen < 0 || static_cast<std::size_t>(self.chosen) >= items.size()) {
        return {{}, std::nullopt};
    }
    return {items[static_cast<std::size_t>(self.chosen)], std::nullopt};
}

Status Win32Dialogs::question(const std::string& text, const Options& options) {
    return messageBox(text, options, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1, true, true);
}

Status Win32Dialogs::information(const std::string& text, const Options& options) {
    // A box with only an OK button answers IDOK to Esc as well, so a failure here means that the
    // box could not be shown.
    return messageBox(text, options, MB_OK | MB_ICONINFORMATION, true, false);
}

Status Win32Dialogs::error(const std::string& text, const Options& options) {
    // Keeps the system's button label: options.okLabel is not used here.
    return messageBox(text, options, MB_OK | MB_ICONERROR, false, false);
}

Outcome<std::vector<std::string>> Win32Dialogs::openFiles(const Options& options) {
    std::wstring filters = filterText(options.filters);
    std::wstring title = widen(options.title);
    // All the selected names come back in this one buffer. When they don't fit, the chooser fails
    // with an error code, which is reported as a failure and not as cancelling.
    std::vector<wchar_t> buffer(1 << 20, L'\0');
    std::wstring initial = widen(options.initialFileName);
    // One character less than the buffer, so that a long name still leaves a final NUL.
    initial.copy(buffer.data(), buffer.size() - 1);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = options.filters.empty() ? nullptr : filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrTitle = title.c_str();
    // OFN_EXPLORER matters for the parsing below: with multiple selection, the older style
    // separates names by spaces instead of NULs.
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST |
                OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    BOOL chosen = FALSE;
    {
        RaisedOnActivation raised;
        chosen = ::GetOpenFileNameW(&ofn);
    }
    if (!chosen) {
        DWORD code = ::CommDlgExtendedError();
        // Code 0 means that the user closed or cancelled the chooser; other codes are real errors.
        return {{}, code == 0 ? canceled() : chooserFailure(code)};
    }
    // One file: its full path. Several: the folder, then each name, each
    // ended by a NUL, the whole ended by a second NUL.
    std::vector<std::string> paths;
    std::wstring first(buffer.data());
    // With "C:\docs\0a.pdf\0b.pdf\0\0", `first` is the folder and `next` points at "a.pdf". For a
    // single file the second NUL stands here instead, and `first` is already the full path.
    const wchar_t* next = buffer.data() + first.size() + 1;
    if (*next == L'\0') {
        paths.push_back(narrow(first));
    } else {
        std::string folder = narrow(first);
        while (*next != L'\0') {
            std::wstring name(next);
            paths.push_back(platform::joinPath(folder, narrow(name)));
            next += name.size() + 1;
        }
    }
    return {std::move(paths), std::nullopt};
}

Outcome<std::string> Win32Dialogs::saveFile(const Options& options) {
    std::wstring filters = filterText(options.filters);
    std::wstring title = widen(options.title);
    std::vector<wchar_t> buffer(32768, L'\0');
    const InitialName initial = splitInitialName(options.initialFileName);
    const std::wstring folder = widen(initial.folder);
    const std::wstring extension = widen(defaultExtension(initial.name));
    widen(initial.name).copy(buffer.data(), buffer.size() - 1);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = options.filters.empty() ? nullptr : filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN | OFN_HIDEREADONLY;
    if (options.confirmOverwrite) {
        ofn.Flags |= OFN_OVERWRITEPROMPT;
    }
    // The system's chooser cannot be told to test the folder itself (it
    // does only on some systems, and then with no word of it); a folder that
    // takes no new file is refused here and the chooser opens again on the
    // name that was chosen.
    for (;;) {
        BOOL chosen = FALSE;
        {
            RaisedOnActivation raised;
            chosen = ::GetSaveFileNameW(&ofn);
        }
        if (!chosen) {
            DWORD code = ::CommDlgExtendedError();
            return {{}, code == 0 ? canceled() : chooserFailure(code)};
        }
        const std::string path = narrow(buffer.data());
        if (outputCanBeWrittenAt(path)) {
            return {path, std::nullopt};
        }
        Options refusal;
        refusal.title = options.title;
        (void)messageBox(cannotCreateInFolderText(platform::folderPart(path)), refusal, MB_OK | MB_ICONERROR,
                         false, false);
        const std::wstring name = widen(platform::lastElement(path));
        std::fill(buffer.begin(), buffer.end(), L'\0');
        name.copy(buffer.data(), buffer.size() - 1);
    }
}

Outcome<std::unique_ptr<Progress>> Win32Dialogs::progress(const Options& options) {
    auto dialog = std::make_unique<Win32Progress>(options);
    // When opening fails, the object is destroyed on return. Its close() then finds no window and
    // no running thread.
    if (Status failed = dialog->open()) {
        return {nullptr, failed};
    }
    return {std::move(dialog), std::nullopt};
}

std::unique_ptr<Dialogs> makeSystemDialogs() {
    return std::make_unique<Win32Dialogs>();
}

}  // namespace folimo::dialog
