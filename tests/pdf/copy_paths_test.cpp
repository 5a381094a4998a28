// The two ways of writing copied objects (from the input's bytes, or through
// qpdf's object model) compared over real-world and hostile inputs, and the
// comparison itself checked on pairs of files that differ in one place.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/fuzz/copy_paths_check.h"
#include "tests/pdf/hostile_fixtures.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

// A page with two font names for one font, its content, and an information dictionary.
std::vector<std::string> sampleObjects() {
    // The position of a body fixes its object number: index i holds object i + 1. The edits in the
    // table below rely on this, so o[2] is the page (object 3), o[4] the content stream (object
    // 5), and the first body pushed onto the end becomes object 7.
    return {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
        "/Resources << /Font << /F1 4 0 R /F2 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length 5 >>\nstream\nBT ET\nendstream",
        "<< /Title (Sample) >>",
    };
}

// Builds the reference file, or a variant of it. The change is made to the object bodies before
// the file is assembled, so a variant may alter their lengths or add objects.
std::string sample(std::function<void(std::vector<std::string>&)> change = nullptr) {
    std::vector<std::string> objects = sampleObjects();
    // Calling an empty std::function throws, so the unchanged sample has to skip this step.
    if (change) {
        change(objects);
    }
    // Object 6 is reachable only through this trailer entry, which is why a changed title is
    // reported under /Info rather than under the catalog.
    return pdfFromObjects(objects, "1.4", "/Info 6 0 R");
}

// Changes the first occurrence only. If the text is absent, find gives npos and
// std::string::replace throws std::out_of_range, so an edit that no longer matches sampleObjects()
// cannot pass as an unchanged file.
void replace(std::string& in, const std::string& from, const std::string& to) {
    in.replace(in.find(from), from.size(), to);
}

struct Pair {
    // Also becomes the suffix of the test's name, so it must be unique in the table and hold only
    // characters that googletest accepts there: letters, digits and underscores.
    const char* name;
    std::string other;       // compared with sample()
    const char* difference;  // part of the difference found; empty when the two agree
};

// Found by googletest through argument-dependent lookup. It keeps the bytes of a whole PDF out of
// the listing of a parameter.
void PrintTo(const Pair& pair, std::ostream* out) {
    *out << pair.name;
}

class DocumentDifference : public testing::TestWithParam<Pair> {};

TEST_P(DocumentDifference, FindsWhatDiffersAndOnlyThat) {
    // The sample is always the first file and the variant the second, so in an expected text such
    // as "200 vs 201" the sample's value stands on the left.
    const Pair& pair = GetParam();
    TempDir dir;
    writeFile(dir.file("a.pdf"), sample());
    writeFile(dir.file("b.pdf"), pair.other);
    const std::string difference = documentDifference(dir.file("a.pdf"), dir.file("b.pdf"));
    // Every string contains the empty string, so a search for it would succeed whatever was found.
    // Agreement therefore needs its own exact check.
    if (std::string(pair.difference).empty()) {
        EXPECT_EQ(difference, "");
    } else {
        EXPECT_NE(difference.find(pair.difference), std::string::npos) << difference;
    }
}

