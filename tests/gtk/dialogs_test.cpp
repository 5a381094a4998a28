// The GTK backend in this process, driven through a private Xvfb with real
// key and mouse events; widget state is read on the toolkit thread.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialog/dialogs.h"
#include "dialog/gtk/gtk_dialogs.h"
#include "dialog/gtk/toolkit_thread.h"
#include "tests/gtk/x_session.h"
#include "tests/support/test_support.h"

// From gdk/gdkx.h, whose X11 macros (None, Bool) clash with GoogleTest.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace folimo::test {
namespace {

using dialog::Options;

// Texts come back byte for byte, emoji and variation selectors included.
const std::vector<std::string> kItems = {"↩️ 返回", "⬆️ 上移", "🔝 移到最前", "⬇️ 下移",
                                         "🔚 移到最后"};

class GtkDialogsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        display_ = new VirtualDisplay();
        // The toolkit thread holds the display until the process ends; the
        // server is stopped after it, by an exit handler registered before
        // the thread exists (exit handlers run in reverse order).
        std::atexit([] { delete display_; });
        if (display_->ok()) {
            setenv("DISPLAY", display_->name().c_str(), 1);
            setenv("GSETTINGS_BACKEND", "memory", 1);
            dialogs_ = folimo_make_gtk_dialogs();
        }
    }
    void SetUp() override {
        if (!display_->ok()) {
            GTEST_SKIP() << "no Xvfb: " << display_->problem();
        }
    }

    static Options listOptions(const std::string& title) {
        Options options;
        options.title = title;
        options.okLabel = "确定 (Enter)";
        options.cancelLabel = "取消 (Esc)";
        return options;
    }

    // Runs a blocking dialog on a thread of its own, as the program's thread
    // would, so this thread can play the user.
    template <class F>
    static auto inBackground(F call) {
        return std::async(std::launch::async, call);
    }

    // The dialog's answer; a dialog still open after the wait is failed
    // and closed through GTK so the test program does not hang.
    template <class T>
    static T answer(std::future<T>& pending) {
        if (pending.wait_for(15s) != std::future_status::ready) {
            ADD_FAILURE() << "the dialog did not return";
            (void)dialog::gtk::runOnToolkitThread([] {
                GList* windows = gtk_window_list_toplevels();
                for (GList* w = windows; w != nullptr; w = w->next) {
                    if (gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
                        gtk_window_close(GTK_WINDOW(w->data));
                    }
                }
                g_list_free(windows);
            });
        }
        return pending.get();
    }

    static Desktop desktop() { return Desktop(display_->name()); }

    static VirtualDisplay* display_;
    static dialog::Dialogs* dialogs_;
};

VirtualDisplay* GtkDialogsTest::display_ = nullptr;
dialog::Dialogs* GtkDialogsTest::dialogs_ = nullptr;

// On the toolkit thread: the first widget of a type inside the toplevel
// window with this title.
GtkWidget* findIn(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) {
        return widget;
    }
    if (!GTK_IS_CONTAINER(widget)) {
        return nullptr;
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
        found = findIn(GTK_WIDGET(child->data), type);
    }
    g_list_free(children);
    return found;
}

GtkWidget* findWidget(const std::string& title, GType type) {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w != nullptr && found == nullptr; w = w->next) {
        const char* windowTitle = gtk_window_get_title(GTK_WINDOW(w->data));
        if (windowTitle != nullptr && title == windowTitle && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            found = findIn(GTK_WIDGET(w->data), type);
        }
    }
    g_list_free(windows);
    return found;
}

// On the toolkit thread: whether the mapped toplevel with this title asks
// to be kept above all other windows (_NET_WM_STATE_ABOVE), and whether one
// was found. A window manager would honour that hint; Xvfb has none, so the
// hint itself is what is checked.
struct WindowState {
    bool found = false;
    bool keptAbove = false;
    std::string folder;  // a file chooser's current folder
};

WindowState windowState(const std::string& title) {
    WindowState state;
    (void)dialog::gtk::runOnToolkitThread([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            GtkWidget* window = GTK_WIDGET(w->data);
            const char* windowTitle = gtk_window_get_title(GTK_WINDOW(window));
            if (windowTitle == nullptr || title != windowTitle || !gtk_widget_get_mapped(window)) {
                continue;
            }
            state.found = true;
            GdkAtom type = nullptr;
            gint format = 0;
            gint length = 0;
            guchar* data = nullptr;
            if (gdk_property_get(
                    gtk_widget_get_window(window), gdk_atom_intern_static_string("_NET_WM_STATE"),
                    gdk_atom_intern_static_string("ATOM"), 0, 64, FALSE, &type, &format, &length, &data)) {
                // Atoms come back as GdkAtom values.
                const GdkAtom above = gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE");
                auto* atoms = reinterpret_cast<GdkAtom*>(data);
                for (std::size_t i = 0; i < static_cast<std::size_t>(length) / sizeof(GdkAtom); ++i) {
                    state.keptAbove = state.keptAbove || atoms[i] == above;
                }
                g_free(data);
            }
            if (GTK_IS_FILE_CHOOSER(window)) {
                gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(window));
                state.folder = folder != nullptr ? folder : "";
                g_free(folder);
            }
        }
        g_list_free(windows);
    });
    return state;
}

// Every dialog is brought to the front when it opens but not pinned there,
// so the folder that the file manager opens can cover it.
TEST_F(GtkDialogsTest, DialogsAreNotKeptAbove) {
    const std::vector<std::pair<std::string, std::function<void(const Options&)>>> dialogs = {
        {"列表", [](const Options& o) { (void)dialogs_->list("选择", kItems, o); }},
        {"信息", [](const Options& o) { (void)dialogs_->information("✅ 合并完成", o); }},
        {"问题", [](const Options& o) { (void)dialogs_->question("✅ 确认？", o); }},
        {"错误", [](const Options& o) { (void)dialogs_->error("❌ 失败", o); }},
        {"打开", [](const Options& o) { (void)dialogs_->openFiles(o); }},
        {"保存", [](const Options& o) { (void)dialogs_->saveFile(o); }},
    };
    for (const auto& [title, show] : dialogs) {
        SCOPED_TRACE(title);
        Options options = listOptions(title);
        auto pending = inBackground([&, show = show] {
            show(options);
            return true;
        });
        std::string window = desktop().waitForWindow("^" + title + "$");
        ASSERT_FALSE(window.empty());
        WindowState state = windowState(title);
        EXPECT_TRUE(state.found);
        EXPECT_FALSE(state.keptAbove);
        desktop().keys(window, {"Escape"});
        answer(pending);
    }
}

