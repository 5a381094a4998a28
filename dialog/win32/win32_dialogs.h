#pragma once
// The Win32 dialog backend. List and progress dialogs are drawn here with
// fixed layouts in 1/96-inch units scaled to the window's DPI (again on
// WM_DPICHANGED); question, information and error dialogs are the system's
// message box with the program's button labels; the file dialogs are the
// system's common file chooser (the working directory never changes).
//
// Every call runs its own message loop on the calling thread and returns
// when the dialog has closed; the progress dialog instead runs its window on
// a thread of its own and returns once that window exists. Windows the
// backend creates are owned by the call (or the Progress object) that made
// them. Window classes: "FolimoListDialog", "FolimoProgressDialog"; list
// control id 101, prompt 100 (progress: text 100, bar 101).

#include "dialog/dialogs.h"

namespace folimo::dialog {

class Win32Dialogs : public Dialogs {
  public:
    Outcome<std::string> list(const std::string& prompt, const std::vector<std::string>& items,
                              const Options& options) override;
    Status question(const std::string& text, const Options& options) override;
    Status information(const std::string& text, const Options& options) override;
    Status error(const std::string& text, const Options& options) override;
    Outcome<std::vector<std::string>> openFiles(const Options& options) override;
    Outcome<std::string> saveFile(const Options& options) override;
    Outcome<std::unique_ptr<Progress>> progress(const Options& options) override;
};

}  // namespace folimo::dialog
