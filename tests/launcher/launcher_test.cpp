// The launcher run as a child process: whole stdout and exit code compared
// byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/version.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

// Starts the launcher in a temporary folder and checks its complete output and exit code against
// texts built here. The functions and constants up to the fixture build the expected output: help,
// version, command-line notice, GUI session, unknown command and the two path notices. The fixture
// creates the files that arguments may name, and run() sets up the entry file, the working folder,
// argument zero and the environment before starting the program. The help text contains the
// program name, so a test must build its expectation with the same name it passes as argument
// zero.
std::string helpText(const std::string& name) {
    return "📄 Folimo v" + std::string(platform::kVersion) +
           "\n"
           "=======================\n"
           "一个简单易用的PDF文件合并工具\n"
           "\n"
           "📋 使用方法:\n"
           "  " +
           name +
           " [命令] [参数...]\n"
           "\n"
           "🔧 可用命令:\n"
           "  cli, cmd, -c, --cli      启动命令行版本\n"
           "  gui, ui, -g, --gui       启动图形界面版本（默认）\n"
           "  help, -h, --help, /?     显示此帮助信息\n"
           "  version, -v, --version   显示版本信息\n"
           "  <PDF文件路径>            拖放文件到程序图标上直接合并\n"
           "\n"
           "🚀 快速开始:\n"
           "  " +
           name +
           "                    # 启动图形界面\n"
           "  " +
           name +
           " 1.pdf 2.pdf       # 合并指定PDF文件\n"
           "  " +
           name +
           " -c -o 合并.pdf     # 使用命令行模式\n"
           "\n"
           "💡 使用技巧:\n"
           "  • 图形界面：支持拖放文件和批量选择\n"
           "  • 命令行：适合批量处理和自动化脚本\n"
           "  • 支持Windows、macOS、Linux系统\n"
           "\n";
}

// Contains no program name, so one constant serves whatever argument zero is. The std::string in
// the middle is needed because + can't join two plain literals.
const std::string kVersion =
    "📄 Folimo\n"
    "=============\n"
    "版本: " +
    std::string(platform::kVersion) +
    "\n"
    "构建: 2025-10-01\n"
    "\n"
    "✨ 功能特性:\n"
    "  • 📁 支持多PDF文件合并\n"
    "  • 🎨 直观的图形界面\n"
    "  • ⌨️  简洁的命令行界面\n"
    "  • 🚀 快速合并处理\n"
    "  • 📱 跨平台支持\n"
    "\n"
    "\n"
    "💖 感谢使用Folimo！\n";

// Further arguments leave this text unchanged: "cmd -o x.pdf" is expected to print the same as
// "cli" alone.
const std::string kCliNotice =
    "🔧 启动命令行版本...\n"
    "\n"
    "📁 命令行版本位于: cmd/cli/main.cpp\n"
    "\n"
    "📋 可用参数：\n"
    "  -input 文件1.pdf,文件2.pdf  # 要合并的文件（用逗号分隔）\n"
    "  -output merged.pdf         # 输出文件名\n"
    "  -gui                       # 使用GUI界面\n"
    "  -help                      # 显示帮助\n"
    "\n"
    "🚀 使用示例：\n"
    "  quilldo -input file1.pdf,file2.pdf -output merged.pdf\n"
    "  quilldo  文件1.pdf 文件2.pdf 文件3.pdf -o 合并结果.pdf\n"
    "\n";

// The whole output of a session in which no dialog can open: start, loading and exit lines, with
// no error text and exit code 0.
const std::string kGuiSession =
    "🖼️  启动Folimo（图形界面）...\n"
    "⏳ 正在加载界面，请稍候...\n"
    "👋 程序已退出\n";

// The word is repeated exactly as given, including a trailing space or nothing at all, and the
// full help follows.
std::string unknown(const std::string& word, const std::string& name) {
    return "❌ 未知命令: " + word + "\n\n" + helpText(name);
}

// The list is the arguments joined by single spaces inside brackets, without quoting: "folder", "x
// y.pdf" and "nothing" become "[folder x y.pdf nothing]".
std::string pathNoticeHead(const std::string& list) {
    return "🔧 启动命令行版本...\n📁 传入参数: " + list + "\n\n";
}

