#include "dialog/gtk/toolkit_thread.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console.h"

namespace folimo::dialog::gtk {
namespace {

// Our dialogs have no parent window, like message boxes owned by nobody;
// GTK would log a notice for each of them on standard error.
void filterToolkitMessages(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (message != nullptr &&
        std::strcmp(message, "GtkDialog mapped without a transient parent. This is discouraged.") == 0) {
        return;
    }
    g_log_default_handler(domain, level, message, nullptr);
}

std::string whyNoDisplay() {
    const char* x11 = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    bool hasX11 = x11 != nullptr && *x11 != '\0';
    bool hasWayland = wayland != nullptr && *wayland != '\0';
    if (!hasX11 && !hasWayland) {
        return "没有可用的显示 (DISPLAY 未设置)";
    }
    return std::string("无法连接到显示 ") + (hasX11 ? x11 : wayland);
}

// Whether a session bus answers. The address is only taken from where one is
// told (the environment or the user's runtime folder): asking GLib without
// one would try to start a bus through dbus-launch.
bool sessionBusAnswers() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    bool known = address != nullptr && *address != '\0';
    if (!known) {
        gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
        known = g_file_test(socket, G_FILE_TEST_EXISTS) && !g_file_test(socket, G_FILE_TEST_IS_REGULAR);
        g_free(socket);
    }
    if (!known) {
        return false;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    g_object_unref(bus);
    return true;
}

// The toolkit's settings are kept by a service on the session bus. Without a
// bus every setting a dialog saves (the file chooser saves several) would put
// a warning on the console, so they are kept in memory for this run instead,
// unless the user chose a settings backend.
void keepSettingsInMemoryWithoutSessionBus() {
    if (g_getenv("GSETTINGS_BACKEND") == nullptr && !sessionBusAnswers()) {
        g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    }
}

class ToolkitThread {
  public:
    static ToolkitThread& instance() {
        static ToolkitThread thread;
        return thread;
    }

    ~ToolkitThread() {
        if (thread_.joinable()) {
            if (!startFailure_) {
                g_idle_add_full(
                    G_PRIORITY_HIGH,
                    [](gpointer) -> gboolean {
                        gtk_main_quit();
                        return G_SOURCE_REMOVE;
                    },
                    nullptr, nullptr);
            }
            thread_.join();
        }
    }

    Status run(const std::function<void()>& work) {
        if (Status failure = ensureStarted()) {
            return failure;
        }
        if (std::this_thread::get_id() == thread_.get_id()) {
            return runCaught(work);
        }
        // Shared with the toolkit thread, which may still be leaving
        // set_value() when this thread wakes up.
        struct Call {
            const std::function<void()>* work;
            std::promise<Status> done;
        };
        auto call = std::make_shared<Call>(Call{&work, {}});
        std::future<Status> done = call->done.get_future();
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto& c = *static_cast<std::shared_ptr<Call>*>(data);
                c->done.set_value(runCaught(*c->work));
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Call>(call),
            [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
        return done.get();
    }

  private:
    ToolkitThread() = default;

    static Status runCaught(const std::function<void()>& work) {
        try {
            work();
            return std::nullopt;
        } catch (const std::exception& e) {
            return Failure(std::string("对话框出错: ") + e.what());
        } catch (...) {
            return Failure("对话框出错");
        }
    }

    Status ensureStarted() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_) {
            return startFailure_;
        }
        started_ = true;
        auto opened = std::make_shared<std::promise<Status>>();
        std::future<Status> openedFuture = opened->get_future();
        thread_ = std::thread([opened] {
            g_log_set_handler("Gtk", G_LOG_LEVEL_MESSAGE, filterToolkitMessages, nullptr);
            std::string reason = whyNoDisplay();
            keepSettingsInMemoryWithoutSessionBus();
            if (!gtk_init_check(nullptr, nullptr)) {
                opened->set_value(Failure("无法打开图形界面: " + reason));
                return;
            }
            // Sizes and numbers are written with "." whatever the user's locale.
            std::setlocale(LC_NUMERIC, "C");
            opened->set_value(std::nullopt);
            gtk_main();
        });
        startFailure_ = openedFuture.get();
        if (startFailure_) {
            thread_.join();
            platform::writeErrorLine("❌ " + startFailure_->text());
        }
        return startFailure_;
    }

    std::mutex mutex_;
    bool started_ = false;
    Status startFailure_;
    std::thread thread_;
};

}  // namespace

Status runOnToolkitThread(const std::function<void()>& work) {
    return ToolkitThread::instance().run(work);
}

}  // namespace folimo::dialog::gtk
