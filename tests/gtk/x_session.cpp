/*
 * Starts a private X server, finds windows in it and drives them with keys and mouse, and runs
 * programs in the background while it does so. Children that outlive a single call go through the
 * same spawn and stop helpers. VirtualDisplay has to report ok() before its name() is of use; that
 * name then goes to a Desktop and, as DISPLAY, to a background program. Window ids travel as the
 * decimal text xdotool prints, from waitForWindow into the other calls. The property readers at
 * the end each open and close their own Xlib connection.
 */
#include "tests/gtk/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/test_support.h"

// Last: its macros (None, Bool, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// POSIX leaves this declaration to the program. The array holds NAME=value strings and ends with a
// null pointer.
extern char** environ;

namespace folimo::test {
namespace {

// Inherited entries whose name is in setEnv are dropped before the new ones are appended, so an
// overridden name doesn't appear twice. With {DISPLAY: ":5"}, an inherited "DISPLAY=:0" goes and
// "DISPLAY=:5" is added at the end. An empty map gives a plain copy.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& setEnv) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        if (setEnv.count(text.substr(0, text.find('='))) == 0) {
            env.push_back(text);
        }
    }
    for (const auto& [key, value] : setEnv) {
        env.push_back(key + "=" + value);
    }
    return env;
}

// The result points into the strings of `texts`, so that vector must stay alive and unchanged
// while the pointers are in use. The closing null is how posix_spawn finds the end of an argument
// or environment array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Puts the program itself in front as argv[0], so callers pass only the arguments after it. Both
// vectors are taken by value because the pointers handed to posix_spawn need writable strings that
// last through the call. Returns the child's pid, or -1 when it could not be started.
int spawn(const std::string& program, std::vector<std::string> argv, std::vector<std::string> env,
          posix_spawn_file_actions_t* actions) {
    argv.insert(argv.begin(), program);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), actions, nullptr, argvPointers.data(), envPointers.data()) != 0) {
        return -1;
    }
    return pid;
}

