// Hostile and damaged inputs, each merged as the first and as a later input
// beside a good one. Every row states its outcome: merged with every page
// (as many as qpdf or pdfinfo find in the input), or failed with a clean
// text. Never a crash, a hang or memory beyond the bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/memory_limit.h"
#include "tests/pdf/hostile_fixtures.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/special_files.h"

namespace folimo::test {
namespace {

// FailureAsFirst: fails as the first input, merges every page as a later one.
enum class Expect { EveryPage, Failure, EveryPageOrFailure, FailureAsFirst };

struct Row {
    const char* name;
    // Writes the hostile input into the folder and gives its path; empty
    // when this system cannot make it.
    std::function<std::string(const std::string& dir)> make;
    int pages;  // pages in the input, where neither qpdf nor pdfinfo can count them
    Expect expect;
    const char* text = "";             // part of the failure text, for Expect::Failure
    const char* pending = nullptr;     // the engine fix the row waits for; delete it to switch the row on
    bool laterOnly = false;            // only as a later input
    bool rewriteWhileWriting = false;  // the input is rewritten, same size, once writing starts
    bool memoryBound = false;          // peak memory within 64 MiB + 16 x the input's size
    bool askReaders = true;            // count the input's pages with qpdf and pdfinfo
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

std::function<std::string(const std::string&)> bytes(std::function<std::string()> build) {
    return [build](const std::string& dir) {
        const std::string path = dir + "/hostile.pdf";
        writeFile(path, build());
        return path;
    };
}

// A finding of the fuzz target, kept in tests/fuzz/regressions.
std::function<std::string(const std::string&)> fuzzFinding(const std::string& name) {
    return [name](const std::string& dir) {
        const std::string finding = std::string(FOLIMO_FUZZ_REGRESSIONS_DIR) + "/" + name;
        if (!fileExists(finding)) {
            return std::string();  // a build that runs away from its sources
        }
        const std::string path = dir + "/finding.pdf";
        writeFile(path, readFile(finding));
        return path;
    };
}

const char* const kNotRegular = "not a regular file";
const char* const kDamagedEncryption = "encryption dictionary is damaged";

// One page protected by `revision` whose encryption dictionary has `entries`.
std::function<std::string(const std::string&)> damagedEncryption(int revision,
                                                                 std::map<std::string, std::string> entries) {
    return bytes([revision, entries] {
        std::string key;
        return encryptedOnePage(revision, "E", true, key, entries);
    });
}

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"DeepPageTree", bytes([] { return deepPageTree(20000); }), 1, Expect::EveryPageOrFailure, "",
         nullptr, false, false, false, false},
        {"ChainOf60000Objects", bytes([] { return objectChain(60000); }), 1, Expect::EveryPageOrFailure, "",
         nullptr, false, false, false, false},
        // pdfinfo prints the root's /Count here, not the pages poppler can reach.
        {"PageTreeCycle", bytes(pageTreeCycle), 1, Expect::EveryPage, "", nullptr, false, false, false,
         false},
        {"ObjectStreamBomb", bytes([] { return objectStreamBomb(8 << 20); }), 1, Expect::EveryPageOrFailure,
         "", nullptr, false, false, true},
        {"DoubleFlateBomb", bytes([] { return doubleFlateBomb(256 << 20); }), 1, Expect::EveryPageOrFailure,
         "", nullptr, false, false, true},
        // The inner node named a thousand times is walked once (qpdf and poppler
        // both stop at it as a loop): a thousand pages, as poppler renders them.
        {"KidsNamingOnePageAMillionTimes", bytes([] { return kidsNamingOnePage(1000); }), 1000,
         Expect::EveryPageOrFailure, "", nullptr, false, false, true, false},
        {"XrefStreamClaimingTenMillionRows", bytes([] { return xrefStreamClaimingRows(10000000); }), 1,
         Expect::EveryPageOrFailure, "", nullptr, false, false, true},
        {"PredictorWithAbsurdColumns", bytes([] { return xrefPredictorColumns(2000000000); }), 1,
         Expect::EveryPageOrFailure, "", nullptr, false, false, true},
        // Their /Count says 2, and pdfinfo prints it; the one page is all there is.
        {"NullKid", bytes([] { return badKid("null"); }), 1, Expect::EveryPage, "", nullptr, false, false,
         false, false},
        {"IntegerKid", bytes([] { return badKid("7"); }), 1, Expect::EveryPage, "", nullptr, false, false,
         false, false},
        {"StreamKid", bytes([] { return badKid("5 0 R"); }), 1, Expect::EveryPage, "", nullptr, false, false,
         false, false},
        {"DanglingKid", bytes([] { return badKid("99 0 R"); }), 1, Expect::EveryPage, "", nullptr, false,
         false, false, false},
        {"BookmarkIsThePageTreeRoot",
         bytes([] { return pageTreeSharedWith("/Outlines << /First 2 0 R /Last 2 0 R >>"); }), 1,
         Expect::EveryPage, "", nullptr},
        {"BookmarkIsAPage",
         bytes([] { return pageTreeSharedWith("/Outlines << /First 3 0 R /Last 3 0 R >>"); }), 1,
         Expect::EveryPage},
        {"FieldIsThePageTreeRoot",
         bytes([] { return pageTreeSharedWith("/AcroForm << /Fields [2 0 R] >>"); }), 1, Expect::EveryPage},
        {"XrefZeroedWith30Pages", bytes([] { return zeroedXref(30); }), 30, Expect::EveryPageOrFailure},
        {"PagesOffsetWrongWith30Pages", bytes([] { return pagesOffsetWrong(30); }), 30,
         Expect::EveryPageOrFailure},
        {"FormNamingItself", bytes(formNamingItself), 1, Expect::EveryPage, "", nullptr},
        {"FuzzedFormResourcesLoop", fuzzFinding("timeout-form-resources-loop.pdf"), 1,
         Expect::EveryPageOrFailure, "", nullptr},
        {"FuzzedFormResourcesLoopInARealFile", fuzzFinding("timeout-form-resources-loop-2.pdf"), 3,
         Expect::EveryPageOrFailure, "", nullptr},
        // qpdf keeps a '#' that begins no valid escape as a null byte in the
        // name; written as "#00" it made the whole catalog unreadable.
        {"StrayHashInACatalogName", bytes([] {
             return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R /PageL#ayout /SinglePage >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>"});
         }),
         1, Expect::EveryPage},
        {"FuzzedStrayHashInARealFile", fuzzFinding("crash-name-with-stray-hash.pdf"), 3, Expect::EveryPage},
        // qpdf reads an object holding an integer beyond 64 bits as null,
        // whole; other readers take the number as a real and show the page.
        {"NumberBeyond64BitsInAPage",
         bytes([] { return pageWithEntries(3, 2, "/Parent 2 0 R /X 99999999999999999999"); }), 3,
         Expect::EveryPage},
        {"TwoToThe63AsAPageParent",
         bytes([] { return pageWithEntries(1, 1, "/Parent 9223372036854775808"); }), 1, Expect::EveryPage},
        {"NumberBeyond64BitsInAnInnerNode",
         bytes([] { return innerNodeWithEntries("/X 99999999999999999999"); }), 3, Expect::EveryPage},
        {"NumberBeyond64BitsInAPageInAnObjectStream",
         bytes([] { return pageInObjectStreamWithEntries("/X -99999999999999999999"); }), 1,
         Expect::EveryPage},
        // qpdf reads past these (guessing a method, padding a key); carried
        // into the output they keep other readers from opening it, and
        // dropping them would drop the protection: the merge fails instead.
        {"CryptFiltersNotADictionary", damagedEncryption(4, {{"/CF", "42"}}), 1, Expect::FailureAsFirst,
         kDamagedEncryption},
        {"StreamCryptFilterMissing", damagedEncryption(4, {{"/StmF", "/Missing"}}), 1, Expect::FailureAsFirst,
         kDamagedEncryption},
        {"CryptFilterMethodNone", damagedEncryption(4, {{"/CF", "<< /StdCF << /CFM /None /Length 16 >> >>"}}),
         1, Expect::FailureAsFirst, kDamagedEncryption},
        {"TruncatedUserKeyOfRevision6", damagedEncryption(6, {{"/UE", "<00112233445566778899aabbccddeeff>"}}),
         1, Expect::FailureAsFirst, kDamagedEncryption},
        {"Fifo",
         [](const std::string& dir) {
             const std::string path = dir + "/fifo.pdf";
             return makeFifo(path) ? path : std::string();
         },
         0, Expect::Failure, kNotRegular},
        {"Device", endlessDevice, 0, Expect::Failure, kNotRegular},
        // Each input is read whole before any of it is written: a rewrite once
        // writing has begun gives one version or the other, never a mix.
        {"SameSizeRewrite",
         [](const std::string& dir) {
             const std::string path = dir + "/large.pdf";
             writeFile(path, largeContent(300000, 'a'));
             return path;
         },
         1, Expect::EveryPage, "", nullptr, true, true},
    };
    return table;
}

