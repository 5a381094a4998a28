// The progress dialog: its window lives on the toolkit thread and goes on
// drawing while the caller's thread works; the three operations are carried
// out there and waited for.
#include "dialog/gtk/gtk_common.h"
#include "dialog/gtk/toolkit_thread.h"
#include "dialog/progress_states.h"

namespace folimo::dialog::gtk {
namespace {

// Touched on the toolkit thread only.
struct ProgressWindow {
    // The maximum goes to two places: `states` follows the dialog's progress with it, and `max`
    // scales the bar in setValue().
    explicit ProgressWindow(std::int64_t maxValue) : states(maxValue), max(maxValue) {}

    ProgressStates states;
    std::int64_t max;
    // Null before opening and again after takeDown(). The three widgets below belong to the window
    // and die with it, so setText() and setValue() ask states.open() before touching them.
    GtkWidget* window = nullptr;
    GtkWidget* textLine = nullptr;
    GtkWidget* bar = nullptr;
    GtkWidget* ok = nullptr;

    // May be called again after the window is gone: the null check makes a second call do nothing.
    void takeDown() {
        if (window != nullptr) {
            gtk_widget_destroy(window);
            window = nullptr;
            // "Gone" means gone from the display, not just from GTK.
            gdk_display_sync(gdk_display_get_default());
        }
    }
    void endedByUser() {
        states.userClosed();
        takeDown();
    }
};

// TRUE stops GTK's default handling, which would destroy the window that takeDown() has already
// destroyed.
gboolean closeBoxEnds(GtkWidget*, GdkEvent*, gpointer progress) {
    static_cast<ProgressWindow*>(progress)->endedByUser();
    return TRUE;
}

gboolean escapeEnds(GtkWidget*, GdkEventKey* event, gpointer progress) {
    if (event->keyval != GDK_KEY_Escape) {
        return FALSE;
    }
    static_cast<ProgressWindow*>(progress)->endedByUser();
    return TRUE;
}

// Unlike the other ways out, this records an OK rather than a closing by the user. The button is
// insensitive until setValue() enables it.
void okEnds(GtkButton*, gpointer data) {
    auto* progress = static_cast<ProgressWindow*>(data);
    progress->states.userPressedOk();
    progress->takeDown();
}

// While the work runs, the pointer over the dialog is the toolkit's busy
// pointer: a long last file leaves the bar and the text as they are (their
// values are fixed), and the pointer shows that the program is still at work.
// Once the bar is full, the pointer is the window's own again.
void showBusy(GtkWidget* window, bool busy) {
    GdkWindow* native = gtk_widget_get_window(window);
    if (native == nullptr) {
        return;
    }
    GdkCursor* cursor = nullptr;
    if (busy) {
        GdkDisplay* display = gtk_widget_get_display(window);
        cursor = gdk_cursor_new_from_name(display, "progress");
        if (cursor == nullptr) {
            cursor = gdk_cursor_new_from_name(display, "wait");
        }
    }
    gdk_window_set_cursor(native, cursor);
    if (cursor != nullptr) {
        g_object_unref(cursor);
    }
}

// Keeps the bar within 0.0 to 1.0 and never divides by zero. With max 200, 50 gives 0.25, 250
// gives 1.0 and -5 gives 0.0; with max 0, a value of 0 already counts as full.
double fractionOf(std::int64_t value, std::int64_t max) {
    if (max <= 0) {
        return value >= max ? 1.0 : 0.0;
    }
    if (value <= 0) {
        return 0.0;
    }
    return value >= max ? 1.0 : static_cast<double>(value) / static_cast<double>(max);
}

class GtkProgress : public Progress {
  public:
    explicit GtkProgress(std::unique_ptr<ProgressWindow> shown) : shown_(std::move(shown)) {}
    // The window's signal handlers hold a raw pointer to the ProgressWindow, so the window is
    // closed before shown_ frees it.
    ~GtkProgress() override { (void)close(); }

    // Clicks are handled on the same thread as this work, so the user cannot close the window
    // between the open() check and the label change. Once it is closed, the text is dropped and
    // the caller still gets updateOutcome().
    Status setText(const std::string& text) override {
        Status outcome;
        Status toolkitFailure = runOnToolkitThread([&] {
            outcome = shown_->states.updateOutcome();
            if (shown_->states.open()) {
                gtk_label_set_text(GTK_LABEL(shown_->textLine), drawableText(text).c_str());
            }
        });
        return toolkitFailure ? toolkitFailure : outcome;
    }

    Status setValue(std::int64_t value) override {
        Status outcome;
        Status toolkitFailure = runOnToolkitThread([&] {
            outcome = shown_->states.updateOutcome();
            if (shown_->states.open()) {
                gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(shown_->bar), fractionOf(value, shown_->max));
                shown_->states.valueApplied(value);
                gtk_widget_set_sensitive(shown_->ok, shown_->states.okEnabled());
                showBusy(shown_->window, !shown_->states.okEnabled());
            }
        });
        return toolkitFailure ? toolkitFailure : outcome;
    }

    // Always reports success, even if the toolkit thread could not run the work.
    Status close() override {
        (void)runOnToolkitThread([&] {
            if (shown_->states.closeRequested()) {
                shown_->takeDown();
            }
        });
        return std::nullopt;
    }

  private:
    std::unique_ptr<ProgressWindow> shown_;
};

}  // namespace

Outcome<std::unique_ptr<Progress>> openProgressDialog(const Options& options) {
    auto shown = std::make_unique<ProgressWindow>(options.maxValue);
    ProgressWindow* progress = shown.get();
    Status toolkitFailure = runOnToolkitThread([&] {
        GtkWidget* fixed = nullptr;
        progress->window = newFixedLayoutWindow(options.title, 281, 133, &fixed);
        progress->textLine = lineOfText("");
        place(fixed, progress->textLine, 12, 10, 241, 16);
        progress->bar = gtk_progress_bar_new();
        // A screen reader names the bar by what it is the progress of.
        atk_object_set_name(gtk_widget_get_accessible(progress->bar), drawableText(options.title).c_str());
        place(fixed, progress->bar, 12, 30, 241, 16);
        // The toolkit's OK; no cancel button (no-cancel is all the program
        // ever asks for), the close box stays.
        progress->ok = labelledButton("OK", false);
        gtk_widget_set_sensitive(progress->ok, FALSE);
        place(fixed, progress->ok, 178, 58, 75, 24);
        if (!options.noCancel) {
            GtkWidget* cancel = labelledButton(g_dgettext("gtk30", "_Cancel"), false);
            gtk_button_set_use_underline(GTK_BUTTON(cancel), TRUE);
            place(fixed, cancel, 95, 58, 75, 24);
            g_signal_connect_swapped(cancel, "clicked",
                                     G_CALLBACK(+[](ProgressWindow* p) { p->endedByUser(); }), progress);
        }
        g_signal_connect(progress->window, "delete-event", G_CALLBACK(closeBoxEnds), progress);
        g_signal_connect(progress->window, "key-press-event", G_CALLBACK(escapeEnds), progress);
        g_signal_connect(progress->ok, "clicked", G_CALLBACK(okEnds), progress);
        showInFront(progress->window);
        showBusy(progress->window, true);
        gdk_display_sync(gdk_display_get_default());
    });
    if (toolkitFailure) {
        return {nullptr, toolkitFailure};
    }
    return {std::make_unique<GtkProgress>(std::move(shown)), std::nullopt};
}

}  // namespace folimo::dialog::gtk
