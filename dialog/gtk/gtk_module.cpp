// makeSystemDialogs for GTK builds: loads the GTK dialog module the first
// time dialogs are asked for. When it cannot be loaded (GTK missing on this
// machine), every dialog fails with the loader's reason.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "dialog/dialogs.h"

namespace folimo::dialog {
namespace {

using MakeDialogs = Dialogs* (*)();

class UnavailableDialogs : public Dialogs {
  public:
    explicit UnavailableDialogs(std::string reason) : reason_(std::move(reason)) {}

    Outcome<std::string> list(const std::string&, const std::vector<std::string>&, const Options&) override {
        return {{}, unavailable()};
    }
    Status question(const std::string&, const Options&) override { return unavailable(); }
    Status information(const std::string&, const Options&) override { return unavailable(); }
    Status error(const std::string&, const Options&) override { return unavailable(); }
    Outcome<std::vector<std::string>> openFiles(const Options&) override { return {{}, unavailable()}; }
    Outcome<std::string> saveFile(const Options&) override { return {{}, unavailable()}; }
    Outcome<std::unique_ptr<Progress>> progress(const Options&) override { return {nullptr, unavailable()}; }

  private:
    Failure unavailable() const { return Failure(reason_); }
    std::string reason_;
};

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
            const char* error = ::dlerror();
            reason = std::string("the GTK dialogs could not be loaded: ") + (error != nullptr ? error : "");
        }
    });
    if (make == nullptr) {
        return std::make_unique<UnavailableDialogs>(reason);
    }
    return std::unique_ptr<Dialogs>(make());
}

}  // namespace folimo::dialog
