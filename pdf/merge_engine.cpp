#include "pdf/merge_engine.h"

namespace folimo::pdf {

Outcome<MergeStats> writeMergedDocument(const WriteRequest&) {
    return {{}, Failure("merge engine not available yet")};
}

}  // namespace folimo::pdf
