/*
 * Answers dialog requests from a prepared queue instead of a screen. Each request is first logged
 * in shown_, then next() takes the front answer if its kind matches, and the dialog method turns
 * that answer into a result, a cancellation or a failure. Answers are used strictly in order, so a
 * script must list them in the order the program asks. Whatever does not fit is noted in problems_
 * while the caller just gets a failure, so problems() has to be read at the end. Progress dialogs
 * also leave a shared record of their events.
 */
#include "dialog/scripted/scripted_dialogs.h"

#include <utility>

namespace folimo::dialog {

// The names go into the texts of problems(), as in "unexpected save file dialog". The switch has
// no default, so a value outside the enumerators falls through to "?".
const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::List:
            return "list";
        case Kind::Question:
            return "question";
        case Kind::Information:
            return "information";
        case Kind::Error:
            return "error";
        case Kind::OpenFiles:
            return "open files";
        case Kind::SaveFile:
            return "save file";
        case Kind::Progress:
            return "progress";
    }
    return "?";
}

namespace {
// Sets only what every answer has; the factories below fill in the one or two fields their type
// reads, and the rest keep the defaults of Answer.
Answer make(Answer::Type type, Kind kind) {
    Answer a;
    a.type = type;
    a.kind = kind;
    return a;
}
}  // namespace

// The text must equal an offered item exactly; list() checks this when the answer is used, not
// here.
Answer Answer::choose(std::string itemText) {
    Answer a = make(Type::ChooseText, Kind::List);
    a.text = std::move(itemText);
    return a;
}
// Counted from zero and checked against the items only in list().
Answer Answer::chooseIndex(std::int64_t index) {
    Answer a = make(Type::ChooseIndex, Kind::List);
    a.index = index;
    return a;
}
// OK pressed with nothing selected: list() then returns an empty string without a failure, which a
// caller can tell from a dismissal.
Answer Answer::okNothing() {
    return make(Type::OkNothing, Kind::List);
}
// Fits question, information and error only. The other dialogs expect an answer type of their own
// and report this one as a problem.
Answer Answer::accept(Kind kind) {
    return make(Type::Accept, kind);
}
// The dialogs here return the same canceled() whichever way is given. A progress dialog does not
// take this answer; progressEndedByUserAfter() covers that case.
Answer Answer::dismiss(Kind kind, Dismissal how) {
    Answer a = make(Type::Dismiss, kind);
    a.dismissal = how;
    return a;
}
Answer Answer::fail(Kind kind, std::string text) {
    Answer a = make(Type::Fail, kind);
    a.text = std::move(text);
    return a;
}
Answer Answer::files(std::vector<std::string> paths) {
    Answer a = make(Type::Paths, Kind::OpenFiles);
    a.paths = std::move(paths);
    return a;
}
Answer Answer::savePath(std::string path) {
    Answer a = make(Type::Path, Kind::SaveFile);
    a.text = std::move(path);
    return a;
}
Answer Answer::openProgress() {
    return make(Type::OpenProgress, Kind::Progress);
}
// Counts setText() and setValue() calls together. With 2, two updates go through and the user's
// ending comes just before the third.
Answer Answer::progressEndedByUserAfter(int operations, bool withOk) {
    Answer a = make(Type::OpenProgress, Kind::Progress);
    a.userEndsAfter = operations;
    a.userEndsWithOk = withOk;
    return a;
}

// Has the signature GoogleTest looks for when it prints a value in a failed check.
void PrintTo(const Options& o, std::ostream* out) {
    *out << "{title \"" << o.title << "\", ok \"" << o.okLabel << "\", cancel \"" << o.cancelLabel
         << "\", noCancel " << o.noCancel << ", max " << o.maxValue << ", initial \"" << o.initialFileName
         << "\", filters [";
    for (const auto& f : o.filters) {
        *out << "\"" << f.displayName << "\" (";
        for (const auto& p : f.patterns) {
            *out << p << ' ';
        }
        *out << ") ";
    }
    *out << "], confirmOverwrite " << o.confirmOverwrite << ", itemTips [";
    for (const auto& tip : o.itemTips) {
        *out << "\"" << tip << "\" ";
    }
    *out << "], promptTip \"" << o.promptTip << "\", itemInView " << o.itemInView << "}";
}

// In call order, and including updates that came back canceled, since events are recorded whatever
// their result.
std::vector<std::string> ProgressRecord::texts() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (e.op == ProgressEvent::Op::SetText) {
            out.push_back(e.text);
        }
    }
    return out;
}

std::vector<std::int64_t> ProgressRecord::values() const {
    std::vector<std::int64_t> out;
    for (const auto& e : events) {
        if (e.op == ProgressEvent::Op::SetValue) {
            out.push_back(e.value);
        }
    }
    return out;
}

// True only after an explicit close(). An ending by the user is a separate event and does not
// count.
bool ProgressRecord::closed() const {
    for (const auto& e : events) {
        if (e.op == ProgressEvent::Op::Close) {
            return true;
        }
    }
    return false;
}

