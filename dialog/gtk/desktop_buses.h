#pragma once
// The desktop's message buses, found without starting any. On an X display
// without a session bus, the first library that asks for one (GLib, or the
// toolkit's bridge for screen readers) starts one through dbus-launch, and
// that bus, with the accessibility bus it then starts, stays until the
// display closes: long after the program that caused it has quit.

namespace folimo::dialog::gtk {

struct DesktopBuses {
    // A session bus is named by the environment or the user's runtime
    // folder, or the X display holds one that an automatic start would join
    // instead of starting one.
    bool session = false;
    // The accessibility bus is named by the environment or the X display,
    // or can be asked for on the session bus.
    bool accessibility = false;
};

DesktopBuses findDesktopBuses();

// A session bus is named by the environment or by the user's runtime folder,
// and accepts a connection.
bool sessionBusAnswers();

}  // namespace folimo::dialog::gtk