// The list appears twice, in the head and again in the command line, with its brackets both times.
// Goes with exit code 0.
std::string pathNoticePresent(const std::string& list) {
    return pathNoticeHead(list) +
           "📁 命令行版本位于: cmd/cli/main.cpp\n"
           "\n"
           "🚀 正在执行命令...\n"
           "  cmake --build build --target quilldo && build/quilldo " +
           list +
           "\n"
           "\n"
           "⏳ 正在处理，请稍候...\n";
}

// Printed when the first argument names something that exists but cmd/cli/main.cpp doesn't. Goes
// with exit code 1.
std::string pathNoticeMissing(const std::string& list) {
    return pathNoticeHead(list) +
           "❌ 未找到命令行入口文件 (cmd/cli/main.cpp)\n"
           "💡 请确保在项目根目录下运行\n";
}

// What stands at cmd/cli/main.cpp in the child's working folder. A folder of that name counts as
// present, just like a file.
enum class Entry { Missing, File, Folder };

struct Case {
    const char* name;
    std::vector<std::string> args;
    Entry entry;
    std::string expected;  // "$HELP" style placeholders are not needed: built below
    int exitCode;
};

class LauncherTest : public ::testing::Test {
  protected:
    // The file "help" proves that a command word wins over a file of the same name. "b.pdf" and
    // "nothing" are deliberately not created: only the first argument has to exist for the path
    // notice.
    void SetUp() override {
        writeFile(dir.file("a.pdf"), "not looked at");
        writeFile(dir.file("help"), "a file named like a command word");
        writeFile(dir.file("第一.pdf"), "not looked at either");
        std::filesystem::create_directory(dir.file("folder"));
    }

    ProcessResult run(const std::vector<std::string>& args, Entry entry,
                      const std::string& argv0 = "folimo") {
        // One fixture serves a whole table, so the entry left by the previous case must go first.
        // Removing a folder that isn't there does no harm.
        std::filesystem::remove_all(dir.file("cmd"));
        if (entry != Entry::Missing) {
            std::filesystem::create_directories(dir.file("cmd/cli"));
            if (entry == Entry::File) {
                writeFile(dir.file("cmd/cli/main.cpp"), "int main() {}\n");
            } else {
                std::filesystem::create_directory(dir.file("cmd/cli/main.cpp"));
            }
        }
        ProcessOptions options;
        // Relative arguments such as "a.pdf" and the entry path are looked up from here, so the
        // results don't depend on where the tests are started.
        options.workingDirectory = dir.path();
        options.argv0 = argv0;
        // Keeps a display on the test machine from opening real windows, which would wait for a
        // user.
        options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        return runProcess(FOLIMO_EXE, args, options);
    }

    TempDir dir;
};