// With no folder given, a chooser opens in the working directory until a
// file has been chosen, then in the folder of the file chosen last (by
// either chooser). This test must be the first of this program to choose a
// file, so it comes before every other chooser test.
TEST_F(GtkDialogsTest, ChooserOpensInTheFolderOfTheLastChoice) {
    TempDir first;
    TempDir second;
    writeFile(first.file("a.pdf"), "%PDF-1.4\n");
    const std::string working = std::filesystem::current_path().string();
    Options options;
    options.title = "选择文件";
    options.filters = {{"📄 PDF文件 (*.pdf)", {"*.pdf"}}};

    // Opens the chooser, reports the folder it opened in, then either
    // chooses `choose` (typed into its location bar) or cancels.
    auto openedIn = [&](bool save, const std::string& choose) {
        auto pending = inBackground([&] {
            return save ? dialogs_->saveFile(options).failure : dialogs_->openFiles(options).failure;
        });
        std::string window = desktop().waitForWindow("^选择文件$");
        WindowState state = windowState("选择文件");
        if (!window.empty() && !choose.empty()) {
            (void)dialog::gtk::runOnToolkitThread([&] {
                GList* windows = gtk_window_list_toplevels();
                for (GList* w = windows; w != nullptr; w = w->next) {
                    if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
                        if (save) {
                            gtk_file_chooser_set_current_folder(
                                GTK_FILE_CHOOSER(w->data),
                                std::filesystem::path(choose).parent_path().c_str());
                            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(w->data), "out.pdf");
                        } else {
                            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(w->data), choose.c_str());
                        }
                    }
                }
                g_list_free(windows);
            });
        }
        for (int attempt = 0; attempt < 20 && !window.empty(); ++attempt) {
            desktop().keys(window, {choose.empty() ? "Escape" : "Return"});
            if (desktop().waitUntilClosed(window, 1s)) {
                break;
            }
        }
        Status got = answer(pending);
        EXPECT_EQ(!got.has_value(), !choose.empty());
        return state.folder;
    };

    EXPECT_EQ(openedIn(false, ""), working);
    EXPECT_EQ(openedIn(true, ""), working);
    EXPECT_EQ(openedIn(false, first.file("a.pdf")), working);
    EXPECT_EQ(openedIn(false, ""), first.path());
    EXPECT_EQ(openedIn(true, second.file("out.pdf")), first.path());
    EXPECT_EQ(openedIn(false, ""), second.path());
}

TEST_F(GtkDialogsTest, ListAnswersByKeyboard) {
    struct Case {
        std::string name;
        std::vector<std::string> keys;
        std::string text;
        bool canceled;
    };
    const std::vector<Case> cases = {
        {"second item, Enter on the list", {"Down", "Down", "Return"}, kItems[1], false},
        {"last item, Enter on the focused OK button", {"End", "Tab", "Return"}, kItems[4], false},
        {"Enter with nothing selected", {"Return"}, "", false},
        {"Esc", {"Down", "Escape"}, "", true},
        {"space on the focused cancel button", {"Down", "Tab", "Tab", "space"}, "", true},
        // Every key that moves the cursor selects the row it lands on, even
        // the row the cursor already stood on.
        {"Home", {"Home", "Return"}, kItems[0], false},
        {"End, then Home", {"End", "Home", "Return"}, kItems[0], false},
        {"Page Up on the first row", {"Down", "Page_Up", "Return"}, kItems[0], false},
        {"Page Down", {"Page_Down", "Return"}, kItems[4], false},
        {"Up", {"End", "Up", "Return"}, kItems[3], false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string title = "列表 " + std::to_string(i);
        auto pending = inBackground(
            [&] { return dialogs_->list("请选择调整操作：\n第二行", kItems, listOptions(title)); });
        std::string window = desktop().waitForWindow("^" + title + "$");
        ASSERT_FALSE(window.empty());
        desktop().keys(window, c.keys);
        Outcome<std::string> got = answer(pending);
        EXPECT_EQ(got.value, c.text);
        EXPECT_EQ(dialog::isCanceled(got.failure), c.canceled);
        EXPECT_EQ(got.failure.has_value(), c.canceled);
    }
}

TEST_F(GtkDialogsTest, DoubleClickOnlySelects) {
    const std::string title = "双击";
    auto pending = inBackground([&] { return dialogs_->list("提示", kItems, listOptions(title)); });
    std::string window = desktop().waitForWindow("^" + title + "$");
    ASSERT_FALSE(window.empty());

    // Where the third row stands on the screen.
    int x = -1;
    int y = -1;
    ASSERT_FALSE(dialog::gtk::runOnToolkitThread([&] {
        GtkWidget* list = findWidget(title, GTK_TYPE_TREE_VIEW);
        if (list == nullptr) {
            return;
        }
        GtkTreePath* row = gtk_tree_path_new_from_indices(2, -1);
        GdkRectangle area;
        gtk_tree_view_get_background_area(GTK_TREE_VIEW(list), row, nullptr, &area);
        gtk_tree_path_free(row);
        int originX = 0;
        int originY = 0;
        gdk_window_get_origin(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(list)), &originX, &originY);
        x = originX + 20;
        y = originY + area.y + area.height / 2;
    }));
    ASSERT_GE(x, 0);
    desktop().doubleClick(x, y);

    EXPECT_EQ(pending.wait_for(500ms), std::future_status::timeout) << "a double-click confirmed the list";
    desktop().keys(window, {"Return"});
    Outcome<std::string> got = answer(pending);
    EXPECT_EQ(got.value, kItems[2]);
    EXPECT_FALSE(got.failure);
}

TEST_F(GtkDialogsTest, QuestionAcceptsOnlyThroughOk) {
    struct Case {
        std::vector<std::string> keys;
        bool accepted;
    };
    const std::vector<Case> cases = {{{"Return"}, true}, {{"Escape"}, false}, {{"Tab", "Return"}, false}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string title = "确认 " + std::to_string(i);
        Options options = listOptions(title);
        auto pending = inBackground([&] { return dialogs_->question("✅ 确认按此顺序合并吗？", options); });
        std::string window = desktop().waitForWindow("^" + title + "$");
        ASSERT_FALSE(window.empty());
        desktop().keys(window, cases[i].keys);
        Status got = answer(pending);
        EXPECT_EQ(!got.has_value(), cases[i].accepted) << i;
        if (got) {
            EXPECT_TRUE(dialog::isCanceled(got)) << i;
        }
    }
}

// The merge wizard's confirmation text for this many files.
std::string confirmationText(int files) {
    std::string text = "📋 最终合并顺序：\n\n";
    for (int i = 1; i <= files; ++i) {
        text += std::to_string(i) + ". 扫描文档_" + std::to_string(i) + ".pdf (1.25 MB)\n";
    }
    return text + "\n📊 总计: " + std::to_string(files) + " 个文件\n\n✅ 确认按此顺序合并吗？";
}

struct ScreenBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int bottom() const { return y + height; }
};

// On the toolkit thread: where the mapped dialog with this title, its first
// button (OK) and its text stand on the screen, the text's visible part, and
// the work area of the monitor it is on.
struct MessageGeometry {
    bool found = false;
    ScreenBox window;
    ScreenBox ok;
    ScreenBox text;         // the whole label, scrolled or not
    ScreenBox textVisible;  // what of it shows: the scrolled area, else the label
    ScreenBox workArea;
};

