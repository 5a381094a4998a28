#pragma once
// GTK lives on one thread of its own for the whole process (the toolkit
// allows a single GUI thread, so this is the one piece of process-wide
// state). The thread starts, and the display opens, at the first call; it
// is stopped when the process ends.

#include <functional>

#include "platform/failure.h"

namespace folimo::dialog::gtk {

// Runs `work` on the toolkit thread and returns once it has run. Called on
// the toolkit thread itself, runs it directly. Fails at once, without
// running `work`, when the display cannot be opened; the failure says why,
// and the first such failure of the process also writes one line to
// standard error. `work` must not throw; if it does, the exception is caught
// there and reported as a failure.
//
// Opening the display sets the process's locale from the environment, as
// GTK requires, but keeps LC_NUMERIC at "C" so number formatting elsewhere
// in the program does not change.
Status runOnToolkitThread(const std::function<void()>& work);

}  // namespace folimo::dialog::gtk
