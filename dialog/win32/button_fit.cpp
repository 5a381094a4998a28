/*
 * Measures the labels of the visible buttons and lays the row out again at one common width. The
 * old rectangles are all read, in the box's client coordinates, before anything moves, and the
 * later steps calculate from them. Nothing moves when no label needs more than the left button's
 * width.
 */
#include "dialog/win32/button_fit.h"

#include <algorithm>
#include <vector>

namespace folimo::dialog {

namespace {

// The width a button needs for its label in its own font: the text plus,
// on each side, room for the frame and the focus rectangle.
int labelWidth(HWND button) {
    wchar_t label[256] = {};
    int length = ::GetWindowTextW(button, label, 256);
    HDC dc = ::GetDC(button);
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0)));
    SIZE text{};
    ::GetTextExtentPoint32W(dc, label, length, &text);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(button, dc);
    // A text 100 wide with an average character width of 7 and an edge of 2 needs 100 + 14 + 8 =
    // 122.
    return text.cx + 2 * metrics.tmAveCharWidth + 2 * ::GetSystemMetrics(SM_CXEDGE) * 2;
}

}  // namespace

void fitButtonsToLabels(HWND box) {
    std::vector<HWND> buttons;
    for (int id : {IDOK, IDCANCEL}) {
        HWND button = ::GetDlgItem(box, id);
        if (button != nullptr && ::IsWindowVisible(button)) {
            buttons.push_back(button);
        }
    }
    if (buttons.empty()) {
        return;
    }
    std::vector<RECT> places;
    for (HWND button : buttons) {
        RECT r{};
        ::GetWindowRect(button, &r);
        ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
        places.push_back(r);
    }
    // Left to right, whatever the order of the ids.
    if (places.size() == 2 && places[1].left < places[0].left) {
        // Both lists are swapped so that they stay parallel; in the wrong order the gap would come
        // out negative.
        std::swap(places[0], places[1]);
        std::swap(buttons[0], buttons[1]);
    }
    int width = places[0].right - places[0].left;
    int needed = width;
    for (HWND button : buttons) {
        needed = (std::max)(needed, labelWidth(button));
    }
    if (needed == width) {
        return;
    }
    const int gap = places.size() == 2 ? places[1].left - places[0].right : 0;
    const int row = needed * static_cast<int>(buttons.size()) + gap * static_cast<int>(buttons.size() - 1);
    RECT client{};
    ::GetClientRect(box, &client);
    const int rightMargin = client.right - places.back().right;
    // Example: client width 300, right margin 10, gap 10, two buttons needing 150 each. The row is
    // 310, so the box grows by 10 + 310 + 10 - 300 = 30 and moves left by 15.
    const int grow = (std::max)(0, rightMargin + row + rightMargin - static_cast<int>(client.right));
    if (grow > 0) {
        RECT outer{};
        ::GetWindowRect(box, &outer);
        ::SetWindowPos(box, nullptr, outer.left - grow / 2, outer.top, outer.right - outer.left + grow,
                       outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // client still holds the old width, hence the added grow; in the example x is 300 + 30 - 10 -
    // 310 = 10.
    int x = client.right + grow - rightMargin - row;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        ::SetWindowPos(buttons[i], nullptr, x, places[i].top, needed, places[i].bottom - places[i].top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        x += needed + gap;
    }
}

}  // namespace folimo::dialog