ScreenBox boxOf(GtkWidget* widget) {
    ScreenBox box;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    gdk_window_get_origin(gtk_widget_get_window(top), &box.x, &box.y);
    int dx = 0;
    int dy = 0;
    gtk_widget_translate_coordinates(widget, top, 0, 0, &dx, &dy);
    box.x += dx;
    box.y += dy;
    box.width = gtk_widget_get_allocated_width(widget);
    box.height = gtk_widget_get_allocated_height(widget);
    return box;
}

MessageGeometry messageGeometry(const std::string& title) {
    MessageGeometry geometry;
    (void)dialog::gtk::runOnToolkitThread([&] {
        GtkWidget* ok = findWidget(title, GTK_TYPE_BUTTON);
        GtkWidget* text = findWidget(title, GTK_TYPE_LABEL);
        if (ok == nullptr || text == nullptr || !gtk_widget_get_mapped(ok)) {
            return;
        }
        geometry.found = true;
        GtkWidget* window = gtk_widget_get_toplevel(ok);
        geometry.window = boxOf(window);
        geometry.ok = boxOf(ok);
        geometry.text = boxOf(text);
        GtkWidget* scroller = gtk_widget_get_ancestor(text, GTK_TYPE_SCROLLED_WINDOW);
        geometry.textVisible = boxOf(scroller != nullptr ? scroller : text);
        GdkRectangle area;
        gdk_monitor_get_workarea(
            gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(window)),
            &area);
        geometry.workArea = {area.x, area.y, area.width, area.height};
    });
    return geometry;
}

// However long the text, the dialog stays inside the work area with its
// buttons, and a mouse user can accept; a text that fits is shown whole.
TEST_F(GtkDialogsTest, TallTextKeepsTheButtonsOnScreen) {
    for (int files : {3, 30, 300}) {
        SCOPED_TRACE(files);
        const std::string title = "确认合并顺序 " + std::to_string(files);
        Options options;
        options.title = title;
        options.okLabel = "✅ 开始合并 (Enter)";
        options.cancelLabel = "🔄 重新排序 (Esc)";
        const std::string text = confirmationText(files);
        auto pending = inBackground([&] { return dialogs_->question(text, options); });
        ASSERT_FALSE(desktop().waitForWindow("^" + title + "$").empty());
        MessageGeometry g;
        for (int i = 0; i < 50 && !(g = messageGeometry(title)).found; ++i) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(g.found);
        EXPECT_GE(g.window.y, g.workArea.y);
        EXPECT_LE(g.window.bottom(), g.workArea.bottom());
        EXPECT_LE(g.ok.bottom(), g.workArea.bottom());
        if (files == 3) {
            EXPECT_EQ(g.textVisible.height, g.text.height) << "a short text is cut";
        }
        desktop().click(g.ok.x + g.ok.width / 2, g.ok.y + g.ok.height / 2);
        EXPECT_EQ(answer(pending), std::nullopt);
    }
}

// On the toolkit thread: the X window of a visible message box that the
// chooser shows over itself, or "" when there is none yet.
std::string messageBoxOverChooser() {
    std::string found;
    (void)dialog::gtk::runOnToolkitThread([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            GtkWidget* window = GTK_WIDGET(w->data);
            if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_mapped(window)) {
                found = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
            }
        }
        g_list_free(windows);
    });
    return found;
}

// On the toolkit thread: the text of the message box over the chooser.
std::string messageBoxText() {
    std::string text;
    (void)dialog::gtk::runOnToolkitThread([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
                gchar* shown = nullptr;
                g_object_get(w->data, "text", &shown, nullptr);
                text = shown != nullptr ? shown : "";
                g_free(shown);
            }
        }
        g_list_free(windows);
    });
    return text;
}

std::string waitForMessageBox() {
    for (int i = 0; i < 100; ++i) {
        std::string box = messageBoxOverChooser();
        if (!box.empty()) {
            return box;
        }
        std::this_thread::sleep_for(50ms);
    }
    return "";
}

TEST_F(GtkDialogsTest, OpenChooserListsPdfInAnyCase) {
    TempDir dir;
    for (const char* name : {"a.pdf", "B.PDF", "c.txt"}) {
        writeFile(dir.file(name), "%PDF-1.4\n");
    }
    Options options;
    options.title = "打开 PDF";
    options.filters = {{"📄 PDF文件 (*.pdf)", {"*.pdf"}}};
    auto pending = inBackground([&] { return dialogs_->openFiles(options); });
    std::string window = desktop().waitForWindow("^打开 PDF$");
    ASSERT_FALSE(window.empty());
    // The folder is opened and every listed file selected on the toolkit
    // thread, until the chooser reports both PDFs (it lists a folder
    // asynchronously); the filter decides what "every" is. Enter accepts.
    auto selectAll = [&] {
        std::size_t count = 0;
        (void)dialog::gtk::runOnToolkitThread([&] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w != nullptr; w = w->next) {
                if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
                    GtkFileChooser* chooser = GTK_FILE_CHOOSER(w->data);
                    gchar* folder = gtk_file_chooser_get_current_folder(chooser);
                    if (folder == nullptr || dir.path() != folder) {
                        gtk_file_chooser_set_current_folder(chooser, dir.path().c_str());
                    }
                    g_free(folder);
                    gtk_file_chooser_select_all(chooser);
                    GSList* files = gtk_file_chooser_get_filenames(chooser);
                    count = g_slist_length(files);
                    g_slist_free_full(files, g_free);
                }
            }
            g_list_free(windows);
        });
        return count;
    };
    for (int attempt = 0; attempt < 50 && selectAll() < 2; ++attempt) {
        std::this_thread::sleep_for(100ms);
    }
    desktop().keys(window, {"Return"});
    Outcome<std::vector<std::string>> got = answer(pending);
    ASSERT_FALSE(got.failure);
    std::sort(got.value.begin(), got.value.end());
    EXPECT_EQ(got.value, (std::vector<std::string>{dir.file("B.PDF"), dir.file("a.pdf")}));
    // Inputs are not the user's recent documents.
    (void)dialog::gtk::runOnToolkitThread([&] {
        for (const std::string& path : got.value) {
            gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
            EXPECT_FALSE(gtk_recent_manager_has_item(gtk_recent_manager_get_default(), uri)) << path;
            g_free(uri);
        }
    });
}

