// Question, information and error dialogs: the toolkit's message dialog.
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

    g_signal_connect(dialog.get(), "response", G_CALLBACK(ModalLoop::finishOnResponse), &loop);
    showInFront(dialog.get());
    gtk_widget_grab_focus(ok);
    if (loop.run() != GTK_RESPONSE_OK) {
        return canceled();
    }
    return std::nullopt;
}

}  // namespace folimo::dialog::gtk
