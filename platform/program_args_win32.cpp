/*
 * Converts the wide argument array to UTF-8 strings in order, treating a negative count as empty.
 */
#include "platform/program_args.h"
#include "platform/utf16_win32.h"

std::vector<std::string> folimoWideArgsToUtf8(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) {
        args.push_back(folimo::platform::narrow(argv[i]));
    }
    return args;
}