TEST_F(GtkDialogsTest, SaveChooserNamesAndRefusals) {
    TempDir dir;
    writeFile(dir.file("old.pdf"), "old");
    writeFile(dir.file("locked.pdf"), "locked");
    std::filesystem::permissions(dir.file("locked.pdf"), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::group_read |
                                                             std::filesystem::perms::others_read);
    struct Case {
        std::string name;
        std::string typed;         // replaces the proposed name; empty keeps it
        bool messageBox;           // the chooser refuses or asks; the box is declined
        std::string path;          // what comes back; empty: cancelled
        std::string initial = "";  // empty: the proposed name in the test's folder
        std::string boxText = "";  // what the box says, when checked
    };
    const std::vector<Case> cases = {
        {"proposed name in the proposed folder", "", false, dir.file("merged_20250107_093005.pdf")},
        {"typed without extension", "report", false, dir.file("report.pdf")},
        {"existing file, replacing declined", "old", true, ""},
        {"read-only file refused", "locked.pdf", true, ""},
        // Even the administrator cannot create a file in /proc.
        {"folder that takes no new file refused", "", true, "", "/proc/merged_20250107_093005.pdf",
         "无法在此文件夹中创建文件：\n/proc"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Options options;
        options.title = "保存 " + std::to_string(i);
        options.filters = {{"📄 PDF文件 (*.pdf)", {"*.pdf"}}};
        options.initialFileName = c.initial.empty() ? dir.file("merged_20250107_093005.pdf") : c.initial;
        options.confirmOverwrite = true;
        auto pending = inBackground([&] { return dialogs_->saveFile(options); });
        std::string window = desktop().waitForWindow("^" + options.title + "$");
        ASSERT_FALSE(window.empty());
        if (!c.typed.empty()) {
            desktop().keys(window, {"ctrl+a"});
            desktop().type(window, c.typed);
        }
        for (int attempt = 0; attempt < 5 && messageBoxOverChooser().empty(); ++attempt) {
            desktop().keys(window, {"Return"});
            if (desktop().waitUntilClosed(window, 1500ms)) {
                break;
            }
        }
        if (c.messageBox) {
            std::string box = waitForMessageBox();
            ASSERT_FALSE(box.empty());
            if (!c.boxText.empty()) {
                EXPECT_EQ(messageBoxText(), c.boxText);
            }
            desktop().keys(box, {"Escape"});
            ASSERT_TRUE(desktop().waitUntilClosed(box));
            // Still open after the refusal; the user gives up.
            EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
            desktop().keys(window, {"Escape"});
        }
        Outcome<std::string> got = answer(pending);
        EXPECT_EQ(got.value, c.path);
        EXPECT_EQ(dialog::isCanceled(got.failure), c.path.empty());
    }
}

TEST_F(GtkDialogsTest, ProgressStateTable) {
    enum class End { Esc, CloseBox, Ok };
    // One call per case: an ASSERT ends that case only, and every case reports.
    const auto check = [&](const auto& end) {
        std::string title = "进度 " + std::to_string(static_cast<int>(end));
        SCOPED_TRACE(title);
        Options options;
        options.title = title;
        options.maxValue = 3;
        options.noCancel = true;
        Outcome<std::unique_ptr<dialog::Progress>> opened = dialogs_->progress(options);
        ASSERT_TRUE(opened.ok());
        dialog::Progress& progress = *opened.value;

        auto okEnabled = [&] {
            bool enabled = false;
            (void)dialog::gtk::runOnToolkitThread([&] {
                GtkWidget* ok = findWidget(title, GTK_TYPE_BUTTON);
                enabled = ok != nullptr && gtk_widget_get_sensitive(ok);
            });
            return enabled;
        };
        // The busy pointer over the dialog while the work runs, none once
        // the bar is full.
        auto busyPointer = [&] {
            std::string name;
            (void)dialog::gtk::runOnToolkitThread([&] {
                GtkWidget* ok = findWidget(title, GTK_TYPE_BUTTON);
                GdkCursor* cursor =
                    ok != nullptr ? gdk_window_get_cursor(gtk_widget_get_window(gtk_widget_get_toplevel(ok)))
                                  : nullptr;
                name = cursor != nullptr ? "busy" : "";
            });
            return name;
        };
        EXPECT_EQ(busyPointer(), "busy");
        EXPECT_FALSE(progress.setText("正在处理: a.pdf (1/3)"));
        EXPECT_FALSE(progress.setValue(2));
        EXPECT_FALSE(okEnabled());
        EXPECT_EQ(busyPointer(), "busy");
        EXPECT_FALSE(progress.setValue(3));
        EXPECT_TRUE(okEnabled());
        EXPECT_EQ(busyPointer(), "");

        std::string window = desktop().waitForWindow("^" + title + "$");
        ASSERT_FALSE(window.empty());
        if (end == End::Esc) {
            desktop().keys(window, {"Escape"});
        } else if (end == End::Ok) {
            desktop().keys(window, {"Tab", "space"});
        } else {
            // No window manager draws a close box; ask GTK to close the
            // window as one would.
            (void)dialog::gtk::runOnToolkitThread([&] {
                GtkWidget* button = findWidget(title, GTK_TYPE_BUTTON);
                gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(button)));
            });
        }
        ASSERT_TRUE(desktop().waitUntilGone("^" + title + "$"));

        Status afterUser = end == End::Ok ? Status() : dialog::canceled();
        EXPECT_EQ(progress.setText("正在合并文件..."), afterUser);
        EXPECT_EQ(progress.setValue(3), afterUser);
        EXPECT_FALSE(progress.close());
        EXPECT_FALSE(progress.close());
    };
    for (End end : {End::Esc, End::CloseBox, End::Ok}) {
        check(end);
    }
}

TEST_F(GtkDialogsTest, ProgressCloseTakesTheWindowDown) {
    Options options;
    options.title = "进度 关闭";
    options.maxValue = 2;
    options.noCancel = true;
    Outcome<std::unique_ptr<dialog::Progress>> opened = dialogs_->progress(options);
    ASSERT_TRUE(opened.ok());
    EXPECT_FALSE(desktop().waitForWindow("^进度 关闭$").empty());
    EXPECT_FALSE(opened.value->close());
    // Gone already when close returned.
    EXPECT_TRUE(desktop().waitUntilGone("^进度 关闭$", 0ms));
    EXPECT_EQ(opened.value->setText("x"), dialog::canceled());
    EXPECT_FALSE(opened.value->close());
}

// On the toolkit thread: every widget of a type inside a widget, in order.
void collect(GtkWidget* widget, GType type, std::vector<GtkWidget*>& found) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) {
        found.push_back(widget);
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child != nullptr; child = child->next) {
            collect(GTK_WIDGET(child->data), type, found);
        }
        g_list_free(children);
    }
}

GtkWidget* mappedWindow(const std::string& title) {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w != nullptr; w = w->next) {
        const char* windowTitle = gtk_window_get_title(GTK_WINDOW(w->data));
        if (windowTitle != nullptr && title == windowTitle && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
            found = GTK_WIDGET(w->data);
        }
    }
    g_list_free(windows);
    return found;
}

// A name without spaces, as long as one a user may well have.
std::string longName(const std::string& end) {
    std::string name = "Quarterly_financial_report_for_the_board";
    while (name.size() < 190) {
        name += "_revised";
    }
    return name + end;
}

