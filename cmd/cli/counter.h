#pragma once
// The counter of files and pages that a terminal shows while the merge runs.

#include <cstddef>
#include <cstdint>
#include <string>

namespace folimo::cli {

// One line on standard error, redrawn in place as the merge goes on and
// wiped before anything else is written.
class Counter {
  public:
    explicit Counter(std::size_t total) : total_(total) {}

    void show(std::size_t inputsMerged, std::int64_t pagesMerged);
    void wipe();

  private:
    void draw(const std::string& line);

    std::size_t total_;
    std::size_t shown_ = 0;  // bytes of the widest line drawn, 0 when wiped
};

}  // namespace folimo::cli
