#include "pdf/write/deflate_ahead.h"

#include <stdexcept>
#include <utility>

#include "pdf/write/flate.h"

namespace folimo::pdf {

namespace {

constexpr std::size_t kStackBytes = 1u << 20;  // zlib's state is on the heap

}  // namespace

DeflateAhead::DeflateAhead() {
    thread_ = std::make_unique<platform::StackThread>(kStackBytes, [this] { deflateAll(); });
    if (!thread_->running()) {
        stop_ = true;  // wait() in the destructor runs deflateAll here, which then ends at once
    }
}

DeflateAhead::~DeflateAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.reset();
}

void DeflateAhead::deflateAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || waiting_; });
        if (!waiting_) {
            return;
        }
        waiting_ = false;
        std::string data = std::move(input_);
        lock.unlock();
        std::string deflated;
        std::exception_ptr error;
        try {
            deflated = deflate(data);
        } catch (...) {
            error = std::current_exception();
        }
        data = std::string();  // let go of it here, where the writer's next piece is not
        lock.lock();
        output_ = std::move(deflated);
        error_ = error;
        done_ = true;
        changed_.notify_all();
    }
}

void DeflateAhead::begin(std::string data) {
    if (begun_) {
        throw std::logic_error("a deflated piece was not taken");
    }
    begun_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    input_ = std::move(data);
    waiting_ = true;
    done_ = false;
    changed_.notify_all();
}

std::string DeflateAhead::take() {
    if (!begun_) {
        throw std::logic_error("no piece is being deflated");
    }
    begun_ = false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_->running()) {
        waiting_ = false;
        return deflate(std::exchange(input_, std::string()));
    }
    changed_.wait(lock, [this] { return done_; });
    done_ = false;
    if (error_) {
        std::rethrow_exception(std::exchange(error_, nullptr));
    }
    return std::exchange(output_, std::string());
}

}  // namespace folimo::pdf
