/*
 * Loads a list file into memory under a size limit, then cuts it into lines and keeps those that
 * name a path. Reading and parsing are separate, so the parser works on text from anywhere and
 * uses the given name only in its messages. Failures carry the kind Input.
 */
#include "cmd/cli/list_file.h"

#include <memory>

#include "cmd/cli/utf8_text.h"
#include "platform/input_file.h"

namespace folimo::cli {
namespace {

constexpr std::uint64_t kLargestList = 64u << 20;

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

Outcome<std::vector<std::string>> parseListFile(std::string_view text, const std::string& name) {
    // Left in place, the mark would become part of the first path.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<std::string> paths;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a line end the rest of the text is the last line; adding 1 to npos would wrap to
        // 0 and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // This comes before the blank test, which does not count "\r" as blank.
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
    // Checked before the buffer is allocated, as the file's size sets the buffer's.
    if (file.size() > kLargestList) {
        return {{}, Failure("列表文件 " + path + " 太大（超过 64 MiB）", FailureKind::Input)};
    }
    std::string text(static_cast<std::size_t>(file.size()), '\0');
    std::size_t done = 0;
    // A read may return fewer bytes than asked for, so each one continues where the last stopped.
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
    // Drops the zero bytes that the buffer was filled with and no read replaced.
    text.resize(done);
    return parseListFile(text, path);
}

}  // namespace folimo::cli