// The most pages that qpdf or pdfinfo find in the file; -1 when neither can.
int pagesReadersFind(const std::string& path) {
    int found = -1;
    ProcessResult qpdf = runProcess(findProgram("qpdf"), {"--show-npages", path});
    if (qpdf.exitCode == 0 || qpdf.exitCode == 3) {
        found = std::max(found, std::atoi(qpdf.out.c_str()));
    }
    ProcessResult info = runProcess(findProgram("pdfinfo"), {path});
    const std::size_t at = info.out.find("\nPages:");
    if (info.exitCode == 0 && at != std::string::npos) {
        found = std::max(found, std::atoi(info.out.c_str() + at + 7));
    }
    return found;
}

// Every leaf of the output's page tree is a page dictionary.
bool pageTreeHoldsOnlyPages(QPDF& pdf) {
    std::vector<QPDFObjectHandle> pending = {pdf.getRoot().getKey("/Pages")};
    int visited = 0;
    while (!pending.empty() && ++visited < 10000000) {
        QPDFObjectHandle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary()) {
            return false;
        }
        if (node.getKey("/Type").isNameAndEquals("/Pages")) {
            for (const auto& kid : node.getKey("/Kids").getArrayAsVector()) {
                pending.push_back(kid);
            }
        } else if (!node.getKey("/Type").isNameAndEquals("/Page")) {
            return false;
        }
    }
    return pending.empty();
}