// However long a name or folder without spaces, a message box stays inside
// the work area in both directions, every button of it too, and no line of
// its text is wider than the text's room: a word that does not fit breaks
// inside itself.
TEST_F(GtkDialogsTest, LongNamesStayInsideTheWorkArea) {
    struct Case {
        std::string name;
        bool question;
        std::string text;
    };
    std::string manyFiles = "📋 最终合并顺序：\n\n1. " + longName("_A.pdf") + " (1.25 MB)\n";
    for (int i = 2; i <= 300; ++i) {
        manyFiles += std::to_string(i) + ". 扫描文档_" + std::to_string(i) + ".pdf (1.25 MB)\n";
    }
    manyFiles += "\n📊 总计: 300 个文件\n\n✅ 确认按此顺序合并吗？";
    const std::vector<Case> cases = {
        {"confirmation of two files", true,
         "📋 最终合并顺序：\n\n1. " + longName("_A.pdf") + " (1.25 MB)\n2. " + longName("_B.pdf") +
             " (1.25 MB)\n\n📊 总计: 2 个文件\n\n✅ 确认按此顺序合并吗？"},
        {"confirmation of 300 files, scrolled", true, manyFiles},
        {"result with a long folder", false,
         "✅ PDF文件合并成功！\n\n📁 文件名: merged_20250107_093005.pdf\n📊 文件大小: 2.50 MB\n📂 保存位置: "
         "/home/" +
             longName("") + "/" + longName("")},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Options options;
        options.title = "长名称 " + std::to_string(i);
        options.okLabel = c.question ? "✅ 开始合并 (Enter)" : "📁 打开文件夹 (Enter)";
        options.cancelLabel = "🔄 重新排序 (Esc)";
        auto pending = inBackground([&] {
            return c.question ? dialogs_->question(c.text, options) : dialogs_->information(c.text, options);
        });
        std::string window = desktop().waitForWindow("^" + options.title + "$");
        ASSERT_FALSE(window.empty());
        struct Seen {
            bool found = false;
            ScreenBox window;
            ScreenBox area;
            std::vector<ScreenBox> buttons;
            int lineWidth = 0;  // the widest line of the text
            int textWidth = 0;  // the room the text has
        } seen;
        for (int attempt = 0; attempt < 50 && !seen.found; ++attempt) {
            std::this_thread::sleep_for(50ms);
            (void)dialog::gtk::runOnToolkitThread([&] {
                GtkWidget* top = mappedWindow(options.title);
                if (top == nullptr || gtk_widget_get_allocated_width(top) <= 1) {
                    return;
                }
                seen.found = true;
                seen.window = boxOf(top);
                GdkRectangle area;
                gdk_monitor_get_workarea(
                    gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(top)),
                    &area);
                seen.area = {area.x, area.y, area.width, area.height};
                std::vector<GtkWidget*> buttons;
                collect(top, GTK_TYPE_BUTTON, buttons);
                for (GtkWidget* button : buttons) {
                    seen.buttons.push_back(boxOf(button));
                }
                std::vector<GtkWidget*> labels;
                collect(top, GTK_TYPE_LABEL, labels);
                for (GtkWidget* label : labels) {
                    const char* text = gtk_label_get_text(GTK_LABEL(label));
                    if (text != nullptr && c.text == text) {
                        int width = 0;
                        pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), &width, nullptr);
                        seen.lineWidth = width;
                        seen.textWidth = gtk_widget_get_allocated_width(label);
                    }
                }
            });
        }
        ASSERT_TRUE(seen.found);
        EXPECT_GE(seen.window.x, seen.area.x);
        EXPECT_LE(seen.window.x + seen.window.width, seen.area.x + seen.area.width);
        EXPECT_GE(seen.window.y, seen.area.y);
        EXPECT_LE(seen.window.bottom(), seen.area.bottom());
        EXPECT_EQ(seen.buttons.size(), c.question ? 2U : 1U);
        for (const ScreenBox& button : seen.buttons) {
            EXPECT_GE(button.x, seen.window.x);
            EXPECT_LE(button.x + button.width, seen.window.x + seen.window.width);
            EXPECT_LE(button.bottom(), seen.area.bottom());
        }
        EXPECT_GT(seen.textWidth, 0);
        EXPECT_LE(seen.lineWidth, seen.textWidth) << "a line runs past the text's edge";
        desktop().keys(window, {"Escape"});
        answer(pending);
    }
}

struct ListView {
    bool found = false;
    bool overlayScrolling = true;
    bool scrollBarShown = false;
    int firstVisible = -1;
    int lastVisible = -1;
    int selected = -1;
};

ListView listView(const std::string& title) {
    ListView view;
    (void)dialog::gtk::runOnToolkitThread([&] {
        GtkWidget* top = mappedWindow(title);
        GtkWidget* list = top != nullptr ? findIn(top, GTK_TYPE_TREE_VIEW) : nullptr;
        if (list == nullptr || !gtk_widget_get_mapped(list)) {
            return;
        }
        view.found = true;
        GtkWidget* scroller = gtk_widget_get_ancestor(list, GTK_TYPE_SCROLLED_WINDOW);
        view.overlayScrolling = gtk_scrolled_window_get_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller));
        GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scroller));
        view.scrollBarShown = gtk_widget_get_mapped(bar) && gtk_widget_get_child_visible(bar) &&
                              gtk_widget_get_allocated_width(bar) > 1;
        GtkTreePath* first = nullptr;
        GtkTreePath* last = nullptr;
        if (gtk_tree_view_get_visible_range(GTK_TREE_VIEW(list), &first, &last)) {
            view.firstVisible = gtk_tree_path_get_indices(first)[0];
            view.lastVisible = gtk_tree_path_get_indices(last)[0];
            gtk_tree_path_free(first);
            gtk_tree_path_free(last);
        }
        GtkTreeModel* model = nullptr;
        GtkTreeIter chosen;
        if (gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), &model,
                                            &chosen)) {
            GtkTreePath* path = gtk_tree_model_get_path(model, &chosen);
            view.selected = gtk_tree_path_get_indices(path)[0];
            gtk_tree_path_free(path);
        }
    });
    return view;
}

std::vector<std::string> numberedItems(int count) {
    std::vector<std::string> items;
    for (int i = 1; i <= count; ++i) {
        items.push_back(std::to_string(i) + ".扫描文档_" + std::to_string(i) + ".pdf (1.25 MB)");
    }
    return items;
}

