/*
 * Makes the folder with mkdtemp under TMPDIR or /tmp, and clears it away when the owning object is
 * destroyed.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/interrupt_removal.h"
#include "platform/paths.h"
#include "platform/temporary_folder.h"

namespace folimo::platform {

Outcome<std::unique_ptr<TemporaryFolder>> TemporaryFolder::create(const std::string& prefix) {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string place = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    // mkdtemp makes it readable only by its user.
    std::string pattern = joinPath(place, "." + prefix + "-XXXXXX");
    // mkdtemp replaces the X's in place, so afterwards pattern holds the folder's real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {nullptr, osFailure("create", place, errno)};
    }
    std::unique_ptr<TemporaryFolder> folder(new TemporaryFolder());
    folder->path_ = pattern;
    return {std::move(folder), std::nullopt};
}

// Files go first because rmdir removes only an empty folder. Registrations are dropped after the
// unlinking, so an interruption in between still finds them.
TemporaryFolder::~TemporaryFolder() {
    for (const std::string& file : files_) {
        ::unlink(file.c_str());
    }
    for (int registration : interruptRegistrations_) {
        forgetRemovalOnInterrupt(registration);
    }
    ::rmdir(path_.c_str());
}

}  // namespace folimo::platform
