/*
 * Turns an initial file name into a folder and a proposed name, and a typed name into the path to
 * write. The save chooser feeds the proposed name to defaultExtension, then gives that extension
 * and the typed path to withDefaultExtension before it tests whether the output can be written.
 * The pattern rewriting stands apart and serves the file filters.
 */
#include "dialog/chooser_rules.h"

#include <cctype>

#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/paths.h"

namespace folimo::dialog {

namespace {

bool isFolder(const std::string& path) {
    platform::FileQuery query = platform::fileStatus(path);
    return query.ok() && query.info.isDirectory;
}

}  // namespace

InitialName splitInitialName(const std::string& initialFileName) {
    if (initialFileName.empty()) {
        return {};
    }
    if (isFolder(initialFileName)) {
        return {initialFileName, ""};
    }
    // "/home/a.pdf" stops with cut at 6, just after the last separator, which gives folder "/home"
    // and name "a.pdf".
    std::size_t cut = initialFileName.size();
    while (cut > 0 && !platform::isSeparator(initialFileName[cut - 1])) {
        --cut;
    }
    if (cut == 0) {
        return {"", initialFileName};
    }
    std::string folder = initialFileName.substr(0, cut - 1);
    // The root: nothing before the separator, or a drive alone ("C:" by
    // itself names the drive's working folder).
    if (folder.empty() || folder.back() == ':') {
        folder += initialFileName[cut - 1];
    }
    return {isFolder(folder) ? folder : "", initialFileName.substr(cut)};
}

std::string defaultExtension(const std::string& proposedName) {
    std::size_t dot = proposedName.rfind('.');
    if (dot == std::string::npos || dot + 1 == proposedName.size()) {
        return "";
    }
    return proposedName.substr(dot + 1);
}

std::string withDefaultExtension(const std::string& path, const std::string& extension) {
    // Only the last element is searched, so a full stop in a folder does not count: "/v1.2/out"
    // with "pdf" becomes "/v1.2/out.pdf".
    if (extension.empty() || platform::lastElement(path).find('.') != std::string::npos) {
        return path;
    }
    return path + "." + extension;
}

bool outputCanBeWrittenAt(const std::string& path) {
    // Dropped unwritten, the replacement file removes its temporary file.
    return platform::ReplacementFile::create(path).ok();
}

std::string cannotCreateInFolderText(const std::string& folder) {
    return "无法在此文件夹中创建文件：\n" + folder;
}

std::string caseBlindPattern(const std::string& pattern) {
    std::string out;
    bool inBrackets = false;
    for (char c : pattern) {
        // isalpha is undefined for negative char values, hence the cast. Bytes from 0x80 up are
        // copied whatever the locale, so UTF-8 sequences stay whole.
        auto u = static_cast<unsigned char>(c);
        // Letters inside a set are copied, since a nested pair of brackets would change the set:
        // "[ab]c" becomes "[ab][cC]".
        if (inBrackets) {
            inBrackets = c != ']';
            out += c;
        } else if (c == '[') {
            inBrackets = true;
            out += c;
        } else if (std::isalpha(u) != 0 && u < 0x80) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace folimo::dialog
