#pragma once
// Real windows in tests: a private Xvfb server, keys and mouse through
// xdotool, and programs run in the background while they are driven.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace folimo::test {

using namespace std::chrono_literals;

// An Xvfb server on a free display number, started by the constructor and
// stopped (by its process id) by the destructor.
class VirtualDisplay {
  public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return pid_ > 0 && !name_.empty(); }
    const std::string& name() const { return name_; }  // ":N"
    const std::string& problem() const { return problem_; }

  private:
    int pid_ = -1;
    std::string name_;
    std::string problem_;
};

// xdotool and import against one display. Waits poll with a bound; none
// sleeps for a fixed long time.
class Desktop {
  public:
    explicit Desktop(std::string display) : display_(std::move(display)) {}

    // The visible window whose title matches the regular expression (case
    // is ignored by xdotool), or "" when none shows within the time.
    std::string waitForWindow(const std::string& titleRegex, std::chrono::milliseconds within = 15s) const;
    // True once no visible window matches.
    bool waitUntilGone(const std::string& titleRegex, std::chrono::milliseconds within = 15s) const;
    // True once the window with this id has been destroyed.
    bool waitUntilClosed(const std::string& window, std::chrono::milliseconds within = 15s) const;
    // Gives the window the keyboard focus, then sends the keys one by one.
    void keys(const std::string& window, const std::vector<std::string>& keys) const;
    void type(const std::string& window, const std::string& text) const;
    void click(int x, int y) const;
    // Moves the pointer there without a click.
    void point(int x, int y) const;
    void doubleClick(int x, int y) const;
    // Asks the window manager to minimise the window, as its box would.
    void minimise(const std::string& window) const;
    // Saves the window as a PNG.
    void screenshot(const std::string& window, const std::string& path) const;

  private:
    std::string xdotool(const std::vector<std::string>& args) const;
    std::string display_;
};

// A program running in the background with its output collected in files.
class BackgroundProcess {
  public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& setEnv, const std::string& workingDirectory);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // The exit code once the program has ended, nothing if it is still
    // running after the wait.
    std::optional<int> waitForExit(std::chrono::milliseconds within = 20s);
    std::string out() const;
    std::string err() const;

  private:
    int pid_ = -1;
    std::optional<int> exitCode_;
    std::string outPath_;
    std::string errPath_;
};

// True once a window manager has taken charge of the display (it names
// itself on the root window).
bool waitForWindowManager(const std::string& display, std::chrono::milliseconds within = 15s);
// The window's width and height with the window manager's frame around it,
// as the window manager tells them; nothing when it tells no frame.
std::optional<std::pair<int, int>> outerSize(const std::string& display, const std::string& window);

// What the window manager and the program tell of a window.
struct WindowHints {
    std::vector<std::string> allowedActions;  // _NET_WM_ALLOWED_ACTIONS, by name
    std::optional<long> motifFunctions;       // the Motif hints' functions, when given
    std::optional<long> motifDecorations;     // and decorations
    bool minimised = false;                   // WM_STATE is IconicState
};
WindowHints windowHints(const std::string& display, const std::string& window);

// A text property of the display's root window, "" when unset.
std::string rootWindowText(const std::string& display, const std::string& property);

// The processes of this user whose environment holds `entry` ("NAME=value"),
// each as its id and command line: what a program started with a marker
// in its environment has left running, however detached.
std::vector<std::pair<int, std::string>> processesWithEnvironmentEntry(const std::string& entry);

}  // namespace folimo::test
