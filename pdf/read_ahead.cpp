#include "pdf/read_ahead.h"

#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/memory_limit.h"

namespace folimo::pdf {

namespace {

// qpdf may catch a refused allocation and read on without what it could not
// hold, or fail as if the file were damaged; either way the input ran out of
// memory. Counted on the thread that reads it, so that the shortage is told
// about this input whichever thread reads it.
InputDocument readInput(const std::string& path) {
    const std::uint64_t refusedBefore = platform::MemoryLimit::refusalsOnThisThread();
    try {
        InputDocument input = openInput(path);
        if (platform::MemoryLimit::refusalsOnThisThread() != refusedBefore) {
            throw std::bad_alloc();
        }
        return input;
    } catch (...) {
        if (platform::MemoryLimit::refusalsOnThisThread() != refusedBefore) {
            throw std::bad_alloc();
        }
        throw;
    }
}

}  // namespace

void ReadAhead::notifyChange() {
    changes_.fetch_add(1, std::memory_order_release);
    changed_.notify_all();
}

// The other thread is mostly a few tens of microseconds from what this one
// waits for. Waiting awake for that long keeps this thread on its core with
// its caches; falling asleep at once has it woken, on a busy machine or an
// idle one alike, wherever the system finds room, often on a cold core.
template <typename Ready>
void ReadAhead::await(std::unique_lock<std::mutex>& lock, Ready ready) {
    static const bool awake = std::thread::hardware_concurrency() > 1;  // else the other thread cannot run
    if (ready() || !awake) {
        changed_.wait(lock, ready);
        return;
    }
    const std::uint64_t seen = changes_.load(std::memory_order_acquire);
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kAwakeMicroseconds);
    while (changes_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until) {
    }
    lock.lock();
    changed_.wait(lock, ready);
}

ReadAhead::ReadAhead(std::vector<std::string> paths, std::size_t stackBytes, bool ahead)
    : paths_(std::move(paths)) {
    if (ahead) {
        thread_ = std::make_unique<platform::StackThread>(stackBytes, [this] { readAll(); });
    }
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    notifyChange();
    thread_.reset();  // waits for the reading thread, which lets go of what it holds
}

void ReadAhead::readAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        await(lock, [this] {
            return stop_ || !released_.empty() || (!ready_ && !error_ && read_ < paths_.size());
        });
        if (!released_.empty()) {
            std::vector<InputDocument> done = std::move(released_);
            released_.clear();
            lock.unlock();
            done.clear();
            lock.lock();
            continue;
        }
        if (stop_) {
            break;
        }
        const std::string& path = paths_[read_++];
        busy_ = true;
        lock.unlock();
        InputDocument input;
        std::exception_ptr error;
        bool memory = false;
        try {
            input = readInput(path);
        } catch (const std::bad_alloc&) {
            error = std::current_exception();
            memory = true;
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        busy_ = false;
        if (error) {
            error_ = error;  // nothing more is read: the merge ends at this input
            errorIsMemory_ = memory;
        } else {
            ready_ = std::make_unique<InputDocument>(std::move(input));
        }
        notifyChange();
    }
    std::unique_ptr<InputDocument> unused = std::move(ready_);
    lock.unlock();
    unused.reset();
}

InputDocument ReadAhead::next() {
    if (!reading()) {
        if (taken_ >= paths_.size()) {
            throw std::logic_error("no input left to read");
        }
        return readInput(paths_[taken_++]);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    await(lock, [this] { return ready_ != nullptr || error_; });
    if (!ready_) {
        std::rethrow_exception(error_);
    }
    InputDocument input = std::move(*ready_);
    ready_.reset();
    ++taken_;
    lock.unlock();
    notifyChange();
    return input;
}

std::optional<std::size_t> ReadAhead::inputThatRanShort() {
    if (!reading()) {
        return std::nullopt;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (error_ && errorIsMemory_) {
        return read_ - 1;
    }
    return std::nullopt;
}

void ReadAhead::release(InputDocument input) {
    if (!reading()) {
        return;  // let go here, on the thread that read it
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_.push_back(std::move(input));
    }
    notifyChange();
}

}  // namespace folimo::pdf
