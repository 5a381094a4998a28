// For builds without a dialog toolkit: every dialog fails at once, and the
// first request says why on standard error, as a toolkit that cannot be
// loaded does.
#include <mutex>

#include "dialog/unavailable_dialogs.h"
#include "platform/console.h"

namespace folimo::dialog {

std::unique_ptr<Dialogs> makeSystemDialogs() {
    static const std::string reason = "无法打开图形界面: 此版本不含图形界面";
    static std::once_flag said;
    std::call_once(said, [] { platform::writeErrorLine("❌ " + reason); });
    return std::make_unique<UnavailableDialogs>(reason);
}

}  // namespace folimo::dialog
