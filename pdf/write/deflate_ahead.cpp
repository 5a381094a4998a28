#include "pdf/write/deflate_ahead.h"

#include <iterator>
#include <utility>

#include "pdf/write/flate.h"

namespace folimo::pdf {

namespace {

constexpr std::size_t kStackBytes = 1u << 20;  // zlib's state is on the heap

// Each piece's plain data is let go where it is deflated.
void deflatePieces(std::vector<DeflateAhead::Piece>& pieces) {
    for (DeflateAhead::Piece& piece : pieces) {
        piece.data = deflate(piece.data);
    }
}

void append(std::vector<DeflateAhead::Piece>& to, std::vector<DeflateAhead::Piece>&& pieces) {
    if (to.empty()) {
        to = std::move(pieces);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
}

}  // namespace

DeflateAhead::DeflateAhead() {
    thread_ = std::make_unique<platform::StackThread>(kStackBytes, [this] { deflateAll(); });
    if (!thread_->running()) {
        stop_ = true;  // wait() in the destructor runs deflateAll here, which then ends at once
    }
}

// What was handed over and not deflated yet is dropped: the file is not finished then.
DeflateAhead::~DeflateAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    thread_.reset();
}

void DeflateAhead::deflateAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (stop_) {
            return;
        }
        Batch batch = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        std::size_t bytes = 0;
        for (const Piece& piece : batch) {
            bytes += piece.data.size();
        }
        std::exception_ptr error;
        try {
            deflatePieces(batch);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) {
            if (!error_) {
                error_ = error;
            }
        } else {
            append(done_, std::move(batch));
        }
        waitingBytes_ -= bytes;
        --unfinished_;
        progress_.notify_all();
    }
}

void DeflateAhead::add(Piece piece) {
    batchBytes_ += piece.data.size();
    batch_.push_back(std::move(piece));
    if (batchBytes_ >= kBatchBytes) {
        handOver();
    }
}

void DeflateAhead::handOver() {
    if (batch_.empty()) {
        return;
    }
    Batch batch = std::exchange(batch_, Batch());
    const std::size_t bytes = std::exchange(batchBytes_, 0);
    if (!thread_->running()) {
        deflatePieces(batch);
        append(done_, std::move(batch));
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        progress_.wait(lock, [this] { return waitingBytes_ < kMostWaitingBytes; });
        waiting_.push_back(std::move(batch));
        waitingBytes_ += bytes;
        ++unfinished_;
    }
    work_.notify_one();
}

std::vector<DeflateAhead::Piece> DeflateAhead::takeDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_) {
        std::rethrow_exception(std::exchange(error_, nullptr));
    }
    return std::exchange(done_, Batch());
}

std::vector<DeflateAhead::Piece> DeflateAhead::finish() {
    handOver();
    std::unique_lock<std::mutex> lock(mutex_);
    progress_.wait(lock, [this] { return unfinished_ == 0; });
    if (error_) {
        std::rethrow_exception(std::exchange(error_, nullptr));
    }
    return std::exchange(done_, Batch());
}

}  // namespace folimo::pdf