// Rows with an empty difference must compare equal, the others must yield the given text. Places
// in that text count from zero: /MediaBox[3] is the fourth number of [0 0 200 200]. The StreamData
// row swaps two operators and keeps the length at 5, so only the bytes can give it away.
INSTANTIATE_TEST_SUITE_P(
    Pairs, DocumentDifference,
    testing::Values(
        // Object numbers, sharing, and how a value is spelled do not count.
        Pair{"Renumbered",
             pdfFromObjects({"<< /Type /Catalog /Pages 6 0 R >>", "<< /Title (Sample) >>",
                             "<< /Length 5 >>\nstream\nBT ET\nendstream",
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                             "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 200 200] "
                             "/Resources << /Font << /F1 4 0 R /F2 4 0 R >> >> /Contents 3 0 R >>",
                             "<< /Type /Pages /Kids [5 0 R] /Count 1 >>"},
                            "1.4", "/Info 2 0 R"),
             ""},
        Pair{"FontStoredTwice", sample([](auto& o) {
                 // In the sample both names lead to object 4. Here /F2 leads to object 7, an equal
                 // copy, so object 4 of the first file is paired with two objects of the second.
                 replace(o[2], "/F2 4 0 R", "/F2 7 0 R");
                 o.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
             }),
             ""},
        Pair{"LengthIndirect", sample([](auto& o) {
                 // The length moves into object 7, the integer pushed next. Its value stays 5, the
                 // size of "BT ET".
                 replace(o[4], "/Length 5", "/Length 7 0 R");
                 o.push_back("5");
             }),
             ""},
        Pair{"SpelledOtherwise", sample([](auto& o) {
                 // In a PDF name #65 is the byte 0x65, the letter e, so both spellings give
                 // /Helvetica. The hexadecimal string on the next line likewise holds the bytes of
                 // "Sample".
                 replace(o[3], "/Helvetica", "/Helv#65tica");
                 replace(o[5], "(Sample)", "<53616d706c65>");
             }),
             ""},
        Pair{"RealForInteger", sample([](auto& o) { replace(o[2], "200 200", "200.0 200"); }),
             "integer vs real"},
        Pair{"Integer", sample([](auto& o) { replace(o[2], "200 200", "200 201"); }),
             "/MediaBox[3]: 200 vs 201"},
        Pair{"Name", sample([](auto& o) { replace(o[3], "/Helvetica", "/Courier"); }),
             "/Helvetica vs /Courier"},
        Pair{"String", sample([](auto& o) { replace(o[5], "(Sample)", "(Simple)"); }),
             "/Info/Title: (Sample) vs (Simple)"},
        Pair{"Key", sample([](auto& o) { replace(o[2], "/Parent", "/Rotate 0 /Parent"); }), "keys"},
        Pair{"StreamData", sample([](auto& o) { replace(o[4], "BT ET", "ET BT"); }), "stream data differ"},
        Pair{"StreamFilter", sample([](auto& o) { replace(o[4], "/Length 5", "/Length 5 /Filter /AHx"); }),
             "keys"},
        // The second name of the font leads to another font: a pairing
        // already seen must not hide a new partner.
        Pair{"SecondUseOfAFont", sample([](auto& o) {
                 // The setup is that of FontStoredTwice, except that object 7 is now a different
                 // font. /F1 still pairs object 4 with an equal object, so a walk that skipped
                 // object 4 on its second visit would miss the difference.
                 replace(o[2], "/F2 4 0 R", "/F2 7 0 R");
                 o.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
             }),
             "/F2/BaseFont: /Helvetica vs /Courier"},
        Pair{"PageCount", simplePdf(2), "1 pages vs 2"},
        Pair{"Unreadable", "not a PDF file", "cannot read the second"}),
    [](const testing::TestParamInfo<Pair>& pair) { return std::string(pair.param.name); });

// Strings and stream data are compared as qpdf decrypts them, whatever the key or method.
TEST(DocumentDifference, ComparesDecryptedValues) {
    TempDir dir;
    std::string key;
    // The first two files hold the same content under revisions 2 and 6, so their stored bytes
    // differ while their decrypted values agree. Nothing here reads the key.
    writeFile(dir.file("rc4.pdf"), encryptedOnePage(2, "E", true, key));
    writeFile(dir.file("aes.pdf"), encryptedOnePage(6, "E", false, key));
    writeFile(dir.file("other.pdf"), encryptedOnePage(6, "F", false, key));
    EXPECT_EQ(documentDifference(dir.file("rc4.pdf"), dir.file("aes.pdf")), "");
    const std::string difference = documentDifference(dir.file("aes.pdf"), dir.file("other.pdf"));
    // "% E\n" against "% F\n", not the ciphertexts.
    EXPECT_NE(difference.find("/Contents: stream data differ: 4 vs 4 bytes, first difference at byte 2"),
              std::string::npos)
        << difference;
}

// A chain far longer than the call stack could follow is walked to its end.
TEST(DocumentDifference, WalksLongChains) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), objectChain(60000));
    std::string changed = objectChain(60000);
    // The last link is the only array written as [0], and the replacement has the same length, so
    // the offsets in the cross-reference table stay right.
    changed.replace(changed.rfind("[0]"), 3, "[1]");
    writeFile(dir.file("b.pdf"), changed);
    const std::string difference = documentDifference(dir.file("a.pdf"), dir.file("b.pdf"));
    // The difference lies at the very end of the chain, so finding it shows that the walk went
    // through all 60000 links.
    EXPECT_NE(difference.find("steps)[0][0]"), std::string::npos) << difference;
    EXPECT_NE(difference.find(": 0 vs 1"), std::string::npos) << difference;
}

