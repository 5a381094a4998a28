/*
 * Holds the parts of input reading that need no system call: cutting a read to the size recorded
 * at opening, and wording two failures.
 */
#include "platform/input_file.h"

#include <algorithm>

namespace folimo::platform {

std::size_t InputFile::lengthWithin(std::uint64_t offset, std::size_t length) const {
    // Tested first because the subtraction below is unsigned: offset 12 in a 10-byte file would
    // wrap to a huge length.
    if (offset >= opened_.size) {
        return 0;
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(length, opened_.size - offset));
}

Failure fileChangedFailure(const std::string& path) {
    return Failure("read " + path + ": the file changed while it was being merged");
}

Failure notRegularFileFailure(const std::string& path, PathUse use) {
    const char* notRegular = ": not a regular file (a device, pipe or socket); ";
    if (use == PathUse::Output) {
        return Failure("open " + path + notRegular + "the merged file can only be saved as a file");
    }
    return Failure("read " + path + notRegular + "only files can be merged");
}

}  // namespace folimo::platform
