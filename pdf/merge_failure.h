#pragma once
// Our own failures inside the merge travel up as this exception, next to
// qpdf's; writeMergedDocument turns both into failure values. Nothing outside
// pdf/ ever sees it.

#include "platform/failure.h"

namespace folimo::pdf {

struct MergeFailure {
    Failure failure;
};

}  // namespace folimo::pdf
