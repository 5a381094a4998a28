#include "gui/gui_main.h"

namespace folimo::gui {

// Placeholder until the wizard lands: asks for files, then says plainly that
// merging is not there yet.
void GUI::mergeFiles() {
    dialog::Options options;
    options.title = "选择PDF文件（可多选）";
    options.filters = {{"📄 PDF文件 (*.pdf)", {"*.pdf"}}};
    if (!dialogs_.openFiles(options).ok()) {
        return;
    }
    dialog::Options error;
    error.title = "系统错误";
    (void)dialogs_.error("❌ 合并功能尚未完成", error);
}

void GUI::openFolder(const std::string&) {}

}  // namespace folimo::gui
