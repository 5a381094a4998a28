#include "cmd/cli/password_file.h"

#include <algorithm>
#include <memory>

#include "cmd/cli/request.h"
#include "cmd/cli/utf8_text.h"
#include "platform/input_file.h"
#include "platform/standard_input.h"

namespace folimo::cli {
namespace {

// Far beyond what any encryption uses (127 bytes at most), short enough
// that a file given by mistake is not read whole.
constexpr std::size_t kLongestPassword = 4096;
constexpr std::size_t kBom = 3;
// What is read: the longest line, a byte-order mark, "\r\n" and one byte
// more to tell a line too long.
constexpr std::size_t kMostRead = kBom + kLongestPassword + 3;

constexpr const char* kStandardInputName = "标准输入";

}  // namespace

Outcome<std::string> parsePasswordFile(std::string_view text, const std::string& name) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(kBom);
    }
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (line.size() > kLongestPassword) {
        return {{},
                Failure("密码文件 " + name + " 的第一行太长（超过 " + std::to_string(kLongestPassword) +
                            " 字节）",
                        FailureKind::Input)};
    }
    if (!isUtf8Text(line)) {
        return {{}, Failure("密码文件 " + name + " 的第一行不是UTF-8文本", FailureKind::Input)};
    }
    return {std::string(line), std::nullopt};
}

Outcome<std::string> readPasswordFile(const std::string& path) {
    if (path == kStandardStream) {
        Outcome<std::string> line = platform::readStandardInputLine(kMostRead);
        if (!line.ok()) {
            return {{}, Failure("无法读取密码: " + line.failure->text(), FailureKind::Input)};
        }
        return parsePasswordFile(line.value, kStandardInputName);
    }
    Outcome<std::unique_ptr<platform::InputFile>> opened = platform::InputFile::open(path);
    if (!opened.ok()) {
        return {{}, Failure("无法读取密码文件: " + opened.failure->text(), FailureKind::Input)};
    }
    const platform::InputFile& file = *opened.value;
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), kMostRead)), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        Outcome<std::size_t> got = file.readAt(done, text.data() + done, text.size() - done);
        if (!got.ok()) {
            return {{}, Failure("无法读取密码文件: " + got.failure->text(), FailureKind::Input)};
        }
        if (got.value == 0) {
            break;  // shorter now than at opening
        }
        done += got.value;
    }
    text.resize(done);
    return parsePasswordFile(text, path);
}

}  // namespace folimo::cli
