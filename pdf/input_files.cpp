#include "pdf/input_files.h"

#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cctype>

#include "pdf/merge_failure.h"
#include "platform/paths.h"

namespace folimo::pdf {

namespace {

const char* const kEmptyFileText = "The file could not be opened because it is empty.";

}  // namespace

InputDocument openInput(const std::string& path, platform::FileBytes spare) {
    auto bytes = platform::readWholeFile(path, std::move(spare));
    if (!bytes.ok()) {
        throw MergeFailure{*bytes.failure};
    }
    if (bytes.value.size == 0) {
        throw MergeFailure{Failure(kEmptyFileText)};
    }
    InputDocument input;
    input.source =
        std::make_shared<MemoryInputSource>(platform::lastElement(path), path, std::move(bytes.value));
    input.pdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    input.pdf->setLogger(logger);
    input.pdf->setSuppressWarnings(true);
    input.pdf->processInputSource(input.source, "");
    return input;
}

bool isPdf20(QPDF& pdf) {
    std::string version = pdf.getPDFVersion();
    QPDFObjectHandle catalogVersion = pdf.getRoot().getKey("/Version");
    if (catalogVersion.isName() && catalogVersion.getName().size() > 1) {
        version = catalogVersion.getName().substr(1);
    }
    return version.size() >= 2 && version[0] == '2' && version[1] == '.';
}

bool usesClassicXrefTable(std::string_view bytes) {
    const std::size_t tail = bytes.size() > 2048 ? bytes.size() - 2048 : 0;
    const std::size_t at = bytes.rfind("startxref");
    if (at == std::string_view::npos || at < tail) {
        return false;
    }
    std::size_t p = at + 9;
    while (p < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[p]))) {
        ++p;
    }
    long long offset = 0;
    while (p < bytes.size() && offset < (1LL << 50) && bytes[p] >= '0' && bytes[p] <= '9') {
        offset = offset * 10 + (bytes[p++] - '0');
    }
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) {
        return false;
    }
    return bytes.compare(static_cast<std::size_t>(offset), 4, "xref") == 0;
}

}  // namespace folimo::pdf
