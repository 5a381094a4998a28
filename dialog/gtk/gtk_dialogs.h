#pragma once
// The one entry point of the GTK dialog module. Programs reach it through
// makeSystemDialogs, which loads the module; the backend's own tests link the
// backend into their process and call it directly.

#include "dialog/dialogs.h"

// A new set of GTK dialogs; the caller owns it.
extern "C" __attribute__((visibility("default"))) folimo::dialog::Dialogs* folimo_make_gtk_dialogs();
