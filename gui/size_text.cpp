#include "gui/gui_main.h"

namespace folimo::gui {

std::string GUI::getFileSize(const std::string&) {
    return "未知大小";
}

}  // namespace folimo::gui
