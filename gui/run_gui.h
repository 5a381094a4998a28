#pragma once
// Starting the dialog front end from a program: the console lines around it
// and the main menu in between.

#include <memory>

#include "dialog/dialogs.h"

namespace folimo::gui {

// Prints the starting lines, makes the dialogs with `makeDialogs` (the
// system's backend in the programs), runs the main menu until the user
// leaves it, lets the dialogs go and prints the closing line. Gives the
// failure when the dialogs could not be shown at all.
Status runGUI(std::unique_ptr<dialog::Dialogs> (*makeDialogs)());

}  // namespace folimo::gui
