// The GTK backend in this process, driven through a private Xvfb with real
// key and mouse events; widget state is read on the toolkit thread.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "dialog/dialogs.h"
#include "dialog/gtk/toolkit_thread.h"
#include "tests/gtk/x_session.h"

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
            dialogs_ = dialog::makeSystemDialogs().release();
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

    template <class T>
    static T answer(std::future<T>& pending) {
        EXPECT_EQ(pending.wait_for(15s), std::future_status::ready) << "the dialog did not return";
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

TEST_F(GtkDialogsTest, ProgressStateTable) {
    enum class End { Esc, CloseBox, Ok };
    for (End end : {End::Esc, End::CloseBox, End::Ok}) {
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
        EXPECT_FALSE(progress.setText("正在处理: a.pdf (1/3)"));
        EXPECT_FALSE(progress.setValue(2));
        EXPECT_FALSE(okEnabled());
        EXPECT_FALSE(progress.setValue(3));
        EXPECT_TRUE(okEnabled());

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

}  // namespace
}  // namespace folimo::test
