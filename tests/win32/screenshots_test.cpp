// Pictures of the program's own dialogs, for the documentation. Taken only
// when FOLIMO_SCREENSHOT_DIR names a folder: the dialog front end runs on the
// Win32 dialogs as in folimo.exe, through the help text, a refused single
// file and a whole merge of two files; a driver thread waits for each dialog,
// copies it from the screen into <name>.bmp there and answers it as a user
// would.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "dialog/win32/win32_dialogs.h"
#include "gui/gui_main.h"
#include "platform/clock.h"
#include "platform/utf16_win32.h"
#include "tests/support/pdf_writer.h"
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

// What the user does with one dialog: the picture to take of it (none when
// empty) and how it is answered.
struct Step {
    std::string picture;
    std::function<void(HWND)> answer;
};

// The Win32 dialogs, each call played by the next step on a driver thread.
class PlayedDialogs : public Dialogs {
  public:
    PlayedDialogs(std::string dir, std::deque<Step> steps) : dir_(std::move(dir)), steps_(std::move(steps)) {}
    ~PlayedDialogs() override {
        if (progressShot_.joinable()) {
            progressShot_.join();
        }
    }

    Outcome<std::string> list(const std::string& prompt, const std::vector<std::string>& items,
                              const Options& options) override {
        return played(L"FolimoListDialog", options.title, [&] { return real_.list(prompt, items, options); });
    }
    Status question(const std::string& text, const Options& options) override {
        return played(L"#32770", options.title, [&] { return real_.question(text, options); });
    }
    Status information(const std::string& text, const Options& options) override {
        return played(L"#32770", options.title, [&] { return real_.information(text, options); });
    }
    Status error(const std::string& text, const Options& options) override {
        return played(L"#32770", options.title, [&] { return real_.error(text, options); });
    }
    Outcome<std::vector<std::string>> openFiles(const Options& options) override {
        return played(L"#32770", options.title, [&] { return real_.openFiles(options); });
    }
    Outcome<std::string> saveFile(const Options& options) override {
        return played(L"#32770", options.title, [&] { return real_.saveFile(options); });
    }
    // The progress dialog ends by itself; its picture is taken while the
    // merge runs.
    Outcome<std::unique_ptr<Progress>> progress(const Options& options) override {
        const std::wstring title = widen(options.title);
        progressShot_ = std::thread([this, title] {
            HWND window = waitForWindow(L"FolimoProgressDialog", title);
            ::Sleep(150);
            record(window != nullptr && saveWindowImage(window, dir_ + "\\progress-dialog.bmp"));
        });
        return real_.progress(options);
    }

    bool allPlayed() const { return steps_.empty(); }
    const std::vector<bool>& saved() const { return saved_; }

  private:
    void record(bool saved) {
        std::lock_guard<std::mutex> lock(savedMutex_);
        saved_.push_back(saved);
    }

    template <class Show>
    std::invoke_result_t<Show> played(const wchar_t* windowClass, const std::string& title, Show show) {
        Step step;
        if (!steps_.empty()) {
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        std::thread driver([&] {
            HWND window = waitForWindow(windowClass, widen(title));
            if (window == nullptr) {
                return;
            }
            ::Sleep(700);
            if (!step.picture.empty()) {
                record(saveWindowImage(window, dir_ + "\\" + step.picture + ".bmp"));
            }
            if (step.answer) {
                step.answer(window);
            } else {
                ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
        });
        auto result = show();
        driver.join();
        return result;
    }

    Win32Dialogs real_;
    std::string dir_;
    std::deque<Step> steps_;
    std::mutex savedMutex_;
    std::vector<bool> saved_;
    std::thread progressShot_;
};

void press(HWND window, int button) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

// In a list dialog: selects the item at `index` and accepts.
std::function<void(HWND)> chooseItem(int index) {
    return [index](HWND window) {
        ::SendMessageW(::GetDlgItem(window, 101), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        press(window, IDOK);
    };
}

// In a file chooser: types names into the name field and accepts. The field
// is a combo box (cmb13) in the explorer-style chooser, an edit (edt1) in
// older ones.
std::function<void(HWND)> typeNames(const std::wstring& names) {
    return [names](HWND window) {
        if (!::SetDlgItemTextW(window, 0x47c, names.c_str())) {
            ::SetDlgItemTextW(window, 0x480, names.c_str());
        }
        press(window, IDOK);
    };
}

std::function<void(HWND)> pressing(int button) {
    return [button](HWND window) { press(window, button); };
}

TEST(Screenshots, TheProgramsOwnDialogs) {
    auto dir = test::environmentVariable("FOLIMO_SCREENSHOT_DIR");
    if (!dir || dir->empty()) {
        GTEST_SKIP() << "FOLIMO_SCREENSHOT_DIR is not set";
    }
    // The choosers open in the working folder, which holds a few files named
    // as users name them.
    test::TempDir folder;
    test::writeFile(folder.file("第一章.pdf"), test::simplePdf(2, "一"));
    test::writeFile(folder.file("附录 二.pdf"), test::simplePdf(3, "二"));
    test::writeFile(folder.file("report 2025.pdf"), test::simplePdf(1));
    test::writeFile(folder.file("notes.txt"), "notes\n");
    wchar_t before[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(::SetCurrentDirectoryW(widen(folder.path()).c_str()));

    // Menu items: merge 0, about 1, help 2, quit 3. The order editor's first
    // item confirms the order.
    PlayedDialogs dialogs(*dir, {
                                    {"list-dialog", chooseItem(2)},
                                    {"information-dialog", pressing(IDOK)},
                                    {"", chooseItem(0)},
                                    {"", typeNames(L"\"第一章.pdf\"")},
                                    {"error-dialog", pressing(IDOK)},
                                    {"", chooseItem(0)},
                                    {"open-chooser", typeNames(L"\"第一章.pdf\" \"附录 二.pdf\"")},
                                    {"order-editor", chooseItem(0)},
                                    {"question-dialog", pressing(IDOK)},
                                    {"save-chooser", pressing(IDOK)},
                                    {"result-dialog", pressing(IDCANCEL)},
                                    {"", chooseItem(3)},
                                });
    {
        gui::GUI gui(dialogs, platform::systemClock());
        EXPECT_EQ(gui.StartGUI(), std::nullopt);
    }
    ::SetCurrentDirectoryW(before);
    EXPECT_TRUE(dialogs.allPlayed());
    EXPECT_EQ(dialogs.saved(), std::vector<bool>(9, true));
}

}  // namespace
}  // namespace folimo::dialog
