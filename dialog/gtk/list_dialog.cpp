// The list dialog, drawn on a fixed layout of 281 x 281 logical pixels.
#include <algorithm>

#include "dialog/gtk/gtk_common.h"

namespace folimo::dialog::gtk {
namespace {

bool isEnterKey(guint key) {
    return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
}

// The prompt shows on one line: its line breaks become spaces, and the
// label cuts what does not fit with an ellipsis.
std::string oneLine(const std::string& text) {
    std::string line = drawableText(text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return line;
}

gboolean escapeCancels(GtkWidget*, GdkEventKey* event, gpointer loop) {
    if (event->keyval == GDK_KEY_Escape) {
        static_cast<ModalLoop*>(loop)->finish(GTK_RESPONSE_CANCEL);
        return TRUE;
    }
    return FALSE;
}

// Enter on the list accepts. The tree view would turn Enter into
// "row-activated", which a double-click emits too; we take the key here
// and never listen to that signal, so a double-click only selects.
gboolean enterAccepts(GtkWidget*, GdkEventKey* event, gpointer loop) {
    if (isEnterKey(event->keyval)) {
        static_cast<ModalLoop*>(loop)->finish(GTK_RESPONSE_OK);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

Outcome<std::string> showListDialog(const std::string& prompt, const std::vector<std::string>& items,
                                    const Options& options) {
    ModalLoop loop;
    GtkWidget* fixed = nullptr;
    WindowGuard window(newFixedLayoutWindow(options.title, 281, 281, &fixed));

    place(fixed, lineOfText(oneLine(prompt)), 12, 10, 241, 16);

    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    for (const std::string& item : items) {
        gtk_list_store_insert_with_values(store, nullptr, -1, 0, drawableText(item).c_str(), -1);
    }
    GtkWidget* list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list), FALSE);
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(list), FALSE);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(list), -1, "", gtk_cell_renderer_text_new(),
                                                "text", 0, nullptr);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);

    // Sunken border; a vertical scroll bar when needed; long items are cut
    // at the right edge rather than scrolled.
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_EXTERNAL, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroller), list);
    place(fixed, scroller, 12, 30, 241, 164);

    GtkWidget* ok = labelledButton(options.okLabel, true);
    GtkWidget* cancel = labelledButton(options.cancelLabel, true);
    place(fixed, ok, 95, 206, 75, 24);
    place(fixed, cancel, 178, 206, 75, 24);
    gtk_widget_set_can_default(ok, TRUE);
    gtk_window_set_default(GTK_WINDOW(window.get()), ok);

    g_signal_connect_swapped(ok, "clicked", G_CALLBACK(+[](ModalLoop* l) { l->finish(GTK_RESPONSE_OK); }),
                             &loop);
    g_signal_connect_swapped(cancel, "clicked",
                             G_CALLBACK(+[](ModalLoop* l) { l->finish(GTK_RESPONSE_CANCEL); }), &loop);
    g_signal_connect(window.get(), "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer l) -> gboolean {
                         static_cast<ModalLoop*>(l)->finish(GTK_RESPONSE_CANCEL);
                         return TRUE;
                     }),
                     &loop);
    g_signal_connect(window.get(), "key-press-event", G_CALLBACK(escapeCancels), &loop);
    g_signal_connect(list, "key-press-event", G_CALLBACK(enterAccepts), &loop);

    showInFront(window.get());
    gtk_widget_grab_focus(list);
    gtk_tree_selection_unselect_all(selection);

    if (loop.run() != GTK_RESPONSE_OK) {
        return {"", canceled()};
    }
    GtkTreeModel* model = nullptr;
    GtkTreeIter chosen;
    if (!gtk_tree_selection_get_selected(selection, &model, &chosen)) {
        return {"", std::nullopt};
    }
    GtkTreePath* path = gtk_tree_model_get_path(model, &chosen);
    int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    // The caller's own bytes, not what the list drew.
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) {
        return {"", std::nullopt};
    }
    return {items[static_cast<std::size_t>(index)], std::nullopt};
}

}  // namespace folimo::dialog::gtk
