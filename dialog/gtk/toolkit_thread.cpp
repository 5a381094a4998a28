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

#include "dialog/gtk/desktop_buses.h"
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

// The toolkit's settings are kept by a service on the session bus. Without a
// bus every setting a dialog saves (the file chooser saves several) would put
// a warning on the console, so they are kept in memory for this run instead,
// unless the user chose a settings backend.
void keepSettingsInMemoryWithoutSessionBus() {
    if (g_getenv("GSETTINGS_BACKEND") == nullptr && !sessionBusAnswers()) {
        g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    }
}

// Where no session bus runs, GLib (the file chooser asks for one) and the
// toolkit's bridge for screen readers would each start one through
// dbus-launch that outlives us, and no screen reader can be listening.
// GLib takes an empty address for no bus and starts none, whenever it asks
// (programs we start inherit it: there is no bus for them either). The
// bridge looks only while the display opens, so it is turned off for that
// alone and the programs we start get the user's setting. Returns whether it
// was turned off.
bool startNoBusWhereNoneRuns() {
    const DesktopBuses buses = findDesktopBuses();
    if (!buses.session && g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        g_setenv("DBUS_SESSION_BUS_ADDRESS", "", TRUE);
    }
    if (buses.accessibility || g_getenv("NO_AT_BRIDGE") != nullptr) {
        return false;
    }
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    return true;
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
            const bool bridgeTurnedOff = startNoBusWhereNoneRuns();
            keepSettingsInMemoryWithoutSessionBus();
            const bool displayOpen = gtk_init_check(nullptr, nullptr);
            if (bridgeTurnedOff) {
                g_unsetenv("NO_AT_BRIDGE");
            }
            if (!displayOpen) {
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
