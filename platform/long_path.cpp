/*
 * Rewrites absolute Windows paths by text alone, without asking the file system. The root is
 * recognised first, as a drive or as a server and share; the elements after it are resolved into a
 * list of views into the caller's text and joined with backslashes. Windows does not tidy an
 * extended path, so the tidying has to be complete here, and one element that cannot be carried
 * over makes the whole path come back as it was.
 */
#include "platform/long_path.h"

#include <cctype>
#include <vector>

namespace folimo::platform {
namespace {

bool isWindowsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool isDriveLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Names that Windows maps to a device in any folder, with any extension.
bool isDeviceName(std::string_view element) {
    // The text before the first full stop decides, less its trailing spaces: "nul .tar.gz" gives
    // "NUL".
    std::string stem(element.substr(0, element.find('.')));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    for (char& c : stem) {
        // A UTF-8 byte above 0x7F can be a negative char, which toupper must not be given.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$") {
        return true;
    }
    // "COM1" to "COM9" match, while "COM0" and "COM10" count as ordinary names.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// The elements of `rest` with "." and ".." applied; false when an element
// has a meaning that the extended form would change.
bool resolveElements(std::string_view rest, std::vector<std::string_view>& elements) {
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !isWindowsSeparator(rest[end])) {
            ++end;
        }
        std::string_view element = rest.substr(0, end);
        // Takes the separator along, if there is one, so that every pass gets shorter and "a//b"
        // yields an empty element, skipped below.
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (element.empty() || element == ".") {
            continue;
        }
        if (element == "..") {
            if (!elements.empty()) {
                elements.pop_back();
            }
            continue;
        }
        // Comes after the tests for "." and "..", which end in a full stop themselves. An element
        // that a later ".." would remove still refuses the path, as in "NUL\..\a".
        if (element.back() == '.' || element.back() == ' ' || isDeviceName(element)) {
            return false;
        }
        elements.push_back(element);
    }
    return true;
}

std::string joined(std::string prefix, const std::vector<std::string_view>& elements) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) {
            prefix += '\\';
        }
        prefix += elements[i];
    }
    return prefix;
}

}  // namespace

std::string extendedLengthPath(std::string_view path) {
    const std::string unchanged(path);
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isWindowsSeparator(path[2])) {
        std::vector<std::string_view> elements;
        if (!resolveElements(path.substr(3), elements)) {
            return unchanged;
        }
        // "C:/a/./b/../c.pdf" gives "\\?\C:\a\c.pdf"; with no elements left, the drive keeps its
        // separator.
        return joined(std::string("\\\\?\\") + path[0] + ":\\", elements);
    }
    if (path.size() >= 3 && isWindowsSeparator(path[0]) && isWindowsSeparator(path[1])) {
        if (path[2] == '?' || path[2] == '.') {
            return unchanged;  // already a "\\?\" or "\\.\" form (or "//./")
        }
        std::vector<std::string_view> share;
        std::string_view rest = path.substr(2);
        // The server and share name are the root, which ".." cannot leave.
        for (int i = 0; i < 2; ++i) {
            std::size_t end = 0;
            while (end < rest.size() && !isWindowsSeparator(rest[end])) {
                ++end;
            }
            // A missing server or share, as in "\\server", leaves no root to build on.
            if (end == 0) {
                return unchanged;
            }
            share.push_back(rest.substr(0, end));
            rest.remove_prefix(end < rest.size() ? end + 1 : end);
        }
        std::vector<std::string_view> elements;
        if (share[1] == "." || share[1] == ".." || !resolveElements(rest, elements)) {
            return unchanged;
        }
        // "//srv/docs/a/../b.pdf" gives "\\?\UNC\srv\docs\b.pdf"; the bare share gets no trailing
        // separator.
        std::string root = "\\\\?\\UNC\\" + std::string(share[0]) + "\\" + std::string(share[1]);
        return elements.empty() ? root : joined(root + "\\", elements);
    }
    return unchanged;
}

}  // namespace folimo::platform
