/*
 * Records each path before the file exists, so both the destructor and an interruption can remove
 * it.
 */
#include "platform/temporary_folder.h"
#include "platform/interrupt_removal.h"
#include "platform/paths.h"

namespace folimo::platform {

std::string TemporaryFolder::file(const std::string& name) {
    std::string path = joinPath(path_, name);
    files_.push_back(path);
    interruptRegistrations_.push_back(removeOnInterrupt(path));
    return path;
}

}  // namespace folimo::platform
