#pragma once
// The program's entry point with its arguments as UTF-8 strings. On Windows
// the wide command line is converted once, here; elsewhere the bytes are
// passed through.
//
//   FOLIMO_MAIN(args) { ... return exitCode; }

#include <string>
#include <vector>

#ifdef _WIN32
std::vector<std::string> folimoWideArgsToUtf8(int argc, wchar_t** argv);
#define FOLIMO_MAIN(args)                                        \
    static int folimoMain(const std::vector<std::string>& args); \
    int wmain(int argc, wchar_t** argv) {                        \
        return folimoMain(folimoWideArgsToUtf8(argc, argv));     \
    }                                                            \
    static int folimoMain(const std::vector<std::string>& args)
#else
#define FOLIMO_MAIN(args)                                               \
    static int folimoMain(const std::vector<std::string>& args);        \
    int main(int argc, char** argv) {                                   \
        return folimoMain(std::vector<std::string>(argv, argv + argc)); \
    }                                                                   \
    static int folimoMain(const std::vector<std::string>& args)
#endif
