#include "tests/pdf/pdf_fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>

#include <cstdio>
#include <cstdlib>

namespace folimo::test {

std::string pageContent(const std::string& marker) {
    const std::string data = "% " + marker + "\n";
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "endstream";
}

platform::LocalTime testTime() {
    return {2024, 5, 6, 7, 8, 9, 8 * 3600};
}

namespace {

// Points a standard stream at a file for the lifetime of this object.
class Redirect {
  public:
    Redirect(int fd, const std::string& path) : fd_(fd) {
        std::fflush(nullptr);
        saved_ = ::dup(fd);
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, fd);
        ::close(file);
    }
    ~Redirect() {
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
    }

  private:
    int fd_;
    int saved_;
};

}  // namespace

MergeRun runMerge(const std::vector<std::string>& inputs, const std::string& outputPath,
                  const platform::LocalTime& time) {
    MergeRun run;
    TempDir captured;
    {
        Redirect out(1, captured.file("out"));
        Redirect err(2, captured.file("err"));
        std::FILE* file = std::fopen(outputPath.c_str(), "w+b");
        pdf::WriteRequest request;
        request.inputs = inputs;
        request.out = file;
        request.outDescription = outputPath;
        request.timeOfWriting = time;
        run.outcome = pdf::writeMergedDocument(request);
        std::fclose(file);
    }
    run.printedOut = readFile(captured.file("out"));
    run.printedErr = readFile(captured.file("err"));
    run.output = readFile(outputPath);
    return run;
}

std::unique_ptr<QPDF> readBack(const std::string& path, const char* password) {
    auto pdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    logger->setWarn(logger->discard());
    pdf->setLogger(logger);
    pdf->setSuppressWarnings(true);
    pdf->processFile(path.c_str(), password);
    return pdf;
}

std::vector<std::string> pageMarkers(QPDF& pdf) {
    std::vector<std::string> markers;
    for (auto page : pdf.getAllPages()) {
        std::string data;
        QPDFObjectHandle contents = page.getKey("/Contents");
        if (contents.isStream()) {
            auto buffer = contents.getStreamData();
            data.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        }
        if (data.rfind("% ", 0) == 0) {
            data = data.substr(2, data.find('\n') - 2);
        }
        markers.push_back(data);
    }
    return markers;
}

std::vector<std::pair<std::string, QPDFObjectHandle>> nameTreeEntries(QPDFObjectHandle root) {
    std::vector<std::pair<std::string, QPDFObjectHandle>> entries;
    std::vector<QPDFObjectHandle> pending{root};
    while (!pending.empty()) {
        QPDFObjectHandle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary()) {
            continue;
        }
        if (node.getKey("/Names").isArray()) {
            auto names = node.getKey("/Names").getArrayAsVector();
            for (std::size_t i = 0; i + 1 < names.size(); i += 2) {
                entries.emplace_back(names[i].getStringValue(), names[i + 1]);
            }
        }
        if (node.getKey("/Kids").isArray()) {
            auto kids = node.getKey("/Kids").getArrayAsVector();
            pending.insert(pending.end(), kids.rbegin(), kids.rend());
        }
    }
    return entries;
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return name;
}

bool qpdfCheckPasses(const std::string& path) {
#ifdef _WIN32
    // No qpdf program is built for Windows; its library runs the same check.
    try {
        QPDFJob job;
        auto logger = QPDFLogger::create();
        std::string printed;
        auto into = std::make_shared<Pl_String>("check", nullptr, printed);
        logger->setInfo(into);
        logger->setWarn(into);
        logger->setError(into);
        job.setLogger(logger);
        job.config()->inputFile(path)->check()->checkConfiguration();
        job.run();
        return job.getExitCode() == 0 &&
               printed.find("No syntax or stream encoding errors") != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
#endif
    ProcessResult result = runProcess(findProgram("qpdf"), {"--check", path});
    return result.exitCode == 0 &&
           result.out.find("No syntax or stream encoding errors") != std::string::npos;
}

}  // namespace folimo::test
