#pragma once
// Helpers shared by the test programs.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace folimo::test {

struct ProcessResult {
    std::string out;
    std::string err;
    int exitCode = -1;  // -1: did not exit normally
};

struct ProcessOptions {
    std::string workingDirectory;               // empty: inherit
    std::map<std::string, std::string> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;
    std::string argv0;  // empty: the program path
};

// Runs a program to its end and collects what it wrote.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// A fresh temporary folder, removed with everything in it when destroyed.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// A variable of this process's environment, as the C library and started
// programs see it; no value removes it.
std::optional<std::string> environmentVariable(const std::string& name);
void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value);

// Sets a variable for the lifetime of this object, then restores it.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)), saved_(environmentVariable(name_)) {
        setEnvironmentVariable(name_, value);
    }
    ~ScopedEnvironment() { setEnvironmentVariable(name_, saved_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// The separator of the PATH variable's entries.
#ifdef _WIN32
inline constexpr char kPathListSeparator = ';';
#else
inline constexpr char kPathListSeparator = ':';
#endif

}  // namespace folimo::test
