#pragma once
// The dialog facility: seven kinds of dialog behind one interface. Every
// backend (GTK, Win32, scripted, none) gives exactly the outcomes below, so
// the front end never knows which toolkit draws it.
//
// Outcomes: a dialog that the user ends by its cancel button, Esc or the
// close box returns the cancelled outcome, a failure of kind Cancelled whose
// text is "dialog canceled". A dialog that cannot be shown returns a failure
// of another kind. Callers treat both alike; the distinction stays visible
// here.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace folimo::dialog {

inline constexpr std::string_view kCanceledText = "dialog canceled";

inline Failure canceled() {
    return Failure(std::string(kCanceledText), FailureKind::Cancelled);
}
inline bool isCanceled(const Status& status) {
    return failedWith(status, FailureKind::Cancelled);
}

// One entry in a file chooser's list of types. Patterns such as "*.pdf"
// match file names without regard to letter case.
struct FileFilter {
    std::string displayName;
    std::vector<std::string> patterns;
    bool operator==(const FileFilter&) const = default;
};

// Filled afresh for every dialog call; what a call does not set keeps these
// defaults.
struct Options {
    std::string title;
    std::string okLabel;              // list, question, information
    std::string cancelLabel;          // list, question
    bool noCancel = false;            // progress
    std::int64_t maxValue = 0;        // progress
    std::string initialFileName;      // open, save (a path; empty = none)
    std::vector<FileFilter> filters;  // open, save
    bool confirmOverwrite = false;    // save
    // List only, and only what the user sees around the texts: a tooltip for
    // each item (by index; a missing or empty one shows none), a tooltip for
    // the prompt line, and an item scrolled into view when the list opens
    // (-1: the top). Nothing here is selected or returned.
    std::vector<std::string> itemTips;
    std::string promptTip;
    int itemInView = -1;
    bool operator==(const Options&) const = default;
};

// A progress dialog that is on screen. Its window runs on a thread of its
// own; the three operations are called from the caller's thread and return
// once carried out.
//
// States: running -> complete (setValue >= max enables OK).
// Ended by the user (close box, Esc): setText/setValue do nothing and return
// the cancelled outcome; close returns no failure. Ended by OK: all three do
// nothing and return no failure. Closed by close(): setText/setValue return
// the cancelled outcome, close does nothing and returns no failure.
class Progress {
  public:
    virtual ~Progress() = default;
    virtual Status setText(const std::string& text) = 0;
    virtual Status setValue(std::int64_t value) = 0;
    virtual Status close() = 0;
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // List: OK (or Enter) with an item selected returns that item's text
    // byte for byte; with none selected the empty text. Cancel/Esc/close box:
    // empty text and the cancelled outcome.
    virtual Outcome<std::string> list(const std::string& prompt, const std::vector<std::string>& items,
                                      const Options& options) = 0;
    // Question: only OK accepts (no failure).
    virtual Status question(const std::string& text, const Options& options) = 0;
    // Information and error: the caller ignores the outcome.
    virtual Status information(const std::string& text, const Options& options) = 0;
    virtual Status error(const std::string& text, const Options& options) = 0;
    // Several existing files; absolute UTF-8 paths in the chooser's order.
    virtual Outcome<std::vector<std::string>> openFiles(const Options& options) = 0;
    // One absolute UTF-8 path.
    virtual Outcome<std::string> saveFile(const Options& options) = 0;
    // Returns once the window is on screen, or a failure when it cannot be.
    virtual Outcome<std::unique_ptr<Progress>> progress(const Options& options) = 0;
};

// The backend chosen when the program was built.
std::unique_ptr<Dialogs> makeSystemDialogs();

}  // namespace folimo::dialog
