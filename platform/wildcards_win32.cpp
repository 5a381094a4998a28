#include <windows.h>
// windows.h first: shlwapi.h needs its types.
#include <shlwapi.h>

#include <algorithm>
#include <string_view>

#include "platform/file_api_path_win32.h"
#include "platform/files.h"
#include "platform/utf16_win32.h"
#include "platform/wildcards.h"

namespace folimo::platform {
namespace {

bool isWildcard(char c) {
    return c == '*' || c == '?';
}

// Where the last element starts: after the last separator, or after the
// drive of a path relative to that drive's folder ("C:scan*.pdf").
std::size_t nameStart(const std::string& argument) {
    std::size_t separator = argument.find_last_of("/\\");
    if (separator != std::string::npos) {
        return separator + 1;
    }
    const bool drive =
        argument.size() >= 2 && argument[1] == ':' &&
        ((argument[0] >= 'A' && argument[0] <= 'Z') || (argument[0] >= 'a' && argument[0] <= 'z'));
    return drive ? 2 : 0;
}

// "\\?\" and "\\.\" start a path with a "?" or "." of their own.
std::size_t folderWildcardsFrom(const std::string& argument) {
    const bool prefixed = argument.size() >= 4 && (argument[0] == '\\' || argument[0] == '/') &&
                          (argument[1] == '\\' || argument[1] == '/') &&
                          (argument[2] == '?' || argument[2] == '.') &&
                          (argument[3] == '\\' || argument[3] == '/');
    return prefixed ? 4 : 0;
}

std::wstring upperCase(std::wstring text) {
    if (!text.empty()) {
        ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    }
    return text;
}

// One character of `name` at `at`: a surrogate pair counts as one, so that
// "?" matches any one character.
std::size_t characterLength(std::wstring_view name, std::size_t at) {
    const bool pair = at + 1 < name.size() && name[at] >= 0xD800 && name[at] <= 0xDBFF &&
                      name[at + 1] >= 0xDC00 && name[at + 1] <= 0xDFFF;
    return pair ? 2 : 1;
}

// The whole name against the whole pattern, both upper-cased. A "*" takes
// as little as it can and one more character each time the rest fails; only
// the last "*" is retried, which is enough, so a hostile pattern costs at
// most its length times the name's, never more.
bool matches(std::wstring_view pattern, std::wstring_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starP = std::wstring_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == L'?') {
            ++p;
            n += characterLength(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP != std::wstring_view::npos) {
            p = starP + 1;
            starN += characterLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

Outcome<std::vector<std::string>> expandWildcards(const std::string& argument) {
    const std::size_t start = nameStart(argument);
    const std::string folder = argument.substr(0, start);
    const std::string pattern = argument.substr(start);
    if (std::any_of(folder.begin() + static_cast<std::ptrdiff_t>(folderWildcardsFrom(folder)), folder.end(),
                    isWildcard)) {
        return {{}, osFailure("open", argument, ERROR_INVALID_NAME)};
    }
    if (std::none_of(pattern.begin(), pattern.end(), isWildcard)) {
        return {{argument}, std::nullopt};
    }
    // Our own match over the long names: the system's own would also match
    // the short 8.3 names ("*.pdf" finding "a.pdfx" through "A~1.PDF").
    const std::wstring wantedUpper = upperCase(widen(pattern));
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(fileApiPath(folder + "*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            return {{}, std::nullopt};
        }
        return {{}, osFailure("open", folder.empty() ? std::string(".") : folder, static_cast<int>(err))};
    }
    std::vector<std::wstring> names;
    const DWORD leftOut = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    do {
        if ((found.dwFileAttributes & leftOut) == 0 && matches(wantedUpper, upperCase(found.cFileName))) {
            names.emplace_back(found.cFileName);
        }
    } while (::FindNextFileW(search, &found));
    const DWORD err = ::GetLastError();
    ::FindClose(search);
    if (err != ERROR_NO_MORE_FILES) {
        return {{}, osFailure("open", folder.empty() ? std::string(".") : folder, static_cast<int>(err))};
    }
    // Explorer's order; names it holds equal keep a fixed order. Stable, so
    // that a comparison that is not a strict order can only misplace names.
    std::stable_sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        const int order = ::StrCmpLogicalW(a.c_str(), b.c_str());
        return order != 0 ? order < 0 : a < b;
    });
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::wstring& name : names) {
        paths.push_back(folder + narrow(name));
    }
    return {std::move(paths), std::nullopt};
}

}  // namespace folimo::platform
