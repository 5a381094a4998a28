// The output sink mends the document's identifier, the last occurrence of the
// pattern, and leaves every earlier one (bytes of some input's content) alone.

#include "pdf/output_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

// Sixteen bytes as 32 hex digits. The last test spells the same bytes as escapes when it checks
// the identifier, so the two have to change together.
const std::string kStaticHex = "31415926535897932384626433832795";

TEST(OutputSink, ReplacesOnlyTheLastOccurrence) {
    // Matches the tail of an identifier array: the end of its first string, whatever that holds,
    // the whole second string and the closing bracket. Pattern and replacement are both 2 + 32 + 2
    // = 36 bytes, so the swap moves no other byte.
    const std::string pattern = "><" + kStaticHex + ">]";
    const std::string replacement = "><" + std::string(32, 'A') + ">]";
    struct Case {
        const char* name;
        std::size_t after;             // bytes written after the last occurrence
        std::size_t piece;             // bytes per write
        bool finishedBetween = false;  // qpdf's writer finishes the sink more than once
    };
    const Case cases[] = {
        {"still buffered", 40, 1 << 20},
        {"written already", 600000, 1 << 20},
        {"written byte by byte", 40, 1},
        {"finished between the occurrences", 40, 1 << 20, true},
        {"finished between, written already", 600000, 1 << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content =
            "%PDF-1.7\n%abcd\nstream " + pattern + " endstream " + std::string(300000, 'x');
        // Even with 600000 bytes after the last occurrence the text stays below 1 << 20 bytes, so
        // that piece size hands over all that is left in one write, while a piece of 1 spreads the
        // 36-byte pattern over 36 writes.
        const std::string written = content + "/ID [<00>" + pattern + std::string(c.after, 'y');
        TempDir dir;
        std::FILE* out = std::fopen(dir.file("out").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        {
            pdf::OutputSink sink(out);
            sink.setReplacement(pattern, replacement);
            // At this finish the pattern inside the stream is the last one seen so far, yet the
            // expected file keeps it: a finish must not settle the choice while more bytes may
            // follow.
            if (c.finishedBetween) {
                sink.write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
                sink.finish();
            }
            for (std::size_t at = c.finishedBetween ? content.size() : 0; at < written.size();
                 at += c.piece) {
                sink.write(reinterpret_cast<const unsigned char*>(written.data()) + at,
                           std::min(c.piece, written.size() - at));
            }
            sink.finish();
            EXPECT_EQ(sink.failure(), 0);
            EXPECT_TRUE(sink.replaced());
        }
        // Closed before the file is read back, as bytes may still sit in the stdio buffer until
        // then.
        std::fclose(out);
        EXPECT_EQ(readFile(dir.file("out")), content + "/ID [<00>" + replacement + std::string(c.after, 'y'));
    }
}

TEST(OutputSink, ContentHoldingTheFixedIdentifierKeepsItsBytes) {
    // Contains the same bytes as the pattern of the test above, here carried through a whole merge
    // as metadata.
    const std::string xml = "<x:xmpmeta>[<" + kStaticHex + "><" + kStaticHex + ">]</x:xmpmeta>";
    TempDir dir;
    writeFile(dir.file("in.pdf"),
              pdfFromObjects({
                  "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                  pageContent("M"),
                  "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xml.size()) + " >>\nstream\n" +
                      xml + "\nendstream",
              }));
    MergeRun run = runMerge({dir.file("in.pdf")}, dir.file("out.pdf"));
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    auto output = readBack(dir.file("out.pdf"));
    auto metadata = output->getRoot().getKey("/Metadata").getStreamData(qpdf_dl_all);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(metadata->getBuffer()), metadata->getSize()), xml);
    const std::string id = output->getTrailer().getKey("/ID").getArrayItem(1).getStringValue();
    EXPECT_EQ(id.size(), 16u);
    // Without this check, untouched metadata could also mean that no identifier was replaced at
    // all.
    EXPECT_NE(id, std::string("\x31\x41\x59\x26\x53\x58\x97\x93\x23\x84\x62\x64\x33\x83\x27\x95", 16));
}

}  // namespace
}  // namespace folimo::test
