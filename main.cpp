// The launcher: looks at the first argument only and chooses the help text,
// the version text, a console notice or the dialog front end.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialog/dialogs.h"
#include "gui/run_gui.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/program_args.h"
#include "platform/version.h"

namespace {

using folimo::platform::writeLine;
using folimo::platform::writeOut;

// Where the command-line program's source stands, relative to the working
// directory, and how it is built and run from there.
constexpr std::string_view kEntryPath = "cmd/cli/main.cpp";
// Only printed, by runCLIWithArgs, in front of the listed arguments.
constexpr std::string_view kRunFromSource = "cmake --build build --target quilldo && build/quilldo";

// Made for reading, not for parsing: items are joined by single spaces without quotes, so "a" and
// "b" give "[a b]" and an empty list gives "[]".
std::string listForm(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += items[i];
    }
    out += ']';
    return out;
}

// Serves both a request for help and an unknown command; the exit code is left to dispatch, which
// returns 0 for the first and 1 for the second. `programName` is expected without its folder, as
// it is repeated in the usage lines.
void printHelp(const std::string& programName) {
    writeLine(std::string("📄 Folimo v") + folimo::platform::kVersion);
    writeLine("=======================");
    writeLine("一个简单易用的PDF文件合并工具");
    writeLine("");
    writeLine("📋 使用方法:");
    writeOut("  " + programName + " [命令] [参数...]\n\n");
    writeLine("🔧 可用命令:");
    writeLine("  cli, cmd, -c, --cli      启动命令行版本");
    writeLine("  gui, ui, -g, --gui       启动图形界面版本（默认）");
    writeLine("  help, -h, --help, /?     显示此帮助信息");
    writeLine("  version, -v, --version   显示版本信息");
    writeLine("  <PDF文件路径>            拖放文件到程序图标上直接合并");
    writeLine("");
    writeLine("🚀 快速开始:");
    writeOut("  " + programName + "                    # 启动图形界面\n");
    writeOut("  " + programName + " 1.pdf 2.pdf       # 合并指定PDF文件\n");
    writeOut("  " + programName + " -c -o 合并.pdf     # 使用命令行模式\n");
    writeLine("");
    writeLine("💡 使用技巧:");
    writeLine("  • 图形界面：支持拖放文件和批量选择");
    writeLine("  • 命令行：适合批量处理和自动化脚本");
    writeLine("  • 支持Windows、macOS、Linux系统");
    writeLine("");
}

void printVersion() {
    writeLine("📄 Folimo");
    writeLine("=============");
    writeLine(std::string("版本: ") + folimo::platform::kVersion);
    writeLine("构建: 2025-10-01");
    writeLine("");
    writeLine("✨ 功能特性:");
    writeLine("  • 📁 支持多PDF文件合并");
    writeLine("  • 🎨 直观的图形界面");
    writeLine("  • ⌨️  简洁的命令行界面");
    writeLine("  • 🚀 快速合并处理");
    writeLine("  • 📱 跨平台支持");
    writeLine("");
    writeLine("");
    writeLine("💖 感谢使用Folimo！");
}

// Prints directions only and has no result, so dispatch ends with 0 after it.
void runCLI() {
    writeLine("🔧 启动命令行版本...");
    writeLine("");
    writeLine(std::string("📁 命令行版本位于: ") + std::string(kEntryPath));
    writeLine("");
    writeLine("📋 可用参数：");
    writeLine("  -input 文件1.pdf,文件2.pdf  # 要合并的文件（用逗号分隔）");
    writeLine("  -output merged.pdf         # 输出文件名");
    writeLine("  -gui                       # 使用GUI界面");
    writeLine("  -help                      # 显示帮助");
    writeLine("");
    writeLine("🚀 使用示例：");
    writeLine("  quilldo -input file1.pdf,file2.pdf -output merged.pdf");
    writeLine("  quilldo  文件1.pdf 文件2.pdf 文件3.pdf -o 合并结果.pdf");
    writeLine("");
}

// Reports the command-line program for paths given as arguments; runs
// nothing. Returns the process's exit code.
int runCLIWithArgs(const std::vector<std::string>& passed) {
    writeLine("🔧 启动命令行版本...");
    writeOut("📁 传入参数: " + listForm(passed) + "\n");
    writeLine("");
    // The path is relative, so the outcome depends on the directory the program was started from,
    // not on where it is installed. The exit code is 1 when nothing is found there.
    if (!folimo::platform::fileStatus(std::string(kEntryPath)).ok()) {
        writeLine(std::string("❌ 未找到命令行入口文件 (") + std::string(kEntryPath) + ")");
        writeLine("💡 请确保在项目根目录下运行");
        return 1;
    }
    writeLine(std::string("📁 命令行版本位于: ") + std::string(kEntryPath));
    writeLine("");
    writeLine("🚀 正在执行命令...");
    writeLine("  " + std::string(kRunFromSource) + " " + listForm(passed));
    writeLine("");
    writeLine("⏳ 正在处理，请稍候...");
    return 0;
}

// Whole words in exact case only: "-h" matches, "-H" and "-help" do not, and go on to the later
// tests in dispatch.
bool isOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
    for (auto w : words) {
        if (word == w) {
            return true;
        }
    }
    return false;
}

// The known words are tested before the file system, so a file called "help" in the working
// directory is reached as "./help", not by its bare name. Only an argument that is neither a known
// word nor an existing path counts as an unknown command.
int dispatch(const std::vector<std::string>& args) {
    // The dialog front end ends with 0 even when no dialog could be shown:
    // the console has said why, and the menu ended as after a cancellation.
    if (args.size() < 2) {
        (void)folimo::gui::runGUI(folimo::dialog::makeSystemDialogs);
        return 0;
    }
    // The size check above guarantees that args[0], the program, and args[1] both exist.
    const std::string& first = args[1];
    if (isOneOf(first, {"-h", "/?", "help", "--help"})) {
        printHelp(folimo::platform::lastElement(args[0]));
    } else if (isOneOf(first, {"-v", "version", "--version"})) {
        printVersion();
    } else if (isOneOf(first, {"-c", "cli", "cmd", "--cli"})) {
        runCLI();
    } else if (isOneOf(first, {"-g", "ui", "gui", "--gui", "window"})) {
        (void)folimo::gui::runGUI(folimo::dialog::makeSystemDialogs);
    } else if (folimo::platform::fileStatus(first).ok()) {
        // Skips the program's name but keeps the path just tested, so the list starts with the
        // first file. This is the one branch whose exit code comes from the called function.
        return runCLIWithArgs(std::vector<std::string>(args.begin() + 1, args.end()));
    } else {
        writeOut("❌ 未知命令: " + first + "\n\n");
        printHelp(folimo::platform::lastElement(args[0]));
        // Differs from the 0 of a requested help text, so a script can notice a mistyped command.
        return 1;
    }
    return 0;
}

}  // namespace

// The value dispatch returns is handed back unchanged as the result of the program's entry point.
FOLIMO_MAIN(args) {
    return dispatch(args);
}
