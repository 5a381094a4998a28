/*
 * Wraps one run of the main menu in console lines; the inner block destroys the GUI before its
 * dialogs, and both before the closing line.
 */
#include "gui/run_gui.h"

#include "gui/gui_main.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace folimo::gui {

Status runGUI(std::unique_ptr<dialog::Dialogs> (*makeDialogs)()) {
    platform::writeLine("🖼️  启动Folimo（图形界面）...");
    platform::writeLine("⏳ 正在加载界面，请稍候...");
    Status unavailable;
    {
        std::unique_ptr<dialog::Dialogs> dialogs = makeDialogs();
        GUI gui(*dialogs, platform::systemClock());
        unavailable = gui.StartGUI();
    }
    platform::writeLine("👋 程序已退出");
    return unavailable;
}

}  // namespace folimo::gui
