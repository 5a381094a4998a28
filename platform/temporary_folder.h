#pragma once
// A folder of the process's own among the system's temporary files, for
// files that stand in for a standard stream (what standard input gave, the
// document to be copied to standard output). Only its user may open it.

#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace folimo::platform {

class TemporaryFolder {
  public:
    // A new, empty folder in the system's place for temporary files (TMPDIR,
    // else /tmp; on Windows the user's temporary folder), its name starting
    // with `prefix`. Fails with "create <place>: ...".
    static Outcome<std::unique_ptr<TemporaryFolder>> create(const std::string& prefix);

    // Removes the files named through file() and then the folder; what
    // cannot be removed is left.
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    // The path of a file named `name` in the folder (not created here), also
    // registered for removal on interruption (interrupt_removal.h).
    std::string file(const std::string& name);

  private:
    TemporaryFolder() = default;

    std::string path_;
    std::vector<std::string> files_;
    std::vector<int> interruptRegistrations_;
};

}  // namespace folimo::platform
