#pragma once
// Message boxes that keep their buttons on screen. A message box grows with
// its text: a long list of files would make it taller than the screen, and a
// long name or folder without spaces wider, with the buttons beyond the edge
// where a mouse cannot reach them.

#include <windows.h>

namespace folimo::dialog {

// When `box` is taller or wider than the work area of its monitor, its text
// is shown in a read-only edit control with a vertical scroll bar, as high
// and as wide as leaves the whole box inside the work area (lines broken
// inside a word that does not fit); the controls below the text move up
// with it and the box is centred in the work area. Enter and Esc still
// answer the box while the text has the focus. A box that fits is left as
// it is. Called when the box is activated; looks again when the box is
// shown, as wine lays it out only after activating it.
void keepButtonsOnScreen(HWND box);
// The same, at once only.
void keepButtonsOnScreenNow(HWND box);

}  // namespace folimo::dialog
