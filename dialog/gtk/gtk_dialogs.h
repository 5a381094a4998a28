#pragma once
// The one entry point of the GTK dialog module. Programs reach it through
// makeSystemDialogs, which loads the module; the backend's own tests link the
// backend into their process and call it directly.

#include "dialog/dialogs.h"

// The interface the module was built for: the Dialogs class and this entry
// point. A new value whenever either changes, so that a program never calls
// into a module built from other sources (a stale one left in the library
// directory) through a table it reads differently.
inline constexpr int kGtkDialogsInterface = 2;

// The module's kGtkDialogsInterface, asked before anything else.
extern "C" __attribute__((visibility("default"))) int folimo_gtk_dialogs_interface();

// A new set of GTK dialogs; the caller owns it.
extern "C" __attribute__((visibility("default"))) folimo::dialog::Dialogs* folimo_make_gtk_dialogs();
