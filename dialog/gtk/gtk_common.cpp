#include "dialog/gtk/gtk_common.h"

#include <algorithm>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace folimo::dialog::gtk {

ModalLoop::ModalLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}

ModalLoop::~ModalLoop() {
    g_main_loop_unref(loop_);
}

void ModalLoop::finish(int response) {
    if (answered_) {
        return;
    }
    answered_ = true;
    response_ = response;
    g_main_loop_quit(loop_);
}

int ModalLoop::run() {
    if (!answered_) {
        g_main_loop_run(loop_);
    }
    answered_ = false;
    return response_;
}

void ModalLoop::finishOnResponse(GtkDialog*, int response, gpointer loop) {
    static_cast<ModalLoop*>(loop)->finish(response);
}

namespace {

// How many bytes the UTF-8 sequence led by `lead` has; 0 for a byte that
// leads none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

}  // namespace

std::string drawableText(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const gchar* end = nullptr;
        g_utf8_validate(text.data() + at, static_cast<gssize>(text.size() - at), &end);
        const auto valid = static_cast<std::size_t>(end - (text.data() + at));
        out.append(text, at, valid);
        at += valid;
        if (at >= text.size()) {
            break;
        }
        // A character cut short (a name cut by bytes) is left out; any other
        // byte that is not UTF-8 shows as a replacement character.
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
        std::size_t continued = 1;
        while (continued < length && at + continued < text.size() &&
               (static_cast<unsigned char>(text[at + continued]) & 0xC0) == 0x80) {
            ++continued;
        }
        if (length == 0 || continued == length) {
            out += "\xEF\xBF\xBD";
            ++at;
        } else {
            at += continued;
        }
    }
    return out;
}

GtkWidget* labelledButton(const std::string& label, bool ellipsize) {
    GtkWidget* button = gtk_button_new_with_label(drawableText(label).c_str());
    if (ellipsize) {
        GtkLabel* text = GTK_LABEL(gtk_bin_get_child(GTK_BIN(button)));
        gtk_label_set_ellipsize(text, PANGO_ELLIPSIZE_END);
        gtk_label_set_max_width_chars(text, 1);
    }
    return button;
}

namespace {

// The message font at 12 pixels and compact buttons, so the controls fit
// the fixed layouts; installed once for the whole screen, applied only to
// windows that carry the class. A label such as "确定 (Enter)" leaves the
// 75-pixel button one pixel either side, so the focus ring goes just inside
// the border, where the theme's would cross the text.
void installFixedLayoutStyle() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css,
        ".folimo-fixed-layout, .folimo-fixed-layout * { font-size: 12px; }"
        ".folimo-fixed-layout button { padding: 0 1px; min-height: 0; outline-offset: -2px; }"
        ".folimo-fixed-layout progressbar trough,"
        ".folimo-fixed-layout progressbar progress { min-height: 14px; }",
        -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

// The layouts give the window's outer size, the window manager's frame
// (title bar, borders) included. The frame is known only once the window is
// on screen; the content then gives up what the frame takes, and the window
// keeps its top left corner, where it was placed as centred for that size.
struct OuterSize {
    GtkWidget* content;
    int width;
    int height;
};

gboolean fitIntoOuterSize(GtkWidget* window, GdkEvent*, gpointer data) {
    const auto* outer = static_cast<const OuterSize*>(data);
    GdkWindow* shown = gtk_widget_get_window(window);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(shown, &frame);
    const int frameWidth = frame.width - gdk_window_get_width(shown);
    const int frameHeight = frame.height - gdk_window_get_height(shown);
    if (frameWidth > 0 || frameHeight > 0) {
        gtk_widget_set_size_request(outer->content, std::max(outer->width - std::max(frameWidth, 0), 1),
                                    std::max(outer->height - std::max(frameHeight, 0), 1));
    }
    return FALSE;
}

}  // namespace

void withoutMinimiseOrMaximise(GtkWidget* window) {
    g_signal_connect(
        window, "realize", G_CALLBACK(+[](GtkWidget* realized, gpointer) {
            GdkWindow* native = gtk_widget_get_window(realized);
            gdk_window_set_functions(native, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
            gdk_window_set_decorations(
                native, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
        }),
        nullptr);
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget* changed, GdkEventWindowState* event, gpointer) -> gboolean {
                         if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0 &&
                             (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0) {
                             gtk_window_deiconify(GTK_WINDOW(changed));
                         }
                         return FALSE;
                     }),
                     nullptr);
}

GtkWidget* newFixedLayoutWindow(const std::string& title, int width, int height, GtkWidget** fixed) {
    installFixedLayoutStyle();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "folimo-fixed-layout");
    gtk_window_set_title(GTK_WINDOW(window), drawableText(title).c_str());
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    withoutMinimiseOrMaximise(window);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    *fixed = gtk_fixed_new();
    gtk_widget_set_size_request(*fixed, width, height);
    gtk_container_add(GTK_CONTAINER(window), *fixed);
    g_signal_connect_data(
        window, "map-event", G_CALLBACK(fitIntoOuterSize), new OuterSize{*fixed, width, height},
        [](gpointer data, GClosure*) { delete static_cast<OuterSize*>(data); },
        static_cast<GConnectFlags>(0));
    return window;
}

GtkWidget* lineOfText(const std::string& text) {
    GtkWidget* line = gtk_label_new(drawableText(text).c_str());
    gtk_label_set_ellipsize(GTK_LABEL(line), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(line), TRUE);
    // Without this the label would ask for its whole text's width and
    // widen the fixed layout.
    gtk_label_set_max_width_chars(GTK_LABEL(line), 1);
    gtk_label_set_xalign(GTK_LABEL(line), 0.0F);
    return line;
}

void place(GtkWidget* fixed, GtkWidget* widget, int x, int y, int width, int height) {
    gtk_widget_set_size_request(widget, width, height);
    gtk_fixed_put(GTK_FIXED(fixed), widget, x, y);
}

void showInFront(GtkWidget* window) {
    if (GTK_IS_DIALOG(window)) {
        // A dialog's close box and Esc would destroy it after reporting the
        // answer; its guard does that.
        g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);
    }
    // Show where the keyboard focus is from the start, as the system's own
    // dialogs do: left to itself, GTK hides the focus ring again when the
    // window is shown, until the first key.
    gtk_window_set_focus_visible(GTK_WINDOW(window), TRUE);
    g_signal_connect(window, "notify::focus-visible",
                     G_CALLBACK(+[](GtkWindow* shown, GParamSpec*, gpointer) {
                         if (!gtk_window_get_focus_visible(shown)) {
                             gtk_window_set_focus_visible(shown, TRUE);
                         }
                     }),
                     nullptr);
    gtk_widget_show_all(window);
    bringToFront(window);
}

void bringToFront(GtkWidget* window) {
    // A window manager that prevents focus stealing honours a present()
    // only with the time of the user's last action; without an event at
    // hand the X server's time stands for it.
    guint32 time = gtk_get_current_event_time();
#ifdef GDK_WINDOWING_X11
    gtk_widget_realize(window);
    GdkWindow* native = gtk_widget_get_window(window);
    if (time == GDK_CURRENT_TIME && native != nullptr && GDK_IS_X11_WINDOW(native)) {
        time = gdk_x11_get_server_time(native);
    }
#endif
    gtk_window_present_with_time(GTK_WINDOW(window), time);
}

}  // namespace folimo::dialog::gtk
