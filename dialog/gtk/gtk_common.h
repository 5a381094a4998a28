#pragma once
// Pieces shared by the GTK dialogs. Everything here runs on the toolkit
// thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialog/dialogs.h"

namespace folimo::dialog::gtk {

// Owns a toplevel window and destroys it when it goes out of scope.
struct WindowDestroyer {
    void operator()(GtkWidget* window) const { gtk_widget_destroy(window); }
};
using WindowGuard = std::unique_ptr<GtkWidget, WindowDestroyer>;

// A nested main loop that waits for a dialog's answer while every other
// window (the progress dialog in particular) keeps drawing and answering.
class ModalLoop {
  public:
    ModalLoop();
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;

    // Records the first answer and ends run().
    void finish(int response);
    // Waits for an answer, then forgets it so the loop can be run again.
    int run();

    // Signal handlers that finish the loop passed as user data.
    static void finishOnResponse(GtkDialog* dialog, int response, gpointer loop);

  private:
    GMainLoop* loop_;
    bool answered_ = false;
    int response_ = GTK_RESPONSE_NONE;
};

// Text that GTK can draw: a character cut short (a name cut by bytes) is
// left out, any other byte that is not UTF-8 shows as a replacement
// character. The caller's bytes stay unchanged.
std::string drawableText(const std::string& text);

// A button whose label is shown as given (no mnemonics) and, when
// `ellipsize` is set, shortened with an ellipsis to fit a fixed width.
GtkWidget* labelledButton(const std::string& label, bool ellipsize);

// A dialog window without minimise and maximise: the window manager is
// asked for only a move and a close box (the Motif hints, which most window
// managers honour); where it still offers to minimise (openbox draws the
// box whatever it is told), the window comes back at once, as a minimised
// dialog of a program with no other window could be lost.
void withoutMinimiseOrMaximise(GtkWidget* window);

// Prepares a window drawn by us (list and progress dialogs): dialog type
// hint, without minimise or maximise, not resizable, centred, of the given
// outer size in logical pixels (the window manager's frame included, once it
// is known), message-font styling of 12 pixels.
GtkWidget* newFixedLayoutWindow(const std::string& title, int width, int height, GtkWidget** fixed);
// A one-line label, cut with an ellipsis where it does not fit.
GtkWidget* lineOfText(const std::string& text);
// Places a widget at x,y with the given size inside a fixed layout.
void place(GtkWidget* fixed, GtkWidget* widget, int x, int y, int width, int height);

// Shows the window, gives it the keyboard focus and brings it to the front.
void showInFront(GtkWidget* window);
// Shows the window in front of the others, once: it is not kept above them,
// so a window opened later (a folder shown by the file manager) can cover it.
void bringToFront(GtkWidget* window);

// Runs on the toolkit thread: the seven dialogs.
Outcome<std::string> showListDialog(const std::string& prompt, const std::vector<std::string>& items,
                                    const Options& options);
Status showMessageDialog(GtkMessageType type, const std::string& text, const Options& options);
Outcome<std::vector<std::string>> showOpenChooser(const Options& options);
Outcome<std::string> showSaveChooser(const Options& options);

// Runs on the caller's thread: opens the progress dialog on the toolkit
// thread and returns its handle.
Outcome<std::unique_ptr<Progress>> openProgressDialog(const Options& options);

}  // namespace folimo::dialog::gtk
