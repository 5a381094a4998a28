// The list dialog, in a window of 281 x 281 logical pixels, frame included.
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

bool isCursorKey(guint key) {
    switch (key) {
        case GDK_KEY_Up:
        case GDK_KEY_Down:
        case GDK_KEY_Home:
        case GDK_KEY_End:
        case GDK_KEY_Page_Up:
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Up:
        case GDK_KEY_KP_Down:
        case GDK_KEY_KP_Home:
        case GDK_KEY_KP_End:
        case GDK_KEY_KP_Page_Up:
        case GDK_KEY_KP_Page_Down:
            return true;
        default:
            return false;
    }
}

// The tree view leaves a row unselected when a key lands the cursor on the
// row it already stood on (Home or Page Up on the first row), so Enter
// would return nothing. Every key that moves the cursor selects the row it
// lands on, as the system's list box does.
gboolean cursorKeySelects(GtkWidget* widget, GdkEventKey* event) {
    gboolean handled = GTK_WIDGET_GET_CLASS(widget)->key_press_event(widget, event);
    GtkTreePath* cursor = nullptr;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(widget), &cursor, nullptr);
    if (cursor != nullptr) {
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(widget)), cursor);
        gtk_tree_path_free(cursor);
    }
    return handled;
}

// Enter on the list accepts. The tree view would turn Enter into
// "row-activated", which a double-click emits too; we take the key here
// and never listen to that signal, so a double-click only selects.
gboolean listKeys(GtkWidget* widget, GdkEventKey* event, gpointer loop) {
    if (isEnterKey(event->keyval)) {
        static_cast<ModalLoop*>(loop)->finish(GTK_RESPONSE_OK);
        return TRUE;
    }
    if (isCursorKey(event->keyval)) {
        return cursorKeySelects(widget, event);
    }
    return FALSE;
}

// A tooltip column holds markup; the tips are plain text.
std::string tipMarkup(const std::string& tip) {
    gchar* escaped = g_markup_escape_text(drawableText(tip).c_str(), -1);
    std::string markup(escaped);
    g_free(escaped);
    return markup;
}

}  // namespace

Outcome<std::string> showListDialog(const std::string& prompt, const std::vector<std::string>& items,
                                    const Options& options) {
    ModalLoop loop;
    GtkWidget* fixed = nullptr;
    WindowGuard window(newFixedLayoutWindow(options.title, 281, 281, &fixed));

    const std::string promptLine = oneLine(prompt);
    GtkWidget* promptLabel = lineOfText(promptLine);
    if (options.promptTip.empty()) {
        place(fixed, promptLabel, 12, 10, 241, 16);
    } else {
        // The label has no window of its own to see the pointer in.
        GtkWidget* tipArea = gtk_event_box_new();
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(tipArea), FALSE);
        gtk_container_add(GTK_CONTAINER(tipArea), promptLabel);
        gtk_widget_set_tooltip_text(tipArea, drawableText(options.promptTip).c_str());
        place(fixed, tipArea, 12, 10, 241, 16);
    }

    // Column 0: the item as drawn; column 1: its tooltip as markup (none
    // where null).
    GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool tipped = i < options.itemTips.size() && !options.itemTips[i].empty();
        gtk_list_store_insert_with_values(store, nullptr, -1, 0, drawableText(items[i]).c_str(), 1,
                                          tipped ? tipMarkup(options.itemTips[i]).c_str() : nullptr, -1);
    }
    GtkWidget* list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list), FALSE);
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(list), FALSE);
    gtk_tree_view_set_tooltip_column(GTK_TREE_VIEW(list), 1);
    // A screen reader names the list (and its one column) by the prompt.
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(list), -1, promptLine.c_str(),
                                                gtk_cell_renderer_text_new(), "text", 0, nullptr);
    atk_object_set_name(gtk_widget_get_accessible(list), promptLine.c_str());
    atk_object_add_relationship(gtk_widget_get_accessible(list), ATK_RELATION_LABELLED_BY,
                                gtk_widget_get_accessible(promptLabel));
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);

    // Sunken border; a vertical scroll bar when needed; long items are cut
    // at the right edge rather than scrolled.
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_EXTERNAL, GTK_POLICY_AUTOMATIC);
    // A scroll bar that is drawn, not one that shows only while scrolling:
    // it tells that more rows follow.
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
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
    g_signal_connect(list, "key-press-event", G_CALLBACK(listKeys), &loop);

    showInFront(window.get());
    gtk_widget_grab_focus(list);
    if (options.itemInView >= 0 && static_cast<std::size_t>(options.itemInView) < items.size()) {
        // Only scrolled there: the keys still start from the top, as they
        // always do.
        GtkTreePath* inView = gtk_tree_path_new_from_indices(options.itemInView, -1);
        gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(list), inView, nullptr, TRUE, 0.5F, 0.0F);
        gtk_tree_path_free(inView);
    }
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
