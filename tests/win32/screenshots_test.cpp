// Pictures of each dialog kind, for the documentation. Taken only when
// FOLIMO_SCREENSHOT_DIR names a folder: each dialog is shown, drawn, copied
// from the screen into <kind>.bmp there, and then cancelled.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "dialog/win32/win32_dialogs.h"
#include "platform/utf16_win32.h"
#include "tests/support/test_support.h"

namespace folimo::dialog {
namespace {

using platform::widen;

HWND waitForWindow(const wchar_t* windowClass, const std::wstring& title) {
    for (int i = 0; i < 3000; ++i) {
        HWND found = ::FindWindowW(windowClass, title.c_str());
        if (found != nullptr && ::IsWindowVisible(found)) {
            return found;
        }
        ::Sleep(10);
    }
    return nullptr;
}

// The window's rectangle of the screen as a 24-bit BMP file.
bool saveWindowImage(HWND window, const std::string& path) {
    RECT r{};
    ::GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    if (width <= 0 || height <= 0) {
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    const BOOL copied = ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
    ::GdiFlush();
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD size = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + size;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    bytes.append(static_cast<const char*>(bits), size);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    if (!copied) {
        return false;
    }
    test::writeFile(path, bytes);
    return true;
}

class Screenshots : public ::testing::Test {
  protected:
    void SetUp() override {
        auto dir = test::environmentVariable("FOLIMO_SCREENSHOT_DIR");
        if (!dir || dir->empty()) {
            GTEST_SKIP() << "FOLIMO_SCREENSHOT_DIR is not set";
        }
        dir_ = *dir;
    }

    // Shows a dialog through `show` while another thread waits for its
    // window, lets it draw, takes the picture and ends it with `end`.
    void take(const std::string& name, const wchar_t* windowClass, const std::string& title,
              const std::function<void()>& show, const std::function<void(HWND)>& end) {
        bool saved = false;
        std::thread driver([&] {
            HWND window = waitForWindow(windowClass, widen(title));
            if (window == nullptr) {
                return;
            }
            ::Sleep(700);
            saved = saveWindowImage(window, dir_ + "\\" + name + ".bmp");
            end(window);
        });
        show();
        driver.join();
        EXPECT_TRUE(saved) << name;
    }

    static Options titled(const std::string& title) {
        Options o;
        o.title = title;
        return o;
    }

    Win32Dialogs dialogs_;
    std::string dir_;
};

void postClose(HWND window) {
    ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void postCancel(HWND window) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

TEST_F(Screenshots, EachDialogKind) {
    Options menu = titled("PDF合并工具");
    menu.okLabel = "确定 (Enter)";
    menu.cancelLabel = "取消 (Esc)";
    take(
        "list-dialog", L"FolimoListDialog", menu.title,
        [&] {
            (void)dialogs_.list("📄 Folimo v1.0\n请选择要执行的操作：",
                                {"🔄 合并PDF文件", "📊 查看工具信息", "❓ 使用帮助", "🚪 退出程序"}, menu);
        },
        [](HWND window) { ::PostMessageW(::GetDlgItem(window, 101), WM_KEYDOWN, VK_ESCAPE, 0); });

    Options question = titled("确认合并顺序");
    question.okLabel = "✅ 开始合并 (Enter)";
    question.cancelLabel = "🔄 重新排序 (Esc)";
    take(
        "question-dialog", L"#32770", question.title,
        [&] {
            (void)dialogs_.question("📋 最终合并顺序：\n\n1. 第一章.pdf (1.5 KB)\n2. 附录 二.pdf (20.0 KB)",
                                    question);
        },
        postClose);

    take(
        "information-dialog", L"#32770", "合并完成",
        [&] {
            (void)dialogs_.information("✅ PDF合并成功！\n\n📁 输出文件: 合并 结果.pdf\n📄 总页数: 6",
                                       titled("合并完成"));
        },
        postClose);

    take(
        "error-dialog", L"#32770", "错误",
        [&] { (void)dialogs_.error("❌ 文件数量不足！\n\n请选择至少2个PDF文件进行合并。", titled("错误")); },
        postClose);

    // The choosers look into a folder of a few files named as users name them.
    test::TempDir folder;
    for (const char* name : {"第一章.pdf", "附录 二.pdf", "report 2025.pdf", "notes.txt"}) {
        test::writeFile(folder.file(name), "%PDF-1.4\n");
    }
    Options open = titled("选择PDF文件（可多选）");
    open.filters = {{"📄 PDF文件 (*.pdf)", {"*.pdf"}}};
    open.initialFileName = folder.path() + "\\";
    take(
        "open-chooser", L"#32770", open.title, [&] { (void)dialogs_.openFiles(open); }, postCancel);

    Options save = titled("保存合并后的PDF文件");
    save.filters = open.filters;
    save.initialFileName = folder.path() + "\\merged_20250107_093005.pdf";
    save.confirmOverwrite = true;
    take(
        "save-chooser", L"#32770", save.title, [&] { (void)dialogs_.saveFile(save); }, postCancel);

    Options progress = titled("🔄 正在合并PDF文件");
    progress.maxValue = 3;
    progress.noCancel = true;
    Outcome<std::unique_ptr<Progress>> opened = dialogs_.progress(progress);
    ASSERT_TRUE(opened.ok());
    (void)opened.value->setText("正在处理: 第一章.pdf (2/3)");
    (void)opened.value->setValue(2);
    HWND window = waitForWindow(L"FolimoProgressDialog", widen(progress.title));
    ASSERT_NE(window, nullptr);
    ::Sleep(700);
    EXPECT_TRUE(saveWindowImage(window, dir_ + "\\progress-dialog.bmp"));
    (void)opened.value->close();
}

}  // namespace
}  // namespace folimo::dialog
