#pragma once
// A dialog backend for tests: it replays the user's answers in order and
// records every dialog shown, with its kind, texts and options. A dialog the
// script did not expect (script used up, or an answer meant for another kind)
// is recorded as a problem and answered with a failure, so the flow under test
// ends; tests check problems() at the end.

#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dialog/dialogs.h"
#include "dialog/progress_states.h"

namespace folimo::dialog {

enum class Kind { List, Question, Information, Error, OpenFiles, SaveFile, Progress };
const char* kindName(Kind kind);

// How the user ends a dialog other than by accepting it.
enum class Dismissal { CancelButton, Esc, CloseBox };

struct Answer {
    enum class Type {
        ChooseText,    // list: select the item with this text, then OK
        ChooseIndex,   // list: select the item at this index, then OK
        OkNothing,     // list: OK with no selection
        Accept,        // question/information/error: OK
        Dismiss,       // any kind: cancel button / Esc / close box
        Fail,          // any kind: the system fails to show the dialog
        Paths,         // open: these paths
        Path,          // save: this path
        OpenProgress,  // progress: opens; the user may end it after some operations
    };
    Type type = Type::Accept;
    Kind kind = Kind::List;  // the dialog kind this answer is meant for
    std::string text;
    std::int64_t index = 0;
    std::vector<std::string> paths;
    Dismissal dismissal = Dismissal::Esc;
    // OpenProgress: the user ends the dialog after this many set text / set
    // value calls (-1: never) ...
    int userEndsAfter = -1;
    // ... by the close box (or Esc) when false, by the enabled OK when true.
    bool userEndsWithOk = false;

    static Answer choose(std::string itemText);
    static Answer chooseIndex(std::int64_t index);
    static Answer okNothing();
    static Answer accept(Kind kind);
    static Answer dismiss(Kind kind, Dismissal how = Dismissal::Esc);
    static Answer fail(Kind kind, std::string text = "dialog unavailable");
    static Answer files(std::vector<std::string> paths);
    static Answer savePath(std::string path);
    static Answer openProgress();
    static Answer progressEndedByUserAfter(int operations, bool withOk = false);
};

// Everything a dialog got.
struct Shown {
    Kind kind;
    std::string text;  // prompt (list) or message (question, information, error)
    std::vector<std::string> items;
    Options options;
};

// One operation on a scripted progress dialog, with what it returned.
struct ProgressEvent {
    enum class Op { SetText, SetValue, Close, UserEnded };
    Op op;
    std::string text;
    std::int64_t value = 0;
    Status returned;
};

struct ProgressRecord {
    Options options;
    std::vector<ProgressEvent> events;
    std::vector<std::string> texts() const;    // applied set text calls
    std::vector<std::int64_t> values() const;  // applied set value calls
    bool closed() const;                       // close() was called
};

// Readable test messages when options differ.
void PrintTo(const Options& options, std::ostream* out);

class ScriptedDialogs : public Dialogs {
  public:
    ScriptedDialogs() = default;
    explicit ScriptedDialogs(std::vector<Answer> answers);
    ~ScriptedDialogs() override;

    void add(Answer answer);

    const std::vector<Shown>& shown() const { return shown_; }
    // Every progress dialog opened so far, in order; records outlive the
    // Progress objects handed out.
    const std::vector<std::shared_ptr<ProgressRecord>>& progressDialogs() const { return progress_; }
    // Readable problems: unexpected dialogs and answers left unused.
    std::vector<std::string> problems() const;

    Outcome<std::string> list(const std::string& prompt, const std::vector<std::string>& items,
                              const Options& options) override;
    Status question(const std::string& text, const Options& options) override;
    Status information(const std::string& text, const Options& options) override;
    Status error(const std::string& text, const Options& options) override;
    Outcome<std::vector<std::string>> openFiles(const Options& options) override;
    Outcome<std::string> saveFile(const Options& options) override;
    Outcome<std::unique_ptr<Progress>> progress(const Options& options) override;

  private:
    // Takes the next answer if it is meant for `kind`; otherwise records a
    // problem and returns nothing.
    const Answer* next(Kind kind, const std::string& what);
    Status messageOutcome(Kind kind, const std::string& text, const Options& options);

    std::deque<Answer> answers_;
    Answer current_{};
    std::vector<Shown> shown_;
    std::vector<std::shared_ptr<ProgressRecord>> progress_;
    std::vector<std::string> problems_;
};

}  // namespace folimo::dialog
