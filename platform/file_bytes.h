#pragma once
// Reading a whole file into memory in one go, so that parsers work on memory
// instead of seeking in the file, and the file is closed again at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/failure.h"

namespace folimo::platform {

// One version of a file: its identity on its volume, its size, and the times
// of its last write and last status change. A file rewritten in place, even
// with the same size, gets other times; a file replaced gets another identity.
// readWholeFile compares the version before and after its read.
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

// Bytes of a file; the storage is not cleared before reading, so that a large
// file is touched once only.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;      // bytes of the file
    std::size_t capacity = 0;  // bytes of storage at `data`
};

// The complete contents of the file at the UTF-8 `path`. The file is open
// only during this call. Failures name the operation and the path, in the
// form of osFailure: "open <path>: ..." or "read <path>: ...".
// Only regular files are read: a folder, device, pipe or socket is refused
// before any byte is read (notRegularFileFailure; a folder with the system's
// own text), since reading one could block forever or never end. A file that
// changes while it is read fails with fileChangedFailure.
Outcome<FileBytes> readWholeFile(const std::string& path);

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
