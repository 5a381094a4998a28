#pragma once
// Deflating the writer's object streams on a thread of its own while the
// writer packs the next ones (deflating is a quarter of the work on documents
// of many small objects). Streams are handed over in batches, one queue
// operation for many small streams, since handing one over costs about as
// much as deflating a small one. A batch is given back once kBatchesAhead
// more were handed over, so that where each stream lands in the file does
// not depend on the threads' timing; the writer waits only when the
// deflating thread is that far behind. Where no thread can be made, a batch
// is deflated when handed over.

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
    // A batch is handed over once it holds this much data, or a piece of
    // kAloneBytes or more, whose deflating costs far more than handing it
    // over (and which is not kept waiting for others).
    static constexpr std::size_t kBatchBytes = 64 * 1024;
    static constexpr std::size_t kAloneBytes = 8 * 1024;
    static constexpr std::size_t kBatchesAhead = 4;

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

    // Adds a piece; gives back the pieces of the batch handed over
    // kBatchesAhead batches before, once they are deflated, in the order
    // they were added. Rethrows what deflating them threw (a refused
    // allocation among others).
    std::vector<Piece> add(Piece piece);

    // Gives back every piece not given back yet, deflated, in the order
    // added; what was not handed over is deflated on the caller's thread
    // while the others are done.
    std::vector<Piece> finish();

  private:
    using Batch = std::vector<Piece>;
    struct Done {
        Batch pieces;
        std::exception_ptr error;
    };
    void handOver();
    Batch oldest();
    void deflateAll();

    // The writer's side.
    Batch batch_;
    std::size_t batchBytes_ = 0;
    std::size_t handedOver_ = 0;  // batches not given back yet

    std::mutex mutex_;
    std::condition_variable work_;      // to the deflating thread: a batch waits, or stop
    std::condition_variable progress_;  // to the writer: a batch is done
    std::deque<Batch> waiting_;
    std::deque<Done> done_;
    bool stop_ = false;
    std::unique_ptr<platform::StackThread> thread_;  // last: it starts once the rest is made
};

}  // namespace folimo::pdf
