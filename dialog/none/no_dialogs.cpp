// For builds without a dialog toolkit: every dialog fails at once, so the
// front end ends as after a cancellation. Never pretends to succeed.
#include "dialog/dialogs.h"

namespace folimo::dialog {
namespace {

Failure unavailable() {
    return Failure("no dialog toolkit in this build");
}

class NoDialogs : public Dialogs {
  public:
    Outcome<std::string> list(const std::string&, const std::vector<std::string>&, const Options&) override {
        return {{}, unavailable()};
    }
    Status question(const std::string&, const Options&) override { return unavailable(); }
    Status information(const std::string&, const Options&) override { return unavailable(); }
    Status error(const std::string&, const Options&) override { return unavailable(); }
    Outcome<std::vector<std::string>> openFiles(const Options&) override { return {{}, unavailable()}; }
    Outcome<std::string> saveFile(const Options&) override { return {{}, unavailable()}; }
    Outcome<std::unique_ptr<Progress>> progress(const Options&) override { return {nullptr, unavailable()}; }
};

}  // namespace

std::unique_ptr<Dialogs> makeSystemDialogs() {
    return std::make_unique<NoDialogs>();
}

}  // namespace folimo::dialog
