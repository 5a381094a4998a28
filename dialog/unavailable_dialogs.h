#pragma once
// Dialogs that all fail at once with one reason: a build without a dialog
// toolkit, or a toolkit that cannot be loaded on this machine. The front end
// then ends as after a cancellation; nothing pretends to succeed.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialog/dialogs.h"

namespace folimo::dialog {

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

}  // namespace folimo::dialog
