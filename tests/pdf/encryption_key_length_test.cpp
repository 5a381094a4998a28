// The key length of an encrypted input. qpdf fixes it for crypt filters and
// reads past a /Length it does not allow; other readers take it from the
// dictionary. An output protected as a first input whose lengths readers
// take otherwise is one they cannot open, so the merge refuses it; as a later
// input its pages are merged. What is refused is what poppler or mupdf
// could not read, and nothing they can.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {
namespace {

std::string cryptFilter(const std::string& method, const std::string& length) {
    return "<< /StdCF << /CFM " + method + " /AuthEvent /DocOpen" +
           (length.empty() ? "" : " /Length " + length) + " >> >>";
}

struct Case {
    const char* name;
    int revision;
    std::map<std::string, std::string> entries;  // of the encryption dictionary; "" removes one
    bool readable;                               // by poppler and by mupdf
};

TEST(EncryptionKeyLength, RefusedAsFirstInputExactlyWhenOtherReadersCannotReadIt) {
    const std::vector<Case> cases = {
        // AES-256: the filter's length in bytes or bits, or none with the dictionary's 256.
        {"R6 filter 32", 6, {{"/CF", cryptFilter("/AESV3", "32")}}, true},
        {"R6 filter 256", 6, {{"/CF", cryptFilter("/AESV3", "256")}}, true},
        {"R6 filter 32, dictionary 0", 6, {{"/CF", cryptFilter("/AESV3", "32")}, {"/Length", "0"}}, true},
        {"R6 no filter length", 6, {{"/CF", cryptFilter("/AESV3", "")}}, true},
        {"R5 filter 32", 5, {{"/CF", cryptFilter("/AESV3", "32")}}, true},
        {"R6 filter 0", 6, {{"/CF", cryptFilter("/AESV3", "0")}}, false},
        {"R6 filter 5", 6, {{"/CF", cryptFilter("/AESV3", "5")}}, false},
        {"R6 filter 16", 6, {{"/CF", cryptFilter("/AESV3", "16")}}, false},
        {"R6 filter 64", 6, {{"/CF", cryptFilter("/AESV3", "64")}}, false},
        {"R5 filter 33", 5, {{"/CF", cryptFilter("/AESV3", "33")}}, false},
        {"R6 no filter length, dictionary 128",
         6,
         {{"/CF", cryptFilter("/AESV3", "")}, {"/Length", "128"}},
         false},
        // AES-128 and RC4-128 below crypt filters.
        {"R4 AESV2 filter 16", 4, {{"/CF", cryptFilter("/AESV2", "16")}}, true},
        {"R4 AESV2 filter 128", 4, {{"/CF", cryptFilter("/AESV2", "128")}}, true},
        {"R4 AESV2 filter 16, dictionary 40",
         4,
         {{"/CF", cryptFilter("/AESV2", "16")}, {"/Length", "40"}},
         true},
        {"R4 AESV2 no filter length", 4, {{"/CF", cryptFilter("/AESV2", "")}}, true},
        {"R4 V2 filter 16", 4, {{"/CF", cryptFilter("/V2", "16")}}, true},
        {"R4 AESV2 filter 0", 4, {{"/CF", cryptFilter("/AESV2", "0")}}, false},
        {"R4 AESV2 filter 5", 4, {{"/CF", cryptFilter("/AESV2", "5")}}, false},
        {"R4 AESV2 filter 7", 4, {{"/CF", cryptFilter("/AESV2", "7")}}, false},
        {"R4 AESV2 filter 32", 4, {{"/CF", cryptFilter("/AESV2", "32")}}, false},
        {"R4 V2 filter 0", 4, {{"/CF", cryptFilter("/V2", "0")}}, false},
        {"R4 V2 filter 5", 4, {{"/CF", cryptFilter("/V2", "5")}}, false},
        {"R4 V2 filter 7", 4, {{"/CF", cryptFilter("/V2", "7")}}, false},
        {"R4 V2 filter 32", 4, {{"/CF", cryptFilter("/V2", "32")}}, false},
        {"R4 AESV2 filter 16, dictionary 256",
         4,
         {{"/CF", cryptFilter("/AESV2", "16")}, {"/Length", "256"}},
         false},
        {"R4 AESV2 no lengths", 4, {{"/CF", cryptFilter("/AESV2", "")}, {"/Length", ""}}, false},
        // RC4 without crypt filters: the dictionary's length, 128 bits in these files.
        {"R3 128", 3, {}, true},
        {"R3 16", 3, {{"/Length", "16"}}, false},
        {"R3 256", 3, {{"/Length", "256"}}, false},
        {"R3 no length", 3, {{"/Length", ""}}, false},
        {"R2 0", 2, {{"/Length", "0"}}, true},
    };
    TempDir dir;
    const std::string plain = dir.file("plain.pdf");
    writeFile(plain, onePagePdf({.content = pageContent("P")}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string key;
        const std::string input = dir.file("encrypted.pdf");
        writeFile(input, encryptedOnePage(c.revision, "E", true, key, c.entries));
        const std::string out = dir.file("out.pdf");
        MergeRun first = runMerge({input, plain}, out);
        EXPECT_EQ(first.outcome.ok(), c.readable)
            << (first.outcome.ok() ? "merged" : first.outcome.failure->text());
        if (c.readable && first.outcome.ok()) {
#ifndef _WIN32
            // Opened with the key that poppler takes from the dictionary.
            ProcessResult info = runProcess(findProgram("pdfinfo"), {out});
            EXPECT_EQ(info.exitCode, 0) << info.err;
            EXPECT_NE(info.out.find("Title:           E\n"), std::string::npos) << info.out;
            EXPECT_NE(info.out.find("Pages:           2\n"), std::string::npos) << info.out;
#endif
        } else if (!first.outcome.ok()) {
            EXPECT_NE(first.outcome.failure->text().find("encryption dictionary is damaged"),
                      std::string::npos)
                << first.outcome.failure->text();
            EXPECT_EQ(first.outcome.failure->inputIndex(), std::optional<std::size_t>(0));
        }
        MergeRun later = runMerge({plain, input}, out);
        EXPECT_TRUE(later.outcome.ok()) << later.outcome.failure->text();
        if (later.outcome.ok()) {
            EXPECT_EQ(pageMarkers(*readBack(out)), (std::vector<std::string>{"P", "E"}));
        }
    }
}

}  // namespace
}  // namespace folimo::test
