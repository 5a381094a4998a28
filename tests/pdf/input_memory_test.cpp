// The memory an input is granted while its structure is read, under a
// limit like the merge's but scaled down, so that a small file shows what
// one of millions of objects met under the merge's own limit.

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "pdf/read/input_files.h"
#include "platform/memory_limit.h"
#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {
namespace {

// One page, and `count` small objects that the catalog refers to.
std::string manySmallObjects(int count) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", ""};
    std::string extra = "[";
    for (int i = 0; i < count; ++i) {
        extra += std::to_string(5 + i) + " 0 R ";
        bodies.push_back("<< /N " + std::to_string(i) + " >>");
    }
    bodies[3] = extra + "]";
    return pdfFromObjects(bodies);
}

// Objects in object streams take a few bytes each; qpdf holds a row for
// each once it has read the cross-reference data, and a table entry for each
// as soon as it reads the first object of an object stream (the catalog
// here). Granted their memory only after that, they were refused.
TEST(InputMemory, ManySmallObjectsAreReadUnderTheLimitInObjectStreamsAsInATable) {
    if (!platform::memoryLimitEnforced()) {
        GTEST_SKIP() << "memory is not counted in this build";
    }
    static constexpr int kCount = 50000;
    TempDir dir;
    const std::string classic = dir.file("classic.pdf");
    writeFile(classic, manySmallObjects(kCount));
    const std::string packed = dir.file("packed.pdf");
    {
        QPDF pdf;
        pdf.processFile(classic.c_str());
        QPDFWriter writer(pdf, packed.c_str());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
    }
    for (const std::string& path : {classic, packed}) {
        SCOPED_TRACE(path);
        const std::size_t bytes = readFile(path).size();
        // The merge's rule for an input being read (a base and 16 bytes for
        // each of the file's), with a base of 2 MiB instead of 48.
        platform::MemoryLimit limit((std::size_t{2} << 20) + 16 * bytes, platform::machineMemoryBound());
        std::size_t pages = 0;
        try {
            pages = pdf::openInput(path).pages.size();
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "refused as out of memory";
        }
        EXPECT_FALSE(limit.exceeded());
        EXPECT_EQ(pages, 1u);
    }
}

}  // namespace
}  // namespace folimo::test