// Both ways of copying, with `file` as the only later input after a one-page file, or first.
void expectSameDocuments(const std::string& file, bool first) {
    TempDir dir;
    writeFile(dir.file("one-page.pdf"), simplePdf(1));
    std::vector<std::string> inputs = {dir.file("one-page.pdf"), file};
    if (first) {
        std::swap(inputs[0], inputs[1]);
    }
    // A non-fatal check: when one file differs it is reported with its place in the inputs, and
    // the calling loops go on to the next.
    EXPECT_EQ(copyPathsDifference(inputs, dir.file("out"), testTime()), "")
        << file << (first ? " as the first input" : " as a later input");
}

TEST(CopyPaths, AgreeOnEveryCorpusFile) {
    const std::filesystem::path corpus(FOLIMO_CORPUS_DIR);
    std::error_code error;
    std::vector<std::string> files;
    // With the error code, a missing folder gives an empty range instead of an exception, and the
    // test then skips itself below.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".pdf") {
            files.push_back(entry.path().string());
        }
    }
    if (files.empty()) {
        GTEST_SKIP() << "no corpus files beside this tree";
    }
    // Directory iteration has no set order; sorting makes runs and their failure reports
    // comparable.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        expectSameDocuments(file, false);
    }
}

TEST(CopyPaths, AgreeOnHostileInputs) {
    TempDir dir;
    // Each name becomes a file name in the same folder, so it must be unique or a later input
    // would overwrite an earlier one. The bombs are smaller than in hostile_inputs_test.cpp: 1 MiB
    // against 8, and 16 MiB against 256.
    std::vector<std::pair<std::string, std::string>> hostile = {
        {"deep-page-tree", deepPageTree(20000)},
        {"object-chain", objectChain(60000)},
        {"page-tree-cycle", pageTreeCycle()},
        {"object-stream-bomb", objectStreamBomb(1 << 20)},
        {"double-flate-bomb", doubleFlateBomb(16 << 20)},
        {"kids-naming-one-page", kidsNamingOnePage(100)},
        {"xref-stream-claiming-rows", xrefStreamClaimingRows(10000000)},
        {"predictor-columns", xrefPredictorColumns(2000000000)},
        {"null-kid", badKid("null")},
        {"stream-kid", badKid("5 0 R")},
        {"dangling-kid", badKid("99 0 R")},
        {"outline-is-page-tree", pageTreeSharedWith("/Outlines << /First 2 0 R /Last 2 0 R >>")},
        {"field-is-page-tree", pageTreeSharedWith("/AcroForm << /Fields [2 0 R] >>")},
        {"zeroed-xref", zeroedXref(5)},
        {"pages-offset-wrong", pagesOffsetWrong(5)},
        {"form-naming-itself", formNamingItself()},
        {"large-content", largeContent(300000, 'a')},
        {"number-beyond-64-bits", pageWithEntries(3, 2, "/Parent 2 0 R /X 99999999999999999999")},
        {"inner-node-entries", innerNodeWithEntries("/X 99999999999999999999")},
        {"page-in-object-stream", pageInObjectStreamWithEntries("/X -99999999999999999999")},
    };
    for (int revision : {2, 3, 4, 5, 6}) {
        std::string key;
        hostile.push_back(
            {"encrypted-r" + std::to_string(revision), encryptedOnePage(revision, "E", true, key)});
    }
    std::vector<std::string> files;
    for (const auto& [name, bytes] : hostile) {
        files.push_back(dir.file(name + ".pdf"));
        writeFile(files.back(), bytes);
    }
    std::error_code error;
    // Entries are taken whatever their extension. If the folder is missing, none are added and the
    // built inputs are still compared.
    for (const auto& entry : std::filesystem::directory_iterator(FOLIMO_FUZZ_REGRESSIONS_DIR, error)) {
        files.push_back(entry.path().string());
    }
    for (const std::string& file : files) {
        // The two places are tried separately because the first input may be treated differently
        // from later ones, as with damaged encryption in hostile_inputs_test.cpp.
        for (bool first : {true, false}) {
            expectSameDocuments(file, first);
        }
    }
}

}  // namespace
}  // namespace folimo::test
