// The GTK 3 dialogs, made by the module's one entry point: each call is
// carried out on the toolkit thread and waited for, so a blocking dialog
// blocks only its caller.
#include "dialog/gtk/gtk_dialogs.h"

#include <utility>

#include "dialog/gtk/gtk_common.h"
#include "dialog/gtk/toolkit_thread.h"

namespace folimo::dialog {
namespace {

// Runs a dialog on the toolkit thread; a display that cannot be opened
// fails the dialog at once.
template <class Result, class Show>
Result onToolkit(Show show) {
    Result result{};
    if (Status failure = gtk::runOnToolkitThread([&] { result = show(); })) {
        if constexpr (std::is_same_v<Result, Status>) {
            return failure;
        } else {
            return Result{{}, failure};
        }
    }
    return result;
}

class GtkDialogs : public Dialogs {
  public:
    Outcome<std::string> list(const std::string& prompt, const std::vector<std::string>& items,
                              const Options& options) override {
        return onToolkit<Outcome<std::string>>([&] { return gtk::showListDialog(prompt, items, options); });
    }
    Status question(const std::string& text, const Options& options) override {
        return onToolkit<Status>([&] { return gtk::showMessageDialog(GTK_MESSAGE_QUESTION, text, options); });
    }
    Status information(const std::string& text, const Options& options) override {
        return onToolkit<Status>([&] { return gtk::showMessageDialog(GTK_MESSAGE_INFO, text, options); });
    }
    Status error(const std::string& text, const Options& options) override {
        return onToolkit<Status>([&] { return gtk::showMessageDialog(GTK_MESSAGE_ERROR, text, options); });
    }
    Outcome<std::vector<std::string>> openFiles(const Options& options) override {
        return onToolkit<Outcome<std::vector<std::string>>>([&] { return gtk::showOpenChooser(options); });
    }
    Outcome<std::string> saveFile(const Options& options) override {
        return onToolkit<Outcome<std::string>>([&] { return gtk::showSaveChooser(options); });
    }
    Outcome<std::unique_ptr<Progress>> progress(const Options& options) override {
        return gtk::openProgressDialog(options);
    }
};

}  // namespace
}  // namespace folimo::dialog

int folimo_gtk_dialogs_interface() {
    return kGtkDialogsInterface;
}

folimo::dialog::Dialogs* folimo_make_gtk_dialogs() {
    return new folimo::dialog::GtkDialogs();
}