// A long list draws its scroll bar (not one that shows only while scrolling),
// and opens with the asked-for item in view, nothing selected.
TEST_F(GtkDialogsTest, LongListShowsItsScrollBarAndTheItemInView) {
    const std::vector<std::string> items = numberedItems(30);
    struct Case {
        int inView;
        std::string answer;  // after Down and Enter
    };
    // The keys start from the top whatever is in view.
    for (const Case& c : std::vector<Case>{{-1, items[0]}, {19, items[0]}, {29, items[0]}}) {
        SCOPED_TRACE(c.inView);
        Options options = listOptions("长列表 " + std::to_string(c.inView));
        options.itemInView = c.inView;
        auto pending = inBackground([&] { return dialogs_->list("调整合并顺序", items, options); });
        std::string window = desktop().waitForWindow("^" + options.title + "$");
        ASSERT_FALSE(window.empty());
        ListView view;
        for (int attempt = 0; attempt < 50 && !(view = listView(options.title)).found; ++attempt) {
            std::this_thread::sleep_for(50ms);
        }
        // The scroll happens once the rows are measured.
        for (int attempt = 0; attempt < 50 && c.inView > 0 && view.firstVisible == 0; ++attempt) {
            std::this_thread::sleep_for(50ms);
            view = listView(options.title);
        }
        ASSERT_TRUE(view.found);
        EXPECT_FALSE(view.overlayScrolling);
        EXPECT_TRUE(view.scrollBarShown);
        const int expected = std::max(c.inView, 0);
        EXPECT_LE(view.firstVisible, expected);
        EXPECT_GE(view.lastVisible, expected);
        EXPECT_LT(view.lastVisible, 29 + (c.inView == 29 ? 1 : 0)) << "all 30 rows fit: no scrolling shown";
        EXPECT_EQ(view.selected, -1);
        desktop().keys(window, {"Down", "Return"});
        EXPECT_EQ(answer(pending).value, c.answer);
    }
}

// The tooltip that GTK shows now, or "" when none is on screen.
std::string shownTooltip() {
    std::string text;
    (void)dialog::gtk::runOnToolkitThread([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            GtkWidget* window = GTK_WIDGET(w->data);
            if (gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP ||
                !gtk_widget_get_mapped(window)) {
                continue;
            }
            std::vector<GtkWidget*> labels;
            collect(window, GTK_TYPE_LABEL, labels);
            for (GtkWidget* label : labels) {
                if (gtk_widget_get_mapped(label)) {
                    text = gtk_label_get_text(GTK_LABEL(label));
                }
            }
        }
        g_list_free(windows);
    });
    return text;
}

// Where the row and the prompt line stand on the screen.
struct TipTargets {
    int rowX = -1, rowY = -1, promptX = -1, promptY = -1;
};

TipTargets tipTargets(const std::string& title, int row) {
    TipTargets at;
    (void)dialog::gtk::runOnToolkitThread([&] {
        GtkWidget* top = mappedWindow(title);
        GtkWidget* list = top != nullptr ? findIn(top, GTK_TYPE_TREE_VIEW) : nullptr;
        if (list == nullptr) {
            return;
        }
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        GdkRectangle area;
        gtk_tree_view_get_background_area(GTK_TREE_VIEW(list), path, nullptr, &area);
        gtk_tree_path_free(path);
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(list)), &x, &y);
        at.rowX = x + 30;
        at.rowY = y + area.y + area.height / 2;
        GtkWidget* prompt = findIn(top, GTK_TYPE_LABEL);
        ScreenBox box = boxOf(prompt);
        at.promptX = box.x + 20;
        at.promptY = box.y + box.height / 2;
    });
    return at;
}

std::string waitForTooltip(const std::string& expected) {
    std::string shown;
    for (int attempt = 0; attempt < 60 && (shown = shownTooltip()) != expected; ++attempt) {
        std::this_thread::sleep_for(50ms);
    }
    return shown;
}

// Names that differ only late: each row's tooltip tells the whole name and
// its folder, and so does the prompt line's; a row without a tip shows none.
TEST_F(GtkDialogsTest, TooltipsTellTheWholeNameAndFolder) {
    const std::vector<std::string> items = {"✅ 确认当前顺序并开始合并", "1." + longName("_A.pdf") + " (1 KB)",
                                            "2." + longName("_B.pdf") + " (1 KB)"};
    Options options = listOptions("提示");
    options.itemTips = {"", longName("_A.pdf") + "\n/srv/扫描 & <草稿>", longName("_B.pdf") + "\n/srv/扫描"};
    options.promptTip = "📄 " + longName("_B.pdf");
    auto pending = inBackground([&] { return dialogs_->list("📄 当前文件(2/2)：Quarterly", items, options); });
    std::string window = desktop().waitForWindow("^提示$");
    ASSERT_FALSE(window.empty());
    TipTargets at;
    for (int attempt = 0; attempt < 50 && (at = tipTargets("提示", 1)).rowX < 0; ++attempt) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_GE(at.rowX, 0);
    desktop().point(at.promptX, at.promptY);
    EXPECT_EQ(waitForTooltip(options.promptTip), options.promptTip);
    for (std::size_t row : {1U, 2U}) {
        at = tipTargets("提示", static_cast<int>(row));
        desktop().point(at.rowX, at.rowY);
        EXPECT_EQ(waitForTooltip(options.itemTips[row]), options.itemTips[row]);
    }
    at = tipTargets("提示", 0);
    desktop().point(at.rowX, at.rowY);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(shownTooltip(), "") << "the row without a tip";
    desktop().keys(window, {"Home", "Return"});
    EXPECT_EQ(answer(pending).value, items[0]);
}

// What a screen reader is told about a dialog, read through ATK on the
// toolkit thread: the window's name, whether it shows the keyboard focus,
// and the role and name of every control in it.
struct Accessible {
    std::string role;
    std::string name;
};

struct AccessibleDialog {
    bool found = false;
    std::string name;
    bool focusVisible = false;
    std::vector<Accessible> controls;
};

AccessibleDialog accessibleDialog(const std::string& title) {
    AccessibleDialog seen;
    (void)dialog::gtk::runOnToolkitThread([&] {
        GtkWidget* top = mappedWindow(title);
        if (top == nullptr) {
            return;
        }
        seen.found = true;
        AtkObject* window = gtk_widget_get_accessible(top);
        seen.name = atk_object_get_name(window) != nullptr ? atk_object_get_name(window) : "";
        seen.focusVisible = gtk_window_get_focus_visible(GTK_WINDOW(top));
        for (GType type : {GTK_TYPE_BUTTON, GTK_TYPE_TREE_VIEW, GTK_TYPE_PROGRESS_BAR}) {
            std::vector<GtkWidget*> widgets;
            collect(top, type, widgets);
            for (GtkWidget* widget : widgets) {
                if (!gtk_widget_get_mapped(widget)) {
                    continue;
                }
                AtkObject* object = gtk_widget_get_accessible(widget);
                const char* name = atk_object_get_name(object);
                seen.controls.push_back(
                    {atk_role_get_name(atk_object_get_role(object)), name != nullptr ? name : ""});
            }
        }
    });
    return seen;
}

