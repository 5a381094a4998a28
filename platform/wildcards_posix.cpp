#include "platform/wildcards.h"

namespace folimo::platform {

// The shell has expanded what it meant to.
Outcome<std::vector<std::string>> expandWildcards(const std::string& argument) {
    return {{argument}, std::nullopt};
}

}  // namespace folimo::platform
