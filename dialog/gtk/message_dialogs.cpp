// Question, information and error dialogs: the toolkit's message dialog.
#include <algorithm>

#include "dialog/gtk/gtk_common.h"

namespace folimo::dialog::gtk {
namespace {

// GTK 3 no longer draws a message dialog's icon; the icon by kind goes in
// front of the text, where message boxes show it.
void addKindIcon(GtkWidget* dialog, GtkMessageType type) {
    const char* name = type == GTK_MESSAGE_QUESTION ? "dialog-question"
                       : type == GTK_MESSAGE_ERROR  ? "dialog-error"
                                                    : "dialog-information";
    GtkWidget* textColumn = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GtkWidget* row = gtk_widget_get_parent(textColumn);
    if (!GTK_IS_BOX(row)) {
        return;
    }
    GtkWidget* icon = gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(row), icon, 0);
}

// Room kept for the window manager's frame and title bar, which the toolkit
// does not count in the dialog's size.
constexpr int kFrameAllowance = 64;
// The scrolled text never gets smaller than this, even on a tiny screen.
constexpr int kLeastTextHeight = 120;
constexpr int kLeastTextWidth = 200;

// The work area (the monitor less panels and docks) of the monitor that a
// centred window without a parent opens on: the one under the pointer.
GdkRectangle workArea() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer != nullptr) {
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (monitor == nullptr) {
        monitor = gdk_display_get_primary_monitor(display);
    }
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    GdkRectangle area{0, 0, 0, 0};
    if (monitor != nullptr) {
        gdk_monitor_get_workarea(monitor, &area);
    }
    return area;
}

// Natural height at natural width, of a widget whose parts are shown.
int naturalHeight(GtkWidget* widget) {
    int width = 0;
    gtk_widget_get_preferred_width(widget, nullptr, &width);
    int height = 0;
    gtk_widget_get_preferred_height_for_width(widget, width, nullptr, &height);
    return height;
}

// A message dialog grows with its text: a long list of files would push the
// buttons below the screen's edge, and a long name without spaces would make
// it wider than the screen. The text breaks inside a word when the word
// alone is wider than the line. When the whole dialog would still be taller
// or wider than the work area, the text goes into a scrolled area that
// leaves room for the rest of the dialog, and the buttons stay in view. A
// text that fits is left as it was.
void keepInsideWorkArea(GtkWidget* dialog) {
    GtkWidget* textColumn = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList* children = gtk_container_get_children(GTK_CONTAINER(textColumn));
    GtkWidget* text = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    if (!GTK_IS_LABEL(text)) {
        return;
    }
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
    // Measured with every part shown, before the window is mapped.
    gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
    const GdkRectangle area = workArea();
    const int roomHeight = area.height - kFrameAllowance;
    const int roomWidth = area.width - kFrameAllowance;
    int dialogWidth = 0;
    gtk_widget_get_preferred_width(dialog, nullptr, &dialogWidth);
    const int dialogHeight = naturalHeight(dialog);
    if (dialogHeight <= roomHeight && dialogWidth <= roomWidth) {
        return;
    }
    int textWidth = 0;
    gtk_widget_get_preferred_width(text, nullptr, &textWidth);
    const int textRoomHeight = roomHeight - (dialogHeight - naturalHeight(text));
    const int textRoomWidth = roomWidth - (dialogWidth - textWidth);

    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller),
                                               std::max(textRoomHeight, kLeastTextHeight));
    gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(scroller),
                                              std::max(textRoomWidth, kLeastTextWidth));
    // A scroll bar that is always drawn says that more text follows.
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
    g_object_ref(text);
    gtk_container_remove(GTK_CONTAINER(textColumn), text);
    gtk_container_add(GTK_CONTAINER(scroller), text);
    g_object_unref(text);
    gtk_box_pack_start(GTK_BOX(textColumn), scroller, TRUE, TRUE, 0);
    gtk_box_reorder_child(GTK_BOX(textColumn), scroller, 0);
    gtk_widget_show_all(scroller);
}

}  // namespace

Status showMessageDialog(GtkMessageType type, const std::string& text, const Options& options) {
    // The error dialog, and an information dialog given no label, keep the
    // toolkit's own button.
    ModalLoop loop;
    bool toolkitButton = type == GTK_MESSAGE_ERROR || (type == GTK_MESSAGE_INFO && options.okLabel.empty());
    WindowGuard dialog(gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type,
                                              toolkitButton ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE, "%s",
                                              drawableText(text).c_str()));
    gtk_window_set_title(GTK_WINDOW(dialog.get()), drawableText(options.title).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog.get()), GTK_WIN_POS_CENTER);
    // Kept out of the taskbar by the toolkit: minimised, it could not be
    // found again.
    withoutMinimiseOrMaximise(dialog.get());
    addKindIcon(dialog.get(), type);

    GtkWidget* ok = nullptr;
    if (toolkitButton) {
        ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_OK);
    } else {
        // Added in this order, OK stands left of cancel.
        ok = labelledButton(options.okLabel, false);
        gtk_dialog_add_action_widget(GTK_DIALOG(dialog.get()), ok, GTK_RESPONSE_OK);
        if (type == GTK_MESSAGE_QUESTION) {
            gtk_dialog_add_action_widget(GTK_DIALOG(dialog.get()), labelledButton(options.cancelLabel, false),
                                         GTK_RESPONSE_CANCEL);
        }
    }
    gtk_widget_set_can_default(ok, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_OK);
    keepInsideWorkArea(dialog.get());
    // Read by a screen reader as its title, not as the kind's English name.
    atk_object_set_name(gtk_widget_get_accessible(dialog.get()), drawableText(options.title).c_str());

    g_signal_connect(dialog.get(), "response", G_CALLBACK(ModalLoop::finishOnResponse), &loop);
    showInFront(dialog.get());
    gtk_widget_grab_focus(ok);
    if (loop.run() != GTK_RESPONSE_OK) {
        return canceled();
    }
    return std::nullopt;
}

}  // namespace folimo::dialog::gtk
