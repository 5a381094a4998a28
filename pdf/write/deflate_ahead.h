#pragma once
// Deflating one piece of data at a time on a thread of its own: the writer
// hands over an object stream it has packed and packs the next while this
// one is compressed (deflating is a quarter of the work on documents of many
// small objects). Where no thread can be made, data is deflated when taken.

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "platform/large_stack.h"

namespace folimo::pdf {

class DeflateAhead {
  public:
    DeflateAhead();
    ~DeflateAhead();
    DeflateAhead(const DeflateAhead&) = delete;
    DeflateAhead& operator=(const DeflateAhead&) = delete;

    // Begins deflating `data`; the piece begun before must have been taken.
    void begin(std::string data);
    bool begun() const { return begun_; }

    // The deflated piece begun last, once it is done; rethrows what
    // deflating it threw (a refused allocation among others).
    std::string take();

  private:
    void deflateAll();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string input_;
    std::string output_;
    std::exception_ptr error_;
    bool begun_ = false;    // on the writer's side: a piece waits to be taken
    bool waiting_ = false;  // a piece waits to be deflated
    bool done_ = false;     // the piece is deflated (or failed)
    bool stop_ = false;
    std::unique_ptr<platform::StackThread> thread_;  // last: it starts once the rest is made
};

}  // namespace folimo::pdf
