#pragma once
// Reads the later inputs on threads of their own while the merge writes the
// one before: opening an input and reading its structure take about as long
// as planning and writing one, longer when qpdf must read a whole object
// stream to reach the catalog, and the documents share nothing. Where the
// machine has the cores, two threads read, each every other input; each
// holds at most one input read ahead, so what waits is the parsed structure
// of two inputs at most, never their bytes. Inputs that have been merged go
// back to the thread that read them to be let go there, where their memory
// was taken: letting go of it elsewhere costs more than reading it did.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/read/input_files.h"
#include "platform/large_stack.h"

namespace folimo::pdf {

// Opens the input at `path` (openInput). When an allocation was refused on
// this thread while it was read, throws std::bad_alloc, whatever qpdf made
// of the shortage (it may catch a refusal and read on without what it could
// not hold: a page read as null, a file that looks damaged). Every input,
// the first too, is read through it, so that one cause has one text.
InputDocument readInput(const std::string& path, const std::string& password = std::string());

class ReadAhead {
  public:
    // How many reading threads read `inputs` inputs ahead where nothing else limits them.
    static std::size_t lanesFor(std::size_t inputs);

    // Reads `paths` in order on up to `mostLanes` threads (lanesFor), with
    // `stackBytes` for each; fewer when no more can be made. Without any,
    // each input is read when next() asks for it, on the caller's thread.
    // `passwords` open them, by position; missing ones are empty.
    ReadAhead(std::vector<std::string> paths, std::size_t stackBytes, std::size_t mostLanes,
              std::vector<std::string> passwords = {});
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next input, in order; rethrows what reading it threw. Without a
    // reading thread (not asked for, or none could be made) it reads it now.
    InputDocument next();

    // An input that has been merged, to be let go on the thread that read it.
    void release(InputDocument input);

    // Once the inputs being read (if any) are read: the first position in
    // `paths` of one that ran out of memory while it was read, if one did.
    // The inputs share one limit, so a shortage met by the merge while a
    // reading thread ran short is that input's.
    std::optional<std::size_t> inputThatRanShort();

  private:
    struct Lane {
        std::size_t next = 0;                  // the position in `paths` it reads next
        std::unique_ptr<InputDocument> ready;  // read, not taken yet
        std::exception_ptr error;
        bool errorIsMemory = false;
        std::size_t errorAt = 0;
        bool busy = false;  // reading an input
        std::vector<InputDocument> released;
        std::unique_ptr<platform::StackThread> thread;
    };
    void readAll(std::size_t lane);
    void stopLanes();
    void notifyChange();
    template <typename Ready>
    void await(std::unique_lock<std::mutex>& lock, Ready ready);
    static constexpr int kAwakeMicroseconds = 200;
    static constexpr std::size_t kFreedWorthReturning = std::size_t{2} << 20;

    std::vector<std::string> paths_;
    std::vector<std::string> passwords_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<std::uint64_t> changes_{0};                  // counts notifications, for waiting awake
    std::size_t taken_ = 0;                                  // inputs handed to the merge
    std::size_t firstError_ = static_cast<std::size_t>(-1);  // no input is read from here on
    std::unordered_map<const QPDF*, std::size_t> readBy_;    // the lane that read each input handed out
    bool stop_ = false;
    // Each reads every lanes_.size()-th input; none: inputs are read on the caller's thread.
    std::vector<Lane> lanes_;
};

}  // namespace folimo::pdf
