#pragma once
// An input file kept open while its objects are read: reads at a given
// offset, in pieces the caller chooses, so that a file of any size is read
// without being held in memory, and its version at opening, to be compared
// with its version once it has been used.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/failure.h"

namespace folimo::platform {

// One version of a file: its identity on its volume, its size, and the times
// of its last write and last status change. A file rewritten in place, even
// with the same size, gets other times; a file replaced gets another identity.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t fileId = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's own units (ns; 100 ns on Windows)
    std::int64_t changed = 0;

    bool operator==(const FileStamp& other) const {
        return device == other.device && fileId == other.fileId && size == other.size &&
               modified == other.modified && changed == other.changed;
    }
};

class InputFile {
  public:
    // Opens the file at the UTF-8 `path` for reading. Only regular files are
    // opened: a folder, device, pipe or socket is refused before any byte is
    // read (notRegularFileFailure; a folder with the system's own text),
    // since reading one could block forever or never end. On Windows nobody
    // may write the file while it is open here. Failures name the operation
    // and the path, in the form of osFailure: "open <path>: ...".
    static Outcome<std::unique_ptr<InputFile>> open(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const { return path_; }
    // The size at opening; reads never go beyond it.
    std::uint64_t size() const { return opened_.size; }

    // Reads `length` bytes at `offset` into `into`, fewer only at the end of
    // the file; the count read, or "read <path>: ..." on failure. Reads
    // leave no file position behind.
    Outcome<std::size_t> readAt(std::uint64_t offset, char* into, std::size_t length) const;

    // Fails with fileChangedFailure when the file is no longer the version
    // that was opened (written, truncated or grown meanwhile).
    Status checkUnchanged() const;

  private:
    // `length` cut to what the file held at opening from `offset` on.
    std::size_t lengthWithin(std::uint64_t offset, std::size_t length) const;
    InputFile() = default;

    std::string path_;
    FileStamp opened_;
    std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
};

// The failure text of a file that changed while it was being used:
// "read <path>: the file changed while it was being merged".
Failure fileChangedFailure(const std::string& path);

// What a path was meant for, where it names no regular file.
enum class PathUse { Input, Output };

// The failure text of a path that names no regular file (a device, a pipe),
// refused before it is opened, since opening, reading or writing one can block
// forever, never end or have effects of its own. For an input:
// "read <path>: not a regular file (a device, pipe or socket); only files can be merged";
// for the output:
// "open <path>: not a regular file (a device, pipe or socket); the merged file can only be saved as a file".
Failure notRegularFileFailure(const std::string& path, PathUse use);

}  // namespace folimo::platform
