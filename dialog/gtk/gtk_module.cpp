// makeSystemDialogs for GTK builds: loads the GTK dialog module the first
// time dialogs are asked for. When it cannot be loaded (GTK missing on this
// machine), that is said on standard error and every dialog fails with the
// loader's reason.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "dialog/unavailable_dialogs.h"
#include "platform/console.h"

namespace folimo::dialog {
namespace {

using MakeDialogs = Dialogs* (*)();

}  // namespace

std::unique_ptr<Dialogs> makeSystemDialogs() {
    // Loaded once and kept: GTK cannot be unloaded.
    static std::once_flag loaded;
    static MakeDialogs make = nullptr;
    static std::string reason;
    std::call_once(loaded, [] {
        void* module = ::dlopen(FOLIMO_GTK_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) {
            make = reinterpret_cast<MakeDialogs>(::dlsym(module, "folimo_make_gtk_dialogs"));
        }
        if (make == nullptr) {
            // Said once, as the toolkit says a display it cannot open.
            const char* error = ::dlerror();
            reason = std::string("无法打开图形界面: 无法加载图形界面模块 (") +
                     (error != nullptr ? error : "") + ")";
            platform::writeErrorLine("❌ " + reason);
        }
    });
    if (make == nullptr) {
        return std::make_unique<UnavailableDialogs>(reason);
    }
    return std::unique_ptr<Dialogs>(make());
}

}  // namespace folimo::dialog
