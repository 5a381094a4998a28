#include "platform/input_file.h"

namespace folimo::platform {

Failure fileChangedFailure(const std::string& path) {
    return Failure("read " + path + ": the file changed while it was being merged");
}

Failure notRegularFileFailure(const std::string& path) {
    return Failure("read " + path +
                   ": not a regular file (a device, pipe or socket); only files can be merged");
}

}  // namespace folimo::platform
