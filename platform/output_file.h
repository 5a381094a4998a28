#pragma once
// Writing a file that replaces whatever stands at a path only once it is
// complete. A failed write never touches the file at the path: the document
// goes to a new temporary file in the same folder, which is moved over the
// path by commit() and removed on every other way out.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/failure.h"

namespace folimo::platform {

class ReplacementFile {
  public:
    // Checks at once that `target` can be written, without changing it: an
    // existing file is opened for writing (not emptied) and closed again; for
    // a path that names nothing, a temporary file is created in its folder.
    // Failures name `target`: "open <target>: <system's description>" (a
    // missing folder, refused access, a folder at the path, a file held open
    // elsewhere). A symbolic link at `target` is followed, so the file it
    // leads to is the one replaced. A target that is neither a regular file
    // nor a new name (a device, a pipe) is refused before it is opened, with
    // notRegularFileFailure (input_file.h).
    //
    // Where the system has one, the signal of a file grown past the process's
    // size limit is ignored from the first call on (unless the program handles
    // it), so that such a write fails like any other and the temporary file
    // is removed.
    // On success the temporary file is open for binary writing (and reading
    // back what was written). Until commit() only the process's own user may
    // open it; just before the rename it is given the owner and permission
    // bits of the file it replaces, or read and write access for everybody
    // the process's file-creation mask allows.
    //
    // The target's folder is held from here on: on POSIX systems the file is
    // created, renamed and removed relative to it (it may be renamed meanwhile
    // and nothing is left in it), on Windows nobody may rename or remove it
    // until the file is committed or discarded.
    static Outcome<std::unique_ptr<ReplacementFile>> create(const std::string& target);

    // Removes the temporary file unless commit() succeeded. Until then it is
    // also removed when the process is interrupted (interrupt_removal.h).
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Where to write. Owned here: the writer must not close it.
    std::FILE* stream() const { return stream_; }

    // Flushes, makes the data durable, closes and moves the temporary file
    // over the target. Any failure (a write error noticed late, disk full, a
    // failed close, a folder no longer at the target's path) is returned
    // naming the target, the temporary file is removed and the target is
    // left as it was. Call at most once.
    Status commit();

  private:
    ReplacementFile() = default;
    // Closes the stream, removes the temporary file, ends its removal on
    // interruption and lets the folder go; each part is done once.
    void discard();
    void endInterruptRemoval();
    // Each system's own way (output_file_posix.cpp, output_file_win32.cpp).
    void removeTemporary();
    void releaseFolder();

    std::string target_;     // as the caller named it, for messages
    std::string finalPath_;  // the file replaced at the end (links resolved)
#ifdef _WIN32
    std::string writePath_;   // the temporary file
    void* folder_ = nullptr;  // the held folder's handle, or none
#else
    std::string writeName_;   // the temporary file's name in the folder
    int folder_ = -1;         // the folder of finalPath_, held open
    unsigned finalMode_ = 0;  // permission bits given just before the rename
    bool replacesFile_ = false;
    unsigned replacedOwner_ = 0;
    unsigned replacedGroup_ = 0;
#endif
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
    int interruptRegistration_ = -1;
};

// Asks the system to start writing to the disk what `stream` holds from
// `from` up to `to` (written and flushed before), without waiting for it, so
// that making the file durable in commit() has less left to wait for. Does
// nothing where the system has no such request, nor for what is no file.
void startWritingToDisk(std::FILE* stream, std::uint64_t from, std::uint64_t to);

// Reads `length` bytes that were written at `offset` of `stream` (flushed
// before) without moving where the next write goes; false when they cannot
// be read, as from a pipe or a device.
bool readBack(std::FILE* stream, std::uint64_t offset, char* into, std::size_t length);

}  // namespace folimo::platform
