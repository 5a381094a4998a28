#pragma once
// Reads the later inputs on a thread of its own while the merge writes the
// one before: opening an input and reading its structure take about as long
// as planning and writing one, and the documents share nothing. One input is
// read ahead at a time; what waits is its parsed structure, never its bytes.
// Inputs that have been merged go back to the reading thread to be let go
// there, where their memory was taken.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pdf/input_files.h"
#include "platform/large_stack.h"

namespace folimo::pdf {

class ReadAhead {
  public:
    // Reads `paths` in order; `stackBytes` for the reading thread. Without
    // `ahead`, each input is read when next() asks for it, on the caller's thread.
    ReadAhead(std::vector<std::string> paths, std::size_t stackBytes, bool ahead = true);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next input, in order; rethrows what reading it threw. Without a
    // reading thread (not asked for, or none could be made) it reads it now.
    InputDocument next();

    // An input that has been merged, to be let go on the reading thread.
    void release(InputDocument input);

    // Once the input being read (if any) is read: the position in `paths`
    // of the one that ran out of memory while it was read, if one did. The
    // inputs share one limit, so a shortage met by the merge while the
    // reading thread ran short is that input's.
    std::optional<std::size_t> inputThatRanShort();

  private:
    void readAll();
    void notifyChange();
    template <typename Ready>
    void await(std::unique_lock<std::mutex>& lock, Ready ready);
    static constexpr int kAwakeMicroseconds = 200;

    std::vector<std::string> paths_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<std::uint64_t> changes_{0};  // counts notifications, for waiting awake
    std::unique_ptr<InputDocument> ready_;   // read, not taken yet
    std::exception_ptr error_;
    bool errorIsMemory_ = false;
    bool busy_ = false;  // the reading thread is reading an input
    std::vector<InputDocument> released_;
    std::size_t read_ = 0;   // paths read (or tried) by the reading thread
    std::size_t taken_ = 0;  // inputs handed to the merge
    bool stop_ = false;
    std::unique_ptr<platform::StackThread>
        thread_;  // last: it starts once the rest is made; none: no reading thread
    bool reading() const { return thread_ && thread_->running(); }
};

}  // namespace folimo::pdf
