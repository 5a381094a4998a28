#include "pdf/merge.h"

namespace folimo::pdf {

Status mergeIntoNewFile(const std::vector<std::string>&, const std::string&) {
    return Failure("merge not available yet");
}

}  // namespace folimo::pdf
