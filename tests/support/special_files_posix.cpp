/*
 * Makes the unusual files through POSIX calls and takes peak memory from Linux's /proc. The hooked
 * output is a cookie stream around an ordinary FILE: bytes leaving the outer stream's buffer reach
 * hookedWrite, which fires the callback once and then passes them on. Both streams share one
 * Hooked record, which lives until hookedClose.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/special_files.h"

namespace folimo::test {

bool makeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

std::string endlessDevice(const std::string& dir) {
    const std::string path = dir + "/zero.pdf";
    return ::symlink("/dev/zero", path.c_str()) == 0 ? path : std::string();
}

namespace {

struct Hooked {
    std::FILE* file;
    std::function<void()> onFirstWrite;
};

ssize_t hookedWrite(void* cookie, const char* data, size_t size) {
    auto* hooked = static_cast<Hooked*>(cookie);
    if (hooked->onFirstWrite) {
        // Moved out and cleared before the call, so a write made from inside the callback cannot
        // run it again; a moved-from function is not sure to be empty.
        auto call = std::move(hooked->onFirstWrite);
        hooked->onFirstWrite = nullptr;
        call();
    }
    return static_cast<ssize_t>(std::fwrite(data, 1, size, hooked->file));
}

int hookedSeek(void* cookie, off64_t* offset, int whence) {
    auto* hooked = static_cast<Hooked*>(cookie);
    std::fflush(hooked->file);
    if (::fseeko(hooked->file, *offset, whence) != 0) {
        return -1;
    }
    *offset = ::ftello(hooked->file);
    return 0;
}

int hookedClose(void* cookie) {
    auto* hooked = static_cast<Hooked*>(cookie);
    const int result = std::fclose(hooked->file);
    delete hooked;
    return result;
}

}  // namespace

std::FILE* openCallingBeforeFirstWrite(const std::string& path, std::function<void()> onFirstWrite) {
    // The file is created or emptied here, so the callback already finds it in place.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return nullptr;
    }
    cookie_io_functions_t functions{nullptr, hookedWrite, hookedSeek, hookedClose};
    return ::fopencookie(new Hooked{file, std::move(onFirstWrite)}, "wb", functions);
}

bool resetPeakMemory() {
    // "5" resets the peak resident size (VmHWM) to the current one.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Forces the write now, so that a refusal by the kernel shows in the state returned below.
    clear.flush();
    return static_cast<bool>(clear);
}

std::int64_t peakMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // stoll skips the padding and stops at the unit: 2048 kB gives 2048 * 1024 = 2097152
            // bytes.
            return std::stoll(line.substr(6)) * 1024;
        }
    }
    return 0;
}

}  // namespace folimo::test