namespace {

// Follows the state table; the user may end the dialog after a set number of
// operations, as a person watching it would.
class ScriptedProgress : public Progress {
  public:
    // states_ takes its maximum from record_, so record_ must stay declared before it, and the
    // record's options must be filled in before it is passed here.
    ScriptedProgress(std::shared_ptr<ProgressRecord> record, int userEndsAfter, bool userEndsWithOk)
        : record_(std::move(record)),
          states_(record_->options.maxValue),
          userEndsAfter_(userEndsAfter),
          userEndsWithOk_(userEndsWithOk) {}

    // The user's ending is played first, so this same call already sees its effect: canceled after
    // the close box, success after OK.
    Status setText(const std::string& text) override {
        maybeUserEnds();
        Status result = states_.updateOutcome();
        record_->events.push_back({ProgressEvent::Op::SetText, text, 0, result});
        ++operations_;
        return result;
    }
    Status setValue(std::int64_t value) override {
        maybeUserEnds();
        // Taken before the value is applied. Reaching the maximum only enables OK and leaves the
        // result as it is.
        Status result = states_.updateOutcome();
        if (states_.open()) {
            states_.valueApplied(value);
        }
        record_->events.push_back({ProgressEvent::Op::SetValue, {}, value, result});
        ++operations_;
        return result;
    }
    // Neither counts as an operation nor lets the user end first: if the set number is reached and
    // only close() follows, no ending by the user is recorded. Repeated calls each add an event.
    Status close() override {
        states_.closeRequested();
        record_->events.push_back({ProgressEvent::Op::Close, {}, 0, std::nullopt});
        return std::nullopt;
    }

  private:
    // A negative count means the user never ends the dialog. Example with a maximum of 10, a count
    // of 1 and OK wanted: after setValue(10) the next update finds OK enabled and succeeds; after
    // setValue(5) it is still disabled, so the close box is used and the update is canceled.
    void maybeUserEnds() {
        if (userEndsAfter_ < 0 || operations_ != userEndsAfter_ || !states_.open()) {
            return;
        }
        // OK only works once enabled; a user who wants out uses the close box.
        bool withOk = userEndsWithOk_ && states_.okEnabled();
        if (withOk) {
            states_.userPressedOk();
        } else {
            states_.userClosed();
        }
        // Recorded ahead of the update that set it off; the value is 1 for OK and 0 for the close
        // box.
        record_->events.push_back({ProgressEvent::Op::UserEnded, {}, withOk ? 1 : 0, std::nullopt});
    }

    // Shared with ScriptedDialogs, so the events can still be read after the caller has destroyed
    // the dialog.
    std::shared_ptr<ProgressRecord> record_;
    ProgressStates states_;
    int userEndsAfter_;
    bool userEndsWithOk_;
    int operations_ = 0;
};

}  // namespace

