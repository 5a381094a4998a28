#pragma once
// Our own failures inside the merge travel up as this exception, next to
// qpdf's; writeMergedDocument turns both into failure values. Nothing outside
// pdf/ ever sees it.

#include "platform/failure.h"

namespace folimo::pdf {

struct MergeFailure {
    Failure failure;
};

// The failure that the exception being handled stands for; call only inside
// a catch block. Ours keep their failure; qpdf's keep their texts, which
// say what is wrong with the file (qpdf throws its own types, and the
// standard range and runtime errors with texts of its own); out of memory
// has kind Memory, a password that does not open the file kind Password;
// what the C++ library itself throws (a system error, an index out of
// range, an invalid argument) has no text for users and is said as an
// unreadable file.
Failure failureOfCaughtException();

}  // namespace folimo::pdf
