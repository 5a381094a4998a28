#include "cmd/cli/list_file.h"

#include <memory>

#include "platform/input_file.h"

namespace folimo::cli {
namespace {

constexpr std::uint64_t kLargestList = 64u << 20;

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing beyond
// U+10FFFF) without NUL, which no path can hold.
bool isUtf8Text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0) {
            return false;
        }
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned lowest = 0;  // the smallest second byte, ruling out overlong forms
        unsigned highest = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            lowest = lead == 0xE0 ? 0xA0 : 0x80;
            highest = lead == 0xED ? 0x9F : 0xBF;  // not the surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            lowest = lead == 0xF0 ? 0x90 : 0x80;
            highest = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < lowest || second > highest) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

Outcome<std::vector<std::string>> parseListFile(std::string_view text, const std::string& name) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<std::string> paths;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!isUtf8Text(line)) {
            return {{},
                    Failure("列表文件 " + name + " 第 " + std::to_string(lineNumber) + " 行不是UTF-8文本",
                            FailureKind::Input)};
        }
        if (!isBlank(line)) {
            paths.emplace_back(line);
        }
    }
    if (paths.empty()) {
        return {{}, Failure("列表文件 " + name + " 中没有文件", FailureKind::Input)};
    }
    return {std::move(paths), std::nullopt};
}

Outcome<std::vector<std::string>> readListFile(const std::string& path) {
    Outcome<std::unique_ptr<platform::InputFile>> opened = platform::InputFile::open(path);
    if (!opened.ok()) {
        return {{}, Failure("无法读取列表文件: " + opened.failure->text(), FailureKind::Input)};
    }
    const platform::InputFile& file = *opened.value;
    if (file.size() > kLargestList) {
        return {{}, Failure("列表文件 " + path + " 太大（超过 64 MiB）", FailureKind::Input)};
    }
    std::string text(static_cast<std::size_t>(file.size()), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        Outcome<std::size_t> got = file.readAt(done, text.data() + done, text.size() - done);
        if (!got.ok()) {
            return {{}, Failure("无法读取列表文件: " + got.failure->text(), FailureKind::Input)};
        }
        if (got.value == 0) {
            break;  // shorter now than at opening
        }
        done += got.value;
    }
    text.resize(done);
    return parseListFile(text, path);
}

}  // namespace folimo::cli