ScriptedDialogs::ScriptedDialogs(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {}
ScriptedDialogs::~ScriptedDialogs() = default;

void ScriptedDialogs::add(Answer answer) {
    answers_.push_back(std::move(answer));
}

// Adds the answers still waiting to a copy, so it changes nothing and can be called again. Called
// before the program has finished, it also lists answers that would still have been used.
std::vector<std::string> ScriptedDialogs::problems() const {
    std::vector<std::string> out = problems_;
    for (const auto& a : answers_) {
        out.push_back(std::string("answer for a ") + kindName(a.kind) + " dialog was never used" +
                      (a.text.empty() ? "" : " (\"" + a.text + "\")"));
    }
    return out;
}

// The pointer refers to current_ and holds good only until the next call that takes an answer. On
// a wrong kind the answer stays at the front: a later dialog of its kind can still use it, and
// until then every other kind fails too.
const Answer* ScriptedDialogs::next(Kind kind, const std::string& what) {
    if (answers_.empty()) {
        problems_.push_back(std::string("unexpected ") + kindName(kind) + " dialog: " + what +
                            " (the script has no answer left)");
        return nullptr;
    }
    if (answers_.front().kind != kind) {
        problems_.push_back(std::string("unexpected ") + kindName(kind) + " dialog: " + what +
                            " (the script's next answer is for a " + kindName(answers_.front().kind) +
                            " dialog)");
        return nullptr;
    }
    current_ = std::move(answers_.front());
    answers_.pop_front();
    return &current_;
}

static Failure unexpectedFailure() {
    return Failure("unexpected dialog in script");
}

// The request is logged before an answer is sought, so unexpected dialogs show up in shown_ as
// well.
Outcome<std::string> ScriptedDialogs::list(const std::string& prompt, const std::vector<std::string>& items,
                                           const Options& options) {
    shown_.push_back({Kind::List, prompt, items, options});
    const Answer* a = next(Kind::List, "\"" + options.title + "\": " + prompt);
    if (a == nullptr) {
        return {{}, unexpectedFailure()};
    }
    switch (a->type) {
        case Answer::Type::ChooseText:
            for (const auto& item : items) {
                if (item == a->text) {
                    return {item, std::nullopt};
                }
            }
            problems_.push_back("list \"" + options.title + "\" offers no item \"" + a->text + "\"");
            return {{}, unexpectedFailure()};
        case Answer::Type::ChooseIndex:
            // The range is checked before the cast to an unsigned type. With three items, 0 to 2
            // are taken, while -1 and 3 are reported.
            if (a->index < 0 || a->index >= static_cast<std::int64_t>(items.size())) {
                problems_.push_back("list \"" + options.title + "\" has no item at index " +
                                    std::to_string(a->index));
                return {{}, unexpectedFailure()};
            }
            return {items[static_cast<std::size_t>(a->index)], std::nullopt};
        case Answer::Type::OkNothing:
            return {{}, std::nullopt};
        case Answer::Type::Dismiss:
            return {{}, canceled()};
        case Answer::Type::Fail:
            return {{}, Failure(a->text)};
        // The kind matched but the type did not. next() has already removed the answer, so it is
        // lost and will not be listed as unused.
        default:
            problems_.push_back("answer does not fit a list dialog");
            return {{}, unexpectedFailure()};
    }
}

// Shared by the three message dialogs, so dismissing an information or error dialog also returns
// canceled().
Status ScriptedDialogs::messageOutcome(Kind kind, const std::string& text, const Options& options) {
    shown_.push_back({kind, text, {}, options});
    const Answer* a = next(kind, "\"" + options.title + "\": " + text);
    if (a == nullptr) {
        return unexpectedFailure();
    }
    switch (a->type) {
        case Answer::Type::Accept:
            return std::nullopt;
        case Answer::Type::Dismiss:
            return canceled();
        case Answer::Type::Fail:
            return Failure(a->text);
        default:
            problems_.push_back(std::string("answer does not fit a ") + kindName(kind) + " dialog");
            return unexpectedFailure();
    }
}

Status ScriptedDialogs::question(const std::string& text, const Options& options) {
    return messageOutcome(Kind::Question, text, options);
}
Status ScriptedDialogs::information(const std::string& text, const Options& options) {
    return messageOutcome(Kind::Information, text, options);
}
Status ScriptedDialogs::error(const std::string& text, const Options& options) {
    return messageOutcome(Kind::Error, text, options);
}

Outcome<std::vector<std::string>> ScriptedDialogs::openFiles(const Options& options) {
    shown_.push_back({Kind::OpenFiles, {}, {}, options});
    const Answer* a = next(Kind::OpenFiles, "\"" + options.title + "\"");
    if (a == nullptr) {
        return {{}, unexpectedFailure()};
    }
    switch (a->type) {
        case Answer::Type::Paths:
            // Returned as scripted, without a look at the filters or the disk; an empty list
            // counts as success.
            return {a->paths, std::nullopt};
        case Answer::Type::Dismiss:
            return {{}, canceled()};
        case Answer::Type::Fail:
            return {{}, Failure(a->text)};
        default:
            problems_.push_back("answer does not fit an open dialog");
            return {{}, unexpectedFailure()};
    }
}

Outcome<std::string> ScriptedDialogs::saveFile(const Options& options) {
    shown_.push_back({Kind::SaveFile, {}, {}, options});
    const Answer* a = next(Kind::SaveFile, "\"" + options.title + "\"");
    if (a == nullptr) {
        return {{}, unexpectedFailure()};
    }
    switch (a->type) {
        case Answer::Type::Path:
            return {a->text, std::nullopt};
        case Answer::Type::Dismiss:
            return {{}, canceled()};
        case Answer::Type::Fail:
            return {{}, Failure(a->text)};
        default:
            problems_.push_back("answer does not fit a save dialog");
            return {{}, unexpectedFailure()};
    }
}

Outcome<std::unique_ptr<Progress>> ScriptedDialogs::progress(const Options& options) {
    shown_.push_back({Kind::Progress, {}, {}, options});
    const Answer* a = next(Kind::Progress, "\"" + options.title + "\"");
    if (a == nullptr) {
        return {nullptr, unexpectedFailure()};
    }
    switch (a->type) {
        case Answer::Type::OpenProgress: {
            auto record = std::make_shared<ProgressRecord>();
            record->options = options;
            // Kept in opening order, one record for each dialog that opened; scripted failures and
            // misfits leave none.
            progress_.push_back(record);
            return {std::make_unique<ScriptedProgress>(record, a->userEndsAfter, a->userEndsWithOk),
                    std::nullopt};
        }
        case Answer::Type::Fail:
            return {nullptr, Failure(a->text)};
        default:
            problems_.push_back("answer does not fit a progress dialog");
            return {nullptr, unexpectedFailure()};
    }
}

}  // namespace folimo::dialog
