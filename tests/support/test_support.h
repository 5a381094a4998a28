#pragma once
// Helpers shared by the test programs.

#include <map>
#include <string>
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

}  // namespace folimo::test
