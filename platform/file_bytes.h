#pragma once
// Reading a whole file into memory in one go, so that parsers work on memory
// instead of seeking in the file, and the file is closed again at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/failure.h"

namespace folimo::platform {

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
// The storage of `spare` is used when it is large enough, so that reading
// many files one after the other need not allocate (and touch) new memory
// for each.
Outcome<FileBytes> readWholeFile(const std::string& path, FileBytes spare = {});

// Reads exactly `length` bytes from `offset` of the file at the UTF-8 `path`
// into `into`; the file is open only during this call. Fails when the file
// cannot be read, ends early, or is no longer `expectedSize` bytes long
// (it changed since it was read whole).
Status readFileRange(const std::string& path, std::uint64_t offset, char* into, std::size_t length,
                     std::uint64_t expectedSize);

// The failure text of a file that changed while it was being used.
Failure fileChangedFailure(const std::string& path);

}  // namespace folimo::platform
