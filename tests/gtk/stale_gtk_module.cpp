// A GTK dialog module built for another interface, as a stale one left in
// the library directory would be: the program must not call into it.
#include "dialog/gtk/gtk_dialogs.h"

int folimo_gtk_dialogs_interface() {
    return kGtkDialogsInterface + 1;
}

folimo::dialog::Dialogs* folimo_make_gtk_dialogs() {
    return nullptr;
}
