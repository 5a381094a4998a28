#include "pdf/write/deflate_ahead.h"

#include <iterator>
#include <utility>

#include "pdf/write/flate.h"

namespace folimo::pdf {

namespace {

constexpr std::size_t kStackBytes = 1u << 20;  // zlib's state is on the heap

// Each piece's plain data is let go where it is deflated.
std::exception_ptr deflatePieces(std::vector<DeflateAhead::Piece>& pieces) {
    try {
        for (DeflateAhead::Piece& piece : pieces) {
            piece.data = deflate(piece.data);
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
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
        Done done{std::move(waiting_.front()), nullptr};
        waiting_.pop_front();
        lock.unlock();
        done.error = deflatePieces(done.pieces);
        lock.lock();
        done_.push_back(std::move(done));
        progress_.notify_all();
    }
}

std::vector<DeflateAhead::Piece> DeflateAhead::add(Piece piece) {
    const std::size_t size = piece.data.size();
    batchBytes_ += size;
    batch_.push_back(std::move(piece));
    if (batchBytes_ < kBatchBytes && size < kAloneBytes) {
        return {};
    }
    handOver();
    return handedOver_ > kBatchesAhead ? oldest() : Batch();
}

void DeflateAhead::handOver() {
    if (batch_.empty()) {
        return;
    }
    Batch batch = std::exchange(batch_, Batch());
    batchBytes_ = 0;
    ++handedOver_;
    if (!thread_->running()) {
        Done done{std::move(batch), nullptr};
        done.error = deflatePieces(done.pieces);
        done_.push_back(std::move(done));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(std::move(batch));
    }
    work_.notify_one();
}

// Batches are deflated in the order handed over, so the first done is the oldest.
DeflateAhead::Batch DeflateAhead::oldest() {
    std::unique_lock<std::mutex> lock(mutex_);
    progress_.wait(lock, [this] { return !done_.empty(); });
    Done done = std::move(done_.front());
    done_.pop_front();
    lock.unlock();
    --handedOver_;
    if (done.error) {
        std::rethrow_exception(done.error);
    }
    return std::move(done.pieces);
}

// The last batch is deflated here while the thread deflates those before it.
std::vector<DeflateAhead::Piece> DeflateAhead::finish() {
    Batch last = std::exchange(batch_, Batch());
    batchBytes_ = 0;
    if (std::exception_ptr error = deflatePieces(last)) {
        std::rethrow_exception(error);
    }
    Batch all;
    while (handedOver_ > 0) {
        Batch pieces = oldest();
        all.insert(all.end(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    }
    all.insert(all.end(), std::make_move_iterator(last.begin()), std::make_move_iterator(last.end()));
    return all;
}

}  // namespace folimo::pdf
