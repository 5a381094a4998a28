#pragma once
// Deflating the writer's object streams on a thread of its own while the
// writer packs the next ones (deflating is a quarter of the work on documents
// of many small objects). Streams are handed over in batches, one queue
// operation for many small streams, since handing one over costs about as
// much as deflating a small one; the writer picks up what is done without
// waiting and writes it, and waits only when much is still to be deflated.
// Where no thread can be made, a batch is deflated when handed over.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/large_stack.h"

namespace folimo::pdf {

class DeflateAhead {
  public:
    // A batch is handed over once it holds this much data.
    static constexpr std::size_t kBatchBytes = 64 * 1024;
    // The writer waits before handing over more while this much is still to
    // be deflated: it bounds what is held, never the writer where the
    // deflating thread keeps up.
    static constexpr std::size_t kMostWaitingBytes = 2 * 1024 * 1024;

    // A stream to be written: its data plain when added, deflated when given back.
    struct Piece {
        int number = 0;
        std::string dict;
        std::string data;
    };

    DeflateAhead();
    ~DeflateAhead();
    DeflateAhead(const DeflateAhead&) = delete;
    DeflateAhead& operator=(const DeflateAhead&) = delete;

    void add(Piece piece);

    // The pieces deflated since the last call, in the order they were added,
    // without waiting; rethrows what deflating threw (a refused allocation
    // among others).
    std::vector<Piece> takeDone();

    // Hands over what was added and waits until every piece is deflated;
    // gives back those not taken yet.
    std::vector<Piece> finish();

  private:
    using Batch = std::vector<Piece>;
    void handOver();
    void deflateAll();

    // The writer's side.
    Batch batch_;
    std::size_t batchBytes_ = 0;

    std::mutex mutex_;
    std::condition_variable work_;      // to the deflating thread: a batch waits, or stop
    std::condition_variable progress_;  // to the writer: a batch is done
    std::deque<Batch> waiting_;
    std::size_t waitingBytes_ = 0;  // of the batches handed over and not done
    std::size_t unfinished_ = 0;    // batches handed over and not done
    Batch done_;
    std::exception_ptr error_;
    bool stop_ = false;
    std::unique_ptr<platform::StackThread> thread_;  // last: it starts once the rest is made
};

}  // namespace folimo::pdf
