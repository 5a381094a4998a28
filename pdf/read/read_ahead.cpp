#include "pdf/read/read_ahead.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/memory_limit.h"
#include "platform/usable_cpus.h"

namespace folimo::pdf {

// Refusals are counted on the thread that reads the input, so that the
// shortage is told about this input whichever thread reads it.
InputDocument readInput(const std::string& path, const std::string& password) {
    const std::uint64_t refusedBefore = platform::MemoryLimit::refusalsOnThisThread();
    try {
        InputDocument input = openInput(path, password);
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
    static const bool awake = platform::usableCpus() > 1;  // else the other thread cannot run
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

std::size_t ReadAhead::lanesFor(std::size_t inputs) {
    // Two reading threads where there are cores for them, and address space
    // for a second large stack (not in a 32-bit process).
    const bool room = sizeof(void*) > 4 && platform::usableCpus() > 2;
    return inputs == 0 ? 0 : room && inputs > 1 ? 2 : 1;
}

ReadAhead::ReadAhead(std::vector<std::string> paths, std::size_t stackBytes, std::size_t mostLanes,
                     std::vector<std::string> passwords)
    : paths_(std::move(paths)), passwords_(std::move(passwords)) {
    passwords_.resize(paths_.size());
    // As many as can be made, up to the most; a thread that cannot be made
    // (no address space for its stack) leaves fewer.
    for (std::size_t count = std::min(mostLanes, lanesFor(paths_.size())); count > 0; --count) {
        lanes_.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            lanes_[k].next = k;
        }
        bool made = true;
        for (std::size_t k = 0; k < count && made; ++k) {
            lanes_[k].thread = std::make_unique<platform::StackThread>(stackBytes, [this, k] { readAll(k); });
            made = lanes_[k].thread->running();
        }
        if (made) {
            return;
        }
        stopLanes();  // what the lanes made read is let go; they start again, fewer
        lanes_.clear();
        stop_ = false;
        firstError_ = static_cast<std::size_t>(-1);
        readBy_.clear();
    }
}

// A lane whose thread could not be made runs its work here, and stops at once.
void ReadAhead::stopLanes() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    notifyChange();
    for (Lane& lane : lanes_) {
        lane.thread.reset();  // waits for the lane's thread, which lets go of what it holds
    }
}

ReadAhead::~ReadAhead() {
    stopLanes();
}

void ReadAhead::readAll(std::size_t k) {
    Lane& lane = lanes_[k];
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        await(lock, [&] {
            return stop_ || !lane.released.empty() ||
                   (!lane.ready && !lane.error && lane.next < std::min(paths_.size(), firstError_));
        });
        if (!lane.released.empty()) {
            std::vector<InputDocument> done = std::move(lane.released);
            lane.released.clear();
            lock.unlock();
            const std::size_t held = platform::memoryInUse();
            done.clear();
            // Kept by the allocator for this thread, what large documents
            // took would stay in the process while the next ones are read;
            // small ones are not worth the allocator's walk of its pages.
            if (held > platform::memoryInUse() + kFreedWorthReturning) {
                platform::returnFreedMemory();
            }
            lock.lock();
            continue;
        }
        if (stop_) {
            break;
        }
        const std::size_t index = lane.next;
        lane.next += lanes_.size();
        const std::string& path = paths_[index];
        lane.busy = true;
        lock.unlock();
        InputDocument input;
        std::exception_ptr error;
        bool memory = false;
        try {
            input = readInput(path, passwords_[index]);
        } catch (const std::bad_alloc&) {
            error = std::current_exception();
            memory = true;
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        lane.busy = false;
        if (error) {
            lane.error = error;  // nothing more is read: the merge ends at this input
            lane.errorIsMemory = memory;
            lane.errorAt = index;
            firstError_ = std::min(firstError_, index);
        } else {
            lane.ready = std::make_unique<InputDocument>(std::move(input));
            readBy_[lane.ready->pdf.get()] = k;
        }
        notifyChange();
    }
    std::unique_ptr<InputDocument> unused = std::move(lane.ready);
    lock.unlock();
    unused.reset();
}

InputDocument ReadAhead::next() {
    if (lanes_.empty()) {
        if (taken_ >= paths_.size()) {
            throw std::logic_error("no input left to read");
        }
        ++taken_;
        return readInput(paths_[taken_ - 1], passwords_[taken_ - 1]);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    Lane& lane = lanes_[taken_ % lanes_.size()];
    await(lock, [&] { return lane.ready != nullptr || lane.error; });
    if (!lane.ready) {
        std::rethrow_exception(lane.error);
    }
    InputDocument input = std::move(*lane.ready);
    lane.ready.reset();
    ++taken_;
    lock.unlock();
    notifyChange();
    return input;
}

std::optional<std::size_t> ReadAhead::inputThatRanShort() {
    if (lanes_.empty()) {
        return std::nullopt;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] {
        for (const Lane& lane : lanes_) {
            if (lane.busy) {
                return false;
            }
        }
        return true;
    });
    std::optional<std::size_t> first;
    for (const Lane& lane : lanes_) {
        if (lane.error && lane.errorIsMemory && (!first || lane.errorAt < *first)) {
            first = lane.errorAt;
        }
    }
    return first;
}

void ReadAhead::release(InputDocument input) {
    if (lanes_.empty()) {
        return;  // let go here, on the thread that read it
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = readBy_.find(input.pdf.get());
        const std::size_t k = it == readBy_.end() ? 0 : it->second;
        if (it != readBy_.end()) {
            readBy_.erase(it);
        }
        lanes_[k].released.push_back(std::move(input));
    }
    notifyChange();
}

}  // namespace folimo::pdf