// Every dialog is read by its title, every control has a role and a name
// (the list its prompt, the progress bar the dialog's title), and the focus
// ring shows from the start, before any key.
TEST_F(GtkDialogsTest, ScreenReadersHearTitlesAndNames) {
    struct Case {
        std::string title;
        std::function<void(const Options&)> show;
        std::vector<Accessible> controls;
    };
    const std::vector<Case> cases = {
        {"列表 读屏",
         [](const Options& o) { (void)dialogs_->list("请选择调整操作：\n第二行", kItems, o); },
         {{"push button", "确定 (Enter)"},
          {"push button", "取消 (Esc)"},
          {"table", "请选择调整操作： 第二行"}}},
        {"问题 读屏",
         [](const Options& o) { (void)dialogs_->question("✅ 确认？", o); },
         {{"push button", "确定 (Enter)"}, {"push button", "取消 (Esc)"}}},
        {"信息 读屏",
         [](const Options& o) { (void)dialogs_->information("✅ 合并完成", o); },
         {{"push button", "确定 (Enter)"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Options options = listOptions(c.title);
        auto pending = inBackground([&] {
            c.show(options);
            return true;
        });
        std::string window = desktop().waitForWindow("^" + c.title + "$");
        ASSERT_FALSE(window.empty());
        AccessibleDialog seen;
        for (int attempt = 0; attempt < 50 && !(seen = accessibleDialog(c.title)).found; ++attempt) {
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(seen.name, c.title);
        EXPECT_TRUE(seen.focusVisible);
        ASSERT_EQ(seen.controls.size(), c.controls.size());
        for (std::size_t i = 0; i < c.controls.size(); ++i) {
            EXPECT_EQ(seen.controls[i].role, c.controls[i].role) << i;
            EXPECT_EQ(seen.controls[i].name, c.controls[i].name) << i;
        }
        desktop().keys(window, {"Escape"});
        answer(pending);
    }
    // The error box, with the toolkit's own button.
    Options errorOptions;
    errorOptions.title = "错误 读屏";
    auto pending = inBackground([&] { return dialogs_->error("❌ 失败", errorOptions); });
    std::string window = desktop().waitForWindow("^错误 读屏$");
    ASSERT_FALSE(window.empty());
    AccessibleDialog seen;
    for (int attempt = 0; attempt < 50 && !(seen = accessibleDialog("错误 读屏")).found; ++attempt) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(seen.name, "错误 读屏");
    EXPECT_TRUE(seen.focusVisible);
    ASSERT_EQ(seen.controls.size(), 1U);
    EXPECT_EQ(seen.controls[0].role, "push button");
    EXPECT_FALSE(seen.controls[0].name.empty());
    desktop().keys(window, {"Escape"});
    answer(pending);

    Options progressOptions;
    progressOptions.title = "🔄 正在合并PDF文件 读屏";
    progressOptions.maxValue = 2;
    progressOptions.noCancel = true;
    Outcome<std::unique_ptr<dialog::Progress>> opened = dialogs_->progress(progressOptions);
    ASSERT_TRUE(opened.ok());
    seen = accessibleDialog(progressOptions.title);
    EXPECT_EQ(seen.name, progressOptions.title);
    EXPECT_TRUE(seen.focusVisible);
    ASSERT_EQ(seen.controls.size(), 2U);
    EXPECT_EQ(seen.controls[0].role, "push button");
    EXPECT_EQ(seen.controls[0].name, "OK");
    EXPECT_EQ(seen.controls[1].role, "progress bar");
    EXPECT_EQ(seen.controls[1].name, progressOptions.title);
    EXPECT_FALSE(opened.value->close());
}

// The same through AT-SPI, as a screen reader sees it on its bus: every
// dialog's window, buttons, list and progress bar have a role and a name.
// Run by the CTest test gtk_dialogs_atspi on a private session bus, which
// sets the script and the Python that runs it.
TEST_F(GtkDialogsTest, ScreenReadersSeeEveryControlOverAtSpi) {
    const char* script = std::getenv("FOLIMO_ATSPI_SCRIPT");
    const char* python = std::getenv("FOLIMO_ATSPI_PYTHON");
    if (script == nullptr || python == nullptr) {
        GTEST_SKIP() << "run on a private session bus by the CTest test gtk_dialogs_atspi";
    }
    // Lines "depth<TAB>role<TAB>name" of the window with this title.
    auto seenBy = [&](const std::string& title) {
        ProcessResult result = runProcess(python, {script, std::to_string(::getpid()), title});
        std::vector<Accessible> seen;
        std::size_t start = 0;
        while (start < result.out.size()) {
            std::size_t end = result.out.find('\n', start);
            if (end == std::string::npos) {
                end = result.out.size();
            }
            const std::string line = result.out.substr(start, end - start);
            const std::size_t first = line.find('\t');
            const std::size_t second = line.find('\t', first + 1);
            if (first != std::string::npos && second != std::string::npos) {
                seen.push_back({line.substr(first + 1, second - first - 1), line.substr(second + 1)});
            }
            start = end + 1;
        }
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return seen;
    };
    auto check = [&](const std::string& title, const std::vector<Accessible>& named) {
        std::vector<Accessible> seen = seenBy(title);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].name, title) << "the window, " << seen[0].role;
        for (const Accessible& object : seen) {
            EXPECT_FALSE(object.role.empty() || object.role == "unknown") << object.name;
            const bool control =
                object.role == "push button" || object.role == "table" || object.role == "progress bar";
            if (control) {
                EXPECT_FALSE(object.name.empty()) << "a " << object.role << " without a name";
            }
        }
        for (const Accessible& wanted : named) {
            EXPECT_NE(std::find_if(seen.begin(), seen.end(),
                                   [&](const Accessible& a) {
                                       return a.role == wanted.role && a.name == wanted.name;
                                   }),
                      seen.end())
                << wanted.role << " \"" << wanted.name << "\"";
        }
    };
    const std::vector<std::pair<std::string, std::function<void(const Options&)>>> dialogs = {
        {"列表 AT-SPI",
         [](const Options& o) { (void)dialogs_->list("请选择调整操作：\n第二行", kItems, o); }},
        {"问题 AT-SPI", [](const Options& o) { (void)dialogs_->question("✅ 确认？", o); }},
        {"信息 AT-SPI", [](const Options& o) { (void)dialogs_->information("✅ 合并完成", o); }},
        {"错误 AT-SPI", [](const Options& o) { (void)dialogs_->error("❌ 失败", o); }},
    };
    for (const auto& [title, show] : dialogs) {
        SCOPED_TRACE(title);
        Options options = listOptions(title);
        auto pending = inBackground([&, show = show] {
            show(options);
            return true;
        });
        std::string window = desktop().waitForWindow("^" + title + "$");
        ASSERT_FALSE(window.empty());
        std::vector<Accessible> named;
        if (title.rfind("列表", 0) == 0) {
            named = {{"table", "请选择调整操作： 第二行"}, {"push button", "确定 (Enter)"}};
        }
        check(title, named);
        desktop().keys(window, {"Escape"});
        answer(pending);
    }
    Options progressOptions;
    progressOptions.title = "🔄 正在合并PDF文件 AT-SPI";
    progressOptions.maxValue = 2;
    progressOptions.noCancel = true;
    Outcome<std::unique_ptr<dialog::Progress>> opened = dialogs_->progress(progressOptions);
    ASSERT_TRUE(opened.ok());
    check(progressOptions.title, {{"progress bar", progressOptions.title}, {"push button", "OK"}});
    EXPECT_FALSE(opened.value->close());
}

// A name cut by bytes inside a character draws without the cut-off piece,
// not as a replacement character; a byte that is no UTF-8 at all still
// shows as one. The list still returns the caller's bytes.
TEST_F(GtkDialogsTest, CharactersCutShortAreLeftOut) {
    const std::string cut = "报告";  // two characters of three bytes each
    const struct {
        std::string prompt;
        std::string drawn;
    } cases[] = {
        {"📄 当前文件(1/2)：" + cut.substr(0, 4) + "...", "📄 当前文件(1/2)：报..."},
        {"📄 " + std::string("\xF0\x9F\x93", 3), "📄 "},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drawn);
        const std::vector<std::string> items = {c.prompt};
        auto pending = inBackground([&] { return dialogs_->list(c.prompt, items, listOptions("截断")); });
        std::string window = desktop().waitForWindow("^截断$");
        ASSERT_FALSE(window.empty());
        std::string prompt;
        std::string row;
        (void)dialog::gtk::runOnToolkitThread([&] {
            GtkWidget* top = mappedWindow("截断");
            GtkWidget* label = top != nullptr ? findIn(top, GTK_TYPE_LABEL) : nullptr;
            GtkWidget* list = top != nullptr ? findIn(top, GTK_TYPE_TREE_VIEW) : nullptr;
            if (label == nullptr || list == nullptr) {
                return;
            }
            prompt = gtk_label_get_text(GTK_LABEL(label));
            GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
            GtkTreeIter first;
            gchar* text = nullptr;
            if (gtk_tree_model_get_iter_first(model, &first)) {
                gtk_tree_model_get(model, &first, 0, &text, -1);
            }
            row = text != nullptr ? text : "";
            g_free(text);
        });
        EXPECT_EQ(prompt, c.drawn);
        EXPECT_EQ(row, c.drawn);
        desktop().keys(window, {"Home", "Return"});
        EXPECT_EQ(answer(pending).value, c.prompt);
    }
}

// On the toolkit thread: every button inside the widget.
void buttonsIn(GtkWidget* widget, std::vector<GtkWidget*>& found) {
    if (GTK_IS_BUTTON(widget)) {
        found.push_back(widget);
        return;
    }
    if (!GTK_IS_CONTAINER(widget)) {
        return;
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr; child = child->next) {
        buttonsIn(GTK_WIDGET(child->data), found);
    }
    g_list_free(children);
}

// How a button's label sits in the button: whole, how far its text stays
// from the border on the tighter side, and how far inside the button's
// outer edge the focus ring reaches and the text begins.
struct LabelFit {
    std::string text;
    bool whole = false;
    int margin = 0;
    int ringReach = 0;
    int textInset = 0;
};

std::vector<LabelFit> labelFits(const std::string& title) {
    std::vector<LabelFit> fits;
    (void)dialog::gtk::runOnToolkitThread([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            const char* windowTitle = gtk_window_get_title(GTK_WINDOW(w->data));
            if (windowTitle == nullptr || title != windowTitle ||
                !gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
                continue;
            }
            std::vector<GtkWidget*> buttons;
            buttonsIn(GTK_WIDGET(w->data), buttons);
            for (GtkWidget* button : buttons) {
                GtkWidget* label = gtk_bin_get_child(GTK_BIN(button));
                if (!GTK_IS_LABEL(label)) {
                    continue;
                }
                GtkAllocation outer{}, inner{};
                gtk_widget_get_allocation(button, &outer);
                gtk_widget_get_allocation(label, &inner);
                GtkStyleContext* style = gtk_widget_get_style_context(button);
                GtkBorder border{};
                gtk_style_context_get_border(style, gtk_style_context_get_state(style), &border);
                PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
                int textWidth = 0;
                pango_layout_get_pixel_size(layout, &textWidth, nullptr);
                const int textLeft = inner.x + (inner.width - textWidth) / 2;
                const int left = textLeft - (outer.x + border.left);
                const int right = (outer.x + outer.width - border.right) - (textLeft + textWidth);
                // The ring is drawn `outline-offset` outside the border box,
                // inwards from there by its width: a negative offset
                // reaches that far inside.
                int ringOffset = 0;
                gtk_style_context_get(style, gtk_style_context_get_state(style), "outline-offset",
                                      &ringOffset, nullptr);
                fits.push_back({gtk_label_get_text(GTK_LABEL(label)), !pango_layout_is_ellipsized(layout),
                                std::min(left, right), -ringOffset,
                                std::min(left + border.left, right + border.right)});
            }
        }
        g_list_free(windows);
    });
    return fits;
}