void stop(int pid) {
    // A pid of -1 means nothing was started. Passed to kill it would signal every process this
    // user may reach, and 0 would signal the caller's own group.
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        // Collects the child's status so that it doesn't remain as a zombie.
        waitpid(pid, &status, 0);
    }
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    int ready[2];
    if (pipe(ready) != 0) {
        problem_ = "pipe failed";
        return;
    }
    // -displayfd: Xvfb picks a free display number and writes it once it
    // accepts connections. -noreset: without it the server resets when its
    // last client leaves, and a program connecting during the reset fails.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 3 in the child is the number that -displayfd names below.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_ =
        spawn(FOLIMO_XVFB, {"-displayfd", "3", "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
              environmentWith({}), &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With our copy of the write end closed, a server that dies early gives end of file on the
    // read end, and the loop below stops at once instead of waiting for its timeout.
    close(ready[1]);
    if (pid_ <= 0) {
        problem_ = "Xvfb could not be started";
        close(ready[0]);
        return;
    }
    std::string number;
    pollfd waitFor{ready[0], POLLIN, 0};
    // The 15 seconds apply to each byte, not to the whole number. Reading "99" and a newline gives
    // the name ":99".
    while (poll(&waitFor, 1, 15000) > 0) {
        char c = 0;
        if (read(ready[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(ready[0]);
    // name_ stays empty here, so ok() is false although pid_ is set; the destructor still stops
    // the server.
    if (number.empty()) {
        problem_ = "Xvfb did not report a display";
        return;
    }
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    stop(pid_);
}

// Gives back only what xdotool printed. Its exit code is dropped, so callers that need it run the
// program themselves, as waitUntilClosed does.
std::string Desktop::xdotool(const std::vector<std::string>& args) const {
    ProcessOptions options;
    options.setEnv = {{"DISPLAY", display_}};
    return runProcess(FOLIMO_XDOTOOL, args, options).out;
}

std::string Desktop::waitForWindow(const std::string& titleRegex, std::chrono::milliseconds within) const {
    auto deadline = std::chrono::steady_clock::now() + within;
    // The search comes before the deadline check, so even a wait of zero looks once.
    do {
        std::string found = xdotool({"search", "--onlyvisible", "--name", titleRegex});
        if (!found.empty()) {
            // xdotool prints one id per line; with several matches the first is taken.
            return found.substr(0, found.find('\n'));
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return "";
}

bool Desktop::waitUntilGone(const std::string& titleRegex, std::chrono::milliseconds within) const {
    auto deadline = std::chrono::steady_clock::now() + within;
    do {
        if (xdotool({"search", "--onlyvisible", "--name", titleRegex}).empty()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Asks by id instead of by title: getwindowname fails once the id no longer exists. A window that
// is merely hidden or retitled still answers and so doesn't count as closed, whereas waitUntilGone
// would accept it.
bool Desktop::waitUntilClosed(const std::string& window, std::chrono::milliseconds within) const {
    ProcessOptions options;
    options.setEnv = {{"DISPLAY", display_}};
    auto deadline = std::chrono::steady_clock::now() + within;
    do {
        if (runProcess(FOLIMO_XDOTOOL, {"getwindowname", window}, options).exitCode != 0) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void Desktop::keys(const std::string& window, const std::vector<std::string>& keys) const {
    // The keys are sent without naming a window, so they go to whichever has the focus. --sync
    // waits for the focus to arrive before the first key.
    xdotool({"windowfocus", "--sync", window});
    for (const std::string& key : keys) {
        xdotool({"key", "--delay", "60", key});
    }
}

void Desktop::type(const std::string& window, const std::string& text) const {
    xdotool({"windowfocus", "--sync", window});
    xdotool({"type", "--delay", "20", text});
}

void Desktop::click(int x, int y) const {
    // Coordinates are those of the screen, not of a window. --sync lets the move finish first, so
    // that the click doesn't land at the old position.
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    xdotool({"click", "1"});
}

void Desktop::point(int x, int y) const {
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

void Desktop::minimise(const std::string& window) const {
    xdotool({"windowminimize", window});
}

void Desktop::doubleClick(int x, int y) const {
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    // Both clicks come from one command with 80 ms between them; starting xdotool twice would add
    // an unpredictable gap that could break up the double click.
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
}

void Desktop::screenshot(const std::string& window, const std::string& path) const {
    ProcessOptions options;
    options.setEnv = {{"DISPLAY", display_}};
    // Stripping the metadata and leaving out the date and time chunks keeps the moment of capture
    // out of the file.
    runProcess(
        FOLIMO_IMPORT,
        {"-window", window, "-strip", "-define", "png:exclude-chunks=date,time", "-colors", "256", path},
        options);
}

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& setEnv,
                                     const std::string& workingDirectory) {
    static int serial = 0;
    // The pid keeps test programs sharing a directory apart, and the serial keeps objects within
    // one program apart: the first in process 812 writes .background-812-1.out and
    // .background-812-1.err.
    std::string stem =
        workingDirectory + "/.background-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    outPath_ = stem + ".out";
    errPath_ = stem + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Our own process keeps its working directory; the child starts in the
    // one it is given.
    std::vector<std::string> shellArgs = {"-c", "cd \"$0\" && exec \"$@\"", workingDirectory, program};
    // In the shell line $0 is the working directory and "$@" is the program with its arguments.
    // exec replaces the shell, so pid_ becomes the program's own and signals and exit status are
    // the program's. If cd fails, exec is skipped and the shell's failure status is what
    // waitForExit sees.
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    pid_ = spawn("/bin/sh", shellArgs, environmentWith(setEnv), &actions);
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess() {
    // A known exit code means the child has been reaped, and its pid may by now belong to another
    // process.
    if (!exitCode_) {
        stop(pid_);
    }
    // The output goes with the object, so out() and err() must be read before it is destroyed.
    std::remove(outPath_.c_str());
    std::remove(errPath_.c_str());
}

// The first exit code seen is kept, because a child can be reaped only once; later calls return it
// straight away. A program that failed to start has no pid to wait for and gives nothing.
std::optional<int> BackgroundProcess::waitForExit(std::chrono::milliseconds within) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (!exitCode_ && pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // A program that calls exit(3) gives 3; one ended by a signal gives -1.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    return exitCode_;
}

std::string BackgroundProcess::out() const {
    return readFile(outPath_);
}

std::string BackgroundProcess::err() const {
    return readFile(errPath_);
}

std::vector<std::pair<int, std::string>> processesWithEnvironmentEntry(const std::string& entry) {
    std::vector<std::pair<int, std::string>> found;
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        const std::string name = process.path().filename().string();
        // Only the entries of /proc with all-digit names are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const int pid = std::stoi(name);
        // The calling test may carry the marker itself and must not be reported.
        if (pid == getpid()) {
            continue;
        }
        // Unreadable (another user's, or gone meanwhile) is not ours.
        std::ifstream environment(process.path() / "environ", std::ios::binary);
        bool marked = false;
        for (std::string variable; std::getline(environment, variable, '\0');) {
            // Entries are separated by null bytes and compared whole, so "A=1" doesn't match
            // "A=12".
            marked = marked || variable == entry;
        }
        if (!marked) {
            continue;
        }
        std::ifstream commandLine(process.path() / "cmdline", std::ios::binary);
        std::string command;
        for (std::string word; std::getline(commandLine, word, '\0');) {
            command += (command.empty() ? "" : " ") + word;
        }
        found.emplace_back(pid, command);
    }
    return found;
}

namespace {

// The root or a window's CARDINAL or WINDOW property as numbers; empty when unset.
std::vector<long> numbersOf(Display* x, Window window, const char* name, Atom type) {
    std::vector<long> numbers;
    // True means the atom is looked up but not created. A name the server has never heard of can't
    // be set on any window, so the result is empty.
    Atom property = XInternAtom(x, name, True);
    if (property == 0) {
        return numbers;
    }
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    // Reads at most 16 items, counted in units of 32 bits.
    if (XGetWindowProperty(x, window, property, 0, 16, False, type, &actual, &format, &items, &after,
                           &value) == Success &&
        actual == type && format == 32) {
        // Xlib hands over format 32 data as an array of C long, even where long has 64 bits, so
        // reading it as 32-bit integers would give wrong values.
        const long* longs = reinterpret_cast<const long*>(value);
        numbers.assign(longs, longs + items);
    }
    if (value != nullptr) {
        XFree(value);
    }
    return numbers;
}

}  // namespace

bool waitForWindowManager(const std::string& display, std::chrono::milliseconds within) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return false;
    }
    bool managed = false;
    for (auto end = std::chrono::steady_clock::now() + within;
         !managed && std::chrono::steady_clock::now() < end;) {
        // The atom is looked up anew on each pass, so a window manager that starts after the first
        // pass, and creates the name only then, is still noticed.
        managed = !numbersOf(x, DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
        if (!managed) {
            std::this_thread::sleep_for(50ms);
        }
    }
    XCloseDisplay(x);
    return managed;
}

std::string rootWindowText(const std::string& display, const std::string& property) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return {};
    }
    std::string text;
    Atom name = XInternAtom(x, property.c_str(), True);
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    // Only 8-bit data of type STRING is accepted; a property of another type, such as UTF8_STRING,
    // gives "". The length of 4096 is in 32-bit units, so at most 16384 bytes are read.
    if (name != 0 &&
        XGetWindowProperty(x, DefaultRootWindow(x), name, 0, 4096, False, XA_STRING, &actual, &format, &items,
                           &after, &value) == Success &&
        actual == XA_STRING && format == 8) {
        text.assign(reinterpret_cast<const char*>(value), items);
    }
    if (value != nullptr) {
        XFree(value);
    }
    XCloseDisplay(x);
    return text;
}

WindowHints windowHints(const std::string& display, const std::string& window) {
    WindowHints hints;
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return hints;
    }
    // The id must be a number, since stoul throws on empty text, and the window must still exist:
    // Xlib's default error handler ends the process on a bad window.
    const Window id = std::stoul(window);
    for (long atom : numbersOf(x, id, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM)) {
        char* name = XGetAtomName(x, static_cast<Atom>(atom));
        if (name != nullptr) {
            hints.allowedActions.emplace_back(name);
            XFree(name);
        }
    }
    // Flags, functions, decorations, input mode, status.
    const Atom motif = XInternAtom(x, "_MOTIF_WM_HINTS", False);
    // This property uses its own name as its type, so the same atom serves for both; WM_STATE
    // below does likewise.
    const std::vector<long> given = numbersOf(x, id, "_MOTIF_WM_HINTS", motif);
    if (given.size() >= 3) {
        // The flags tell which of the later fields count: bit 1 the functions, bit 2 the
        // decorations. Hints of {2, 0, 0, 0, 0} leave motifFunctions unset but set
        // motifDecorations to 0, which differs from not given.
        if ((given[0] & 1) != 0) {
            hints.motifFunctions = given[1];
        }
        if ((given[0] & 2) != 0) {
            hints.motifDecorations = given[2];
        }
    }
    const Atom wmState = XInternAtom(x, "WM_STATE", False);
    const std::vector<long> state = numbersOf(x, id, "WM_STATE", wmState);
    // A window without WM_STATE counts as not minimised.
    hints.minimised = !state.empty() && state[0] == 3;  // IconicState (Xutil.h)
    XCloseDisplay(x);
    return hints;
}

std::optional<std::pair<int, int>> outerSize(const std::string& display, const std::string& window) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return std::nullopt;
    }
    const Window id = std::stoul(window);
    std::optional<std::pair<int, int>> size;
    const std::vector<long> frame = numbersOf(x, id, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    XWindowAttributes attributes{};
    if (frame.size() == 4 && XGetWindowAttributes(x, id, &attributes) != 0) {
        // The extents come as left, right, top, bottom, and the attributes give the size without
        // the frame. A 400x300 window with extents {1, 1, 24, 1} gives 402x325.
        size = std::make_pair(attributes.width + static_cast<int>(frame[0] + frame[1]),
                              attributes.height + static_cast<int>(frame[2] + frame[3]));
    }
    XCloseDisplay(x);
    return size;
}

}  // namespace folimo::test
