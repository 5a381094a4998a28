#include "dialog/win32/tall_text.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace folimo::dialog {

void keepButtonsOnScreenNow(HWND box);

namespace {

// The scrolled text never gets lower or narrower than this (pixels), even
// on a tiny screen.
constexpr int kLeastTextHeight = 120;
constexpr int kLeastTextWidth = 200;

// The scrolled text takes the keyboard focus for scrolling by keys, but
// leaves Enter and Esc to the box, as the text did.
LRESULT CALLBACK leaveEnterAndEscToTheBox(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    auto previous = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(edit, GWLP_USERDATA));
    LRESULT result = ::CallWindowProcW(previous, edit, message, wParam, lParam);
    if (message == WM_GETDLGCODE) {
        result &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
    }
    return result;
}

// The box's text: the static control with the longest text (the icon is a
// static control too, without text). Windows and wine give it different ids.
HWND messageText(HWND box) {
    HWND found = nullptr;
    int longest = 0;
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[16] = {};
        ::GetClassNameW(child, name, 16);
        const int length = ::GetWindowTextLengthW(child);
        if (::lstrcmpiW(name, L"Static") == 0 && length > longest) {
            found = child;
            longest = length;
        }
    }
    return found;
}

RECT inClient(HWND control, HWND box) {
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// An edit control breaks lines only at CR LF.
std::wstring withCrLf(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) {
            out += L'\r';
        }
        out += text[i];
    }
    return out;
}

// The size of `content` drawn in the control's font with lines broken
// within `width`, inside a word where a word alone is wider.
SIZE drawnSize(HWND control, const std::wstring& content, int width) {
    HDC dc = ::GetDC(control);
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT wrapped{0, 0, width, 0};
    ::DrawTextW(dc, content.c_str(), static_cast<int>(content.size()), &wrapped,
                DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_EXPANDTABS | DT_NOPREFIX);
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(control, dc);
    return {wrapped.right - wrapped.left, wrapped.bottom - wrapped.top};
}

int lineHeight(HWND control) {
    HDC dc = ::GetDC(control);
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(control, dc);
    return metrics.tmHeight;
}

}  // namespace

namespace {

// Windows lays the box out before it is activated, wine only afterwards;
// the box is looked at again when it is shown.
LRESULT CALLBACK afterLayout(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(box, &afterLayout, 1);
    }
    LRESULT result = ::DefSubclassProc(box, message, wParam, lParam);
    if (message == WM_SHOWWINDOW && wParam != FALSE) {
        keepButtonsOnScreenNow(box);
    }
    return result;
}

}  // namespace

void keepButtonsOnScreen(HWND box) {
    keepButtonsOnScreenNow(box);
    ::SetWindowSubclass(box, &afterLayout, 1, 0);
}

void keepButtonsOnScreenNow(HWND box) {
    RECT outer{};
    ::GetWindowRect(box, &outer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return;
    }
    const RECT& work = monitor.rcWork;
    const int overHeight = (outer.bottom - outer.top) - (work.bottom - work.top);
    const int overWidth = (outer.right - outer.left) - (work.right - work.left);
    HWND text = messageText(box);
    // A text already replaced (hidden) is not replaced again.
    if ((overHeight <= 0 && overWidth <= 0) || text == nullptr ||
        (::GetWindowLongW(text, GWL_STYLE) & WS_VISIBLE) == 0) {
        return;
    }
    const RECT place = inClient(text, box);
    const int textHeight = place.bottom - place.top;
    const int textWidth = place.right - place.left;
    const int scrollBar = ::GetSystemMetrics(SM_CXVSCROLL);

    // The buttons (and anything else below the text) move up with it; the
    // box changes its width with the text, and its buttons keep their place
    // from the edge they were laid out from: centred buttons move by half.
    std::vector<HWND> below;
    RECT row{LONG_MAX, 0, LONG_MIN, 0};
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT r = inClient(child, box);
        if (child != text && r.top >= place.bottom) {
            below.push_back(child);
            row.left = std::min(row.left, r.left);
            row.right = std::max(row.right, r.right);
        }
    }
    const int rowWidth = below.empty() ? 0 : static_cast<int>(row.right - row.left);
    // Only a text wider than the buttons makes the box too wide here; a box
    // widened for its buttons' labels is left as wide.
    const int length = ::GetWindowTextLengthW(text);
    std::wstring content(static_cast<std::size_t>(length) + 1, L'\0');
    ::GetWindowTextW(text, content.data(), length + 1);
    content.resize(static_cast<std::size_t>(length));
    const bool tooWide = overWidth > 0 && !below.empty() && drawnSize(text, content, textWidth).cx > rowWidth;
    if (overHeight <= 0 && !tooWide) {
        return;
    }

    // Too wide (a long name without spaces): the text narrows until the box
    // fits, broken inside words as an edit control breaks them, and is as
    // high as it then needs, within the room there is.
    int newTextWidth = textWidth;
    int needed = textHeight;
    if (tooWide) {
        newTextWidth = std::max({kLeastTextWidth, rowWidth - scrollBar, textWidth - overWidth - scrollBar});
        // A line more for the edit control's own margins.
        needed = drawnSize(text, content, newTextWidth).cy + lineHeight(text);
    }
    const int newTextHeight =
        std::min(needed, std::max(textHeight - overHeight, std::min(needed, kLeastTextHeight)));
    const int shrink = textHeight - newTextHeight;
    RECT client{};
    ::GetClientRect(box, &client);
    // Never narrower than the row below with a margin on each side, the
    // smallest the box has.
    const int margin =
        std::max(0, static_cast<int>(std::min({row.left, client.right - row.right, place.left})));
    const int leastClientWidth = rowWidth + 2 * margin;
    const int widthChange =
        std::max(newTextWidth + scrollBar - textWidth,
                 below.empty() ? INT_MIN : leastClientWidth - static_cast<int>(client.right));

    HWND edit = ::CreateWindowExW(
        0, L"EDIT", withCrLf(content).c_str(),
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY, place.left, place.top,
        newTextWidth + scrollBar, newTextHeight, box, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (edit == nullptr) {
        return;
    }
    ::SendMessageW(edit, WM_SETFONT, ::SendMessageW(text, WM_GETFONT, 0, 0), FALSE);
    ::SetWindowLongPtrW(edit, GWLP_USERDATA, ::GetWindowLongPtrW(edit, GWLP_WNDPROC));
    ::SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&leaveEnterAndEscToTheBox));
    ::ShowWindow(text, SW_HIDE);

    const bool centred =
        !below.empty() && std::abs((row.left - client.left) - (client.right - row.right)) <= 2;
    const int moveRight = centred ? widthChange / 2 : widthChange;
    for (HWND child : below) {
        RECT r = inClient(child, box);
        ::SetWindowPos(child, nullptr, r.left + moveRight, r.top - shrink, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const int width = outer.right - outer.left + widthChange;
    const int height = outer.bottom - outer.top - shrink;
    const int x = work.left + std::max(0L, ((work.right - work.left) - width) / 2);
    const int y = work.top + std::max(0L, ((work.bottom - work.top) - height) / 2);
    ::SetWindowPos(box, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace folimo::dialog
