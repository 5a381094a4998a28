#include "cmd/cli/counter.h"

#include <algorithm>

#include "platform/console.h"

namespace folimo::cli {

void Counter::show(std::size_t inputsMerged, std::int64_t pagesMerged) {
    draw("⏳ 正在合并: " + std::to_string(inputsMerged) + "/" + std::to_string(total_) + " 个文件, " +
         std::to_string(pagesMerged) + " 页");
}

void Counter::wipe() {
    if (shown_ > 0) {
        folimo::platform::writeError("\r" + std::string(shown_, ' ') + "\r");
        shown_ = 0;
    }
}

// Padded to the longer of this and the last line: bytes are never fewer
// than the columns they take, so nothing of the last line is left.
void Counter::draw(const std::string& line) {
    std::string text = "\r" + line;
    if (line.size() < shown_) {
        text += std::string(shown_ - line.size(), ' ');
    }
    folimo::platform::writeError(text);
    shown_ = std::max(shown_, line.size());
}

}  // namespace folimo::cli
