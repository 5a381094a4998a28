#pragma once
// Message box buttons that fit the labels we give them. The box sizes its
// buttons for its own captions before our labels are set, so a long label
// such as "📁 打开文件夹 (Enter)" could be cut.

#include <windows.h>

namespace folimo::dialog {

// Widens the IDOK and IDCANCEL buttons of `box` (those that are visible) so
// that each label fits in the button's own font: every button gets the width
// of the widest label, never less than it had; the row keeps its right edge
// and the gaps between buttons; and the box grows, keeping its centre, when
// the row would otherwise come closer to its left side than to its right.
void fitButtonsToLabels(HWND box);

}  // namespace folimo::dialog
