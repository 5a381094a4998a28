// makeSystemDialogs for GTK builds: loads the GTK dialog module the first
// time dialogs are asked for. When it cannot be loaded (GTK missing on this
// machine, or a module of another interface), that is said on standard
// error and every dialog fails with the loader's reason.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "dialog/gtk/gtk_dialogs.h"
#include "dialog/unavailable_dialogs.h"
#include "platform/console.h"

namespace folimo::dialog {
namespace {

using MakeDialogs = Dialogs* (*)();
using InterfaceOf = int (*)();

const char* const kCannotOpen = "无法打开图形界面: ";

std::string cannotLoad() {
    const char* error = ::dlerror();
    return std::string(kCannotOpen) + "无法加载图形界面模块 (" + (error != nullptr ? error : "") + ")";
}

// The module's entry point, or null with `reason` set.
MakeDialogs load(std::string& reason) {
    void* module = ::dlopen(FOLIMO_GTK_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        reason = cannotLoad();
        return nullptr;
    }
    auto interfaceOf = reinterpret_cast<InterfaceOf>(::dlsym(module, "folimo_gtk_dialogs_interface"));
    const int found = interfaceOf != nullptr ? interfaceOf() : 0;
    if (found != kGtkDialogsInterface) {
        reason = std::string(kCannotOpen) + "图形界面模块的接口版本不符 (" + FOLIMO_GTK_MODULE + ": " +
                 std::to_string(found) + ", 需要 " + std::to_string(kGtkDialogsInterface) + ")";
        return nullptr;
    }
    auto make = reinterpret_cast<MakeDialogs>(::dlsym(module, "folimo_make_gtk_dialogs"));
    if (make == nullptr) {
        reason = cannotLoad();
    }
    return make;
}

}  // namespace

std::unique_ptr<Dialogs> makeSystemDialogs() {
    // Loaded once and kept: GTK cannot be unloaded.
    static std::once_flag loaded;
    static MakeDialogs make = nullptr;
    static std::string reason;
    std::call_once(loaded, [] {
        make = load(reason);
        if (make == nullptr) {
            // Said once, as the toolkit says a display it cannot open.
            platform::writeErrorLine("❌ " + reason);
        }
    });
    if (make == nullptr) {
        return std::make_unique<UnavailableDialogs>(reason);
    }
    return std::unique_ptr<Dialogs>(make());
}

}  // namespace folimo::dialog
