/*
 * Splits and joins paths purely as text, without asking the file system. The platform branch
 * supplies the separators and the length of a volume prefix, which both splitting functions set
 * aside before they look for separators. Their results can go back through joinPath to name a
 * sibling of a file.
 */
#include "platform/paths.h"

namespace folimo::platform {

#ifdef _WIN32
static constexpr char kSeparator = '\\';
bool isSeparator(char c) {
    return c == '/' || c == '\\';
}
// Length of a leading volume name ("C:"), which no element rule may split.
static std::size_t volumeLength(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
        return 2;
    }
    return 0;
}
#else
static constexpr char kSeparator = '/';
bool isSeparator(char c) {
    return c == '/';
}
static std::size_t volumeLength(std::string_view) {
    return 0;
}
#endif

std::string lastElement(std::string_view path) {
    path.remove_prefix(volumeLength(path));
    if (path.empty()) {
        return ".";
    }
    while (!path.empty() && isSeparator(path.back())) {
        path.remove_suffix(1);
    }
    if (path.empty()) {
        return std::string(1, kSeparator);
    }
    std::size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1])) {
        --i;
    }
    return std::string(path.substr(i));
}

// A trailing separator counts as the end of the folder here, unlike in lastElement: "/a/b/" gives
// "/a/b", not "/a".
std::string folderPart(std::string_view path) {
    std::size_t vol = volumeLength(path);
    std::string_view volume = path.substr(0, vol);
    std::string_view rest = path.substr(vol);
    std::size_t i = rest.size();
    while (i > 0 && !isSeparator(rest[i - 1])) {
        --i;
    }
    std::string_view dir = rest.substr(0, i);
    // Drop the separators between the folder and the last element, but keep
    // a root separator.
    while (dir.size() > 1 && isSeparator(dir.back())) {
        dir.remove_suffix(1);
    }
    if (dir.empty()) {
        // "C:b.pdf" gives "C:.", the drive's current folder; from a bare "C:", joinPath would make
        // a path at the drive's root.
        return vol > 0 ? std::string(volume) + "." : std::string(".");
    }
    std::string out(volume);
    out += dir;
    return out;
}

std::string joinPath(std::string_view folder, std::string_view name) {
    // Adding a separator to an empty folder would turn a relative name into one at the root.
    if (folder.empty()) {
        return std::string(name);
    }
    std::string out(folder);
    if (!isSeparator(out.back())) {
        out += kSeparator;
    }
    out += name;
    return out;
}

}  // namespace folimo::platform
