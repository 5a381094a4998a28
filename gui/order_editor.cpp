#include "gui/gui_main.h"

namespace folimo::gui {

Outcome<std::vector<std::string>> GUI::showFileSortDialog(const std::vector<std::string>&) {
    return {{}, Failure("取消操作")};
}

Outcome<std::string> GUI::showFilePositionDialog(const std::vector<std::string>&, std::size_t) {
    return {"↩️ 返回", std::nullopt};
}

}  // namespace folimo::gui
