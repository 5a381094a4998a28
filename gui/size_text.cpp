/*
 * Turns byte counts into short text in steps of 1024, with a fixed text for files that can't be
 * queried.
 */
#include <charconv>

#include "gui/gui_main.h"
#include "platform/files.h"

namespace folimo::gui {

std::string formatSize(std::int64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    std::int64_t divisor = 1024;
    std::size_t unit = 0;
    // For 5000000 bytes n starts at 4882 and takes one turn, giving a divisor of 1048576, unit 1
    // and "4.8 MB". The largest 64-bit size stops at unit 5, the last letter.
    for (std::int64_t n = bytes / 1024; n >= 1024; n /= 1024) {
        divisor *= 1024;
        ++unit;
    }
    // to_chars rounds the exact binary value and ignores the locale, unlike
    // printf, whose decimal point follows LC_NUMERIC.
    char number[32];
    auto written =
        std::to_chars(number, number + sizeof number,
                      static_cast<double>(bytes) / static_cast<double>(divisor), std::chars_format::fixed, 1);
    std::string text(number, written.ptr);
    text += ' ';
    text += "KMGTPE"[unit];
    text += 'B';
    return text;
}

std::string GUI::getFileSize(const std::string& path) {
    platform::FileQuery query = platform::fileStatus(path);
    if (!query.ok()) {
        return "未知大小";
    }
    return formatSize(query.info.size);
}

}  // namespace folimo::gui
