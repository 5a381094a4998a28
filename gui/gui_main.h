#pragma once
// The dialog front end: the main menu, the merge wizard, the order editor,
// the size text and the help and about dialogs. GUI remembers nothing from
// one call to the next; it only holds the dialog backend and the clock it
// was given, both owned by the caller.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dialog/dialogs.h"
#include "platform/clock.h"
#include "platform/failure.h"

namespace folimo::gui {

class GUI {
  public:
    GUI(dialog::Dialogs& dialogs, platform::Clock& clock) : dialogs_(dialogs), clock_(clock) {}

    // The main menu loop; returns when the user leaves it. The menu's own
    // failure when it could not be shown (the dialogs are unavailable); the
    // user's cancelling is no failure.
    Status StartGUI();

    void mergeFiles();
    void showInfo();
    void showHelp();

    // The order editor. On confirmation: the settled list and no failure.
    // Otherwise no list and a failure of kind ChooseAgain ("重新选择"),
    // CancelOperation ("取消操作") or the list dialog's failure.
    Outcome<std::vector<std::string>> showFileSortDialog(const std::vector<std::string>& files);
    // The moves for the file at `index`; "↩️ 返回" when there is none to offer.
    Outcome<std::string> showFilePositionDialog(const std::vector<std::string>& files, std::size_t index);

    // The size text of a file, or "未知大小" when its status can't be read.
    std::string getFileSize(const std::string& path);
    // Starts the system file manager on the folder without waiting.
    void openFolder(const std::string& folder);

  private:
    dialog::Dialogs& dialogs_;
    platform::Clock& clock_;
};

// The text of the about dialog for this build.
std::string aboutText();

// A byte count as people read it: "%d B" below 1024 (negative counts too),
// otherwise one decimal and the unit chosen by whole-number division, as
// "1.5 KB" ... "8.0 EB". The tenth is the exact quotient rounded to nearest,
// ties to even; the decimal point is "." whatever the process locale.
std::string formatSize(std::int64_t bytes);

}  // namespace folimo::gui
