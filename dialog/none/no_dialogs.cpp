// For builds without a dialog toolkit: every dialog fails at once.
#include "dialog/unavailable_dialogs.h"

namespace folimo::dialog {

std::unique_ptr<Dialogs> makeSystemDialogs() {
    return std::make_unique<UnavailableDialogs>("no dialog toolkit in this build");
}

}  // namespace folimo::dialog
