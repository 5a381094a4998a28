#include "dialog/gtk/desktop_buses.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace folimo::dialog::gtk {
namespace {

bool setInEnvironment(const char* name) {
    const char* value = g_getenv(name);
    return value != nullptr && *value != '\0';
}

// Where the address is told: the environment, or the user's own bus in the
// runtime folder. Asking GLib without either would try to start a bus.
bool sessionBusKnown() {
    if (setInEnvironment("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    bool known = g_file_test(socket, G_FILE_TEST_EXISTS) && !g_file_test(socket, G_FILE_TEST_IS_REGULAR);
    g_free(socket);
    return known;
}

// The machine's identity as the bus library reads it, which an automatic
// start names its bus after.
std::string machineId() {
    for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        std::ifstream file(path);
        std::string id;
        if (file >> id && !id.empty()) {
            return id;
        }
    }
    return {};
}

// What the X display says: the accessibility bus's address on the root
// window (set by the accessibility bus's launcher), and an owner of the
// selection by which dbus-launch shares one session bus per user, machine
// and display.
DesktopBuses busesOnDisplay() {
    DesktopBuses buses;
    if (!setInEnvironment("DISPLAY")) {
        return buses;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return buses;
    }
    // Looked up without being created: an atom nobody made names nothing.
    Atom accessibilityBus = XInternAtom(display, "AT_SPI_BUS", True);
    if (accessibilityBus != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), accessibilityBus, 0, 1024, False,
                               XA_STRING, &type, &format, &items, &after, &value) == Success) {
            buses.accessibility = type == XA_STRING && items > 0;
        }
        if (value != nullptr) {
            XFree(value);
        }
    }
    const struct passwd* user = getpwuid(getuid());
    const std::string machine = machineId();
    if (user != nullptr && !machine.empty()) {
        const std::string name = std::string("_DBUS_SESSION_BUS_SELECTION_") + user->pw_name + "_" + machine;
        Atom selection = XInternAtom(display, name.c_str(), True);
        buses.session = selection != None && XGetSelectionOwner(display, selection) != None;
    }
    XCloseDisplay(display);
    return buses;
}

}  // namespace

bool sessionBusAnswers() {
    if (!sessionBusKnown()) {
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

DesktopBuses findDesktopBuses() {
    DesktopBuses buses = busesOnDisplay();
    buses.session = buses.session || sessionBusKnown();
    buses.accessibility = buses.accessibility || buses.session || setInEnvironment("AT_SPI_BUS_ADDRESS");
    return buses;
}

}  // namespace folimo::dialog::gtk