// Merges with an output whose first write rewrites `input` in place, same size.
Outcome<pdf::MergeStats> mergeRewritingOnWrite(const std::vector<std::string>& inputs,
                                               const std::string& input, const std::string& output,
                                               bool& hooked) {
    std::FILE* out =
        openCallingBeforeFirstWrite(output, [input] { writeFile(input, largeContent(300000, 'b')); });
    hooked = out != nullptr;
    if (!hooked) {
        return {};
    }
    pdf::WriteRequest request;
    request.inputs = inputs;
    request.out = out;
    request.outDescription = output;
    request.timeOfWriting = testTime();
    Outcome<pdf::MergeStats> outcome = pdf::writeMergedDocument(request);
    std::fclose(out);
    return outcome;
}

class HostileInput : public testing::TestWithParam<Row> {};

TEST_P(HostileInput, MergesEveryPageOrFailsCleanly) {
    const Row& row = GetParam();
    if (row.pending != nullptr) {
        GTEST_SKIP() << "pending engine fix: " << row.pending;
    }
    if (row.memoryBound && !platform::memoryLimitEnforced()) {
        // Under a sanitizer the allocator is its own, and uncounted.
        GTEST_SKIP() << "memory is not counted in this build";
    }
    TempDir dir;
    const std::string hostile = row.make(dir.path());
    if (hostile.empty()) {
        GTEST_SKIP() << "this system cannot make such an input";
    }
    writeFile(dir.file("good.pdf"), simplePdf(1));
    int pages = row.pages;
    if (row.askReaders && row.expect != Expect::Failure) {
        const int found = pagesReadersFind(hostile);
        pages = found >= 0 ? found : pages;
    }
    const std::int64_t bound =
        row.memoryBound ? (std::int64_t{64} << 20) + 16 * static_cast<std::int64_t>(readFile(hostile).size())
                        : 0;
    for (bool asFirst : {true, false}) {
        if (asFirst && row.laterOnly) {
            continue;
        }
        SCOPED_TRACE(asFirst ? "as the first input" : "as a later input");
        const Expect expect = row.expect != Expect::FailureAsFirst ? row.expect
                              : asFirst                            ? Expect::Failure
                                                                   : Expect::EveryPage;
        std::vector<std::string> inputs = {dir.file("good.pdf"), hostile};
        if (asFirst) {
            std::swap(inputs[0], inputs[1]);
        }
        const bool measured = row.memoryBound && resetPeakMemory();
        const std::int64_t before = measured ? peakMemory() : 0;
        Outcome<pdf::MergeStats> outcome;
        std::string printed;
        if (row.rewriteWhileWriting) {
            bool hooked = false;
            outcome = mergeRewritingOnWrite(inputs, hostile, dir.file("out.pdf"), hooked);
            if (!hooked) {
                GTEST_SKIP() << "this system cannot hook the output";
            }
        } else {
            MergeRun run = runMerge(inputs, dir.file("out.pdf"));
            outcome = run.outcome;
            printed = run.printedOut + run.printedErr;
        }
        if (measured) {
            EXPECT_LE(peakMemory() - before, bound);
        }
        EXPECT_EQ(printed, "");
        if (outcome.ok()) {
            EXPECT_NE(expect, Expect::Failure) << "merged, but should have failed";
            EXPECT_EQ(outcome.value.pageCount, 1 + pages);
            auto output = readBack(dir.file("out.pdf"));
            EXPECT_EQ(output->getAllPages().size(), static_cast<std::size_t>(1 + pages));
            EXPECT_TRUE(pageTreeHoldsOnlyPages(*output));
#ifndef _WIN32
            // A second reader opens it too (poppler is not built for Windows).
            ProcessResult info = runProcess(findProgram("pdfinfo"), {dir.file("out.pdf")});
            EXPECT_EQ(info.exitCode, 0) << info.err;
#endif
        } else {
            const std::string& text = outcome.failure->text();
            EXPECT_NE(expect, Expect::EveryPage) << "failed: " << text;
            if (!outcome.failure->is(FailureKind::Memory)) {  // which input is then unknown
                EXPECT_EQ(outcome.failure->inputIndex(), std::optional<std::size_t>(asFirst ? 0 : 1)) << text;
            }
            EXPECT_NE(text.find(row.text), std::string::npos) << text;
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(text.find("std::"), std::string::npos) << text;
        }
    }
}

std::string rowName(const testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, testing::ValuesIn(rows()), rowName);

}  // namespace
}  // namespace folimo::test