// The labels of the program's list dialogs and the progress dialog's OK, in
// the layouts' 75 x 24 buttons, are drawn whole, clear of the border and of
// the focus ring.
TEST_F(GtkDialogsTest, ButtonLabelsStayClearOfTheirBorders) {
    const std::vector<std::pair<std::string, std::string>> labels = {
        {"确定 (Enter)", "取消 (Esc)"}, {"选择 (Enter)", "返回 (Esc)"}, {"执行 (Enter)", "取消 (Esc)"}};
    std::vector<LabelFit> fits;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        Options options = listOptions("按钮 " + std::to_string(i));
        options.okLabel = labels[i].first;
        options.cancelLabel = labels[i].second;
        auto pending = inBackground([&] { return dialogs_->list("选择", kItems, options); });
        std::string window = desktop().waitForWindow("^" + options.title + "$");
        ASSERT_FALSE(window.empty());
        for (const LabelFit& fit : labelFits(options.title)) {
            fits.push_back(fit);
        }
        desktop().keys(window, {"Escape"});
        answer(pending);
    }
    Options progressOptions;
    progressOptions.title = "按钮 进度";
    progressOptions.maxValue = 2;
    progressOptions.noCancel = true;
    Outcome<std::unique_ptr<dialog::Progress>> progress = dialogs_->progress(progressOptions);
    ASSERT_TRUE(progress.ok());
    ASSERT_FALSE(desktop().waitForWindow("^" + progressOptions.title + "$").empty());
    for (const LabelFit& fit : labelFits(progressOptions.title)) {
        fits.push_back(fit);
    }
    (void)progress.value->close();
    EXPECT_EQ(fits.size(), 2 * labels.size() + 1);
    for (const LabelFit& fit : fits) {
        EXPECT_TRUE(fit.whole) << fit.text;
        EXPECT_GE(fit.margin, 1) << fit.text;
        EXPECT_LE(fit.ringReach, fit.textInset) << fit.text << ": the focus ring crosses the text";
    }
}

}  // namespace
}  // namespace folimo::test