TEST_F(LauncherTest, OutputAndExitCodeByFirstArgument) {
#ifdef _WIN32
    const std::string program = "folimo.exe";
    // File names ignore case there, so "HELP" names the fixture file "help".
    const std::string upperHelp = pathNoticeMissing("[HELP]");
#else
    const std::string program = "folimo";
    const std::string upperHelp = unknown("HELP", program);
#endif
    const std::string help = helpText(program);
    // The first argument alone picks the output. Command words must match exactly: "-H", "-help"
    // and "help " with a space are all unknown.
    const std::vector<Case> cases = {
        {"-h", {"-h"}, Entry::Missing, help, 0},
        {"/?", {"/?"}, Entry::Missing, help, 0},
        {"help", {"help"}, Entry::Missing, help, 0},
        {"--help", {"--help"}, Entry::Missing, help, 0},
        {"help with more words", {"help", "x", "y"}, Entry::Missing, help, 0},
        {"-v", {"-v"}, Entry::Missing, kVersion, 0},
        {"version", {"version"}, Entry::Missing, kVersion, 0},
        {"--version", {"--version", "a.pdf"}, Entry::Missing, kVersion, 0},
        {"-c", {"-c"}, Entry::Missing, kCliNotice, 0},
        {"cli", {"cli"}, Entry::Missing, kCliNotice, 0},
        {"cmd", {"cmd", "-o", "x.pdf"}, Entry::Missing, kCliNotice, 0},
        {"--cli", {"--cli"}, Entry::Missing, kCliNotice, 0},
        // Without a display every dialog fails: the menu ends as if cancelled.
        {"no argument", {}, Entry::Missing, kGuiSession, 0},
        {"-g", {"-g"}, Entry::Missing, kGuiSession, 0},
        {"ui", {"ui"}, Entry::Missing, kGuiSession, 0},
        {"gui", {"gui"}, Entry::Missing, kGuiSession, 0},
        {"--gui", {"--gui"}, Entry::Missing, kGuiSession, 0},
        {"window", {"window", "more"}, Entry::Missing, kGuiSession, 0},
        {"-H", {"-H"}, Entry::Missing, unknown("-H", program), 1},
        {"HELP", {"HELP"}, Entry::Missing, upperHelp, 1},
        {"--Help", {"--Help"}, Entry::Missing, unknown("--Help", program), 1},
        {"-help", {"-help"}, Entry::Missing, unknown("-help", program), 1},
        {"-version", {"-version"}, Entry::Missing, unknown("-version", program), 1},
        {"trailing space", {"help "}, Entry::Missing, unknown("help ", program), 1},
        {"empty argument", {""}, Entry::Missing, unknown("", program), 1},
        {"path with entry file", {"a.pdf", "b.pdf"}, Entry::File, pathNoticePresent("[a.pdf b.pdf]"), 0},
        {"path with entry folder", {"a.pdf"}, Entry::Folder, pathNoticePresent("[a.pdf]"), 0},
        {"path without entry", {"a.pdf", "b.pdf"}, Entry::Missing, pathNoticeMissing("[a.pdf b.pdf]"), 1},
        {"folder as path",
         {"folder", "x y.pdf", "nothing"},
         Entry::File,
         pathNoticePresent("[folder x y.pdf nothing]"),
         0},
        {"folder without entry", {"folder"}, Entry::Missing, pathNoticeMissing("[folder]"), 1},
        // Arguments reach the file status query and the output unchanged.
        {"Chinese names",
         {"第一.pdf", "文件 二.pdf"},
         Entry::File,
         pathNoticePresent("[第一.pdf 文件 二.pdf]"),
         0},
        {"absolute path",
         {dir.file("a.pdf")},
         Entry::File,
         pathNoticePresent("[" + dir.file("a.pdf") + "]"),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Passes the same name the help texts above were built with; the default "folimo" would
        // not match on Windows.
        ProcessResult r = run(c.args, c.entry, program);
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.exitCode, c.exitCode);
    }
}

// Folders are dropped but the extension stays: "some/dir/Folimo-1.0.exe" gives "Folimo-1.0.exe".
// Argument zero is set freely here and need not match the program that is really started.
TEST_F(LauncherTest, HelpNamesOnlyTheLastElementOfArgumentZero) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/local/bin/folimo", "folimo"},
        {"some/dir/Folimo-1.0.exe", "Folimo-1.0.exe"},
        {"renamed", "renamed"},
    };
    for (const auto& [argv0, name] : cases) {
        SCOPED_TRACE(argv0);
        EXPECT_EQ(run({"--help"}, Entry::Missing, argv0).out, helpText(name));
        // The unknown-command output ends with the help, so it must use the same shortened name.
        ProcessResult r = run({"nothing-here"}, Entry::Missing, argv0);
        EXPECT_EQ(r.out, unknown("nothing-here", name));
        EXPECT_EQ(r.exitCode, 1);
    }
}

TEST_F(LauncherTest, UnreadablePathCountsAsUnknown) {
    // A name too long for the file system: the status query fails, not with
    // "no such file", and still gives the unknown-command output.
    const std::string longName(5000, 'x');
    // The entry file is present on purpose: if the name were taken for a path, the result would be
    // the path notice with exit code 0, clearly different from what is expected here.
    ProcessResult r = run({longName}, Entry::File);
    EXPECT_EQ(r.out, unknown(longName, "folimo"));
    EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
}  // namespace folimo::test
