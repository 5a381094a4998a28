// Hostile and damaged inputs, each merged as the first and as a later input
// beside a good one. Every row states its outcome: merged with every page
// (as many as qpdf or pdfinfo find in the input), or failed with a clean
// text. Never a crash, a hang or memory beyond the bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    bool countOriginal = false;        // count the pages of the document it was made from instead
    bool askRenderers = false;         // every page that poppler or mupdf shows with text is merged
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

// A real document that a package of the tests installs (bzip2-doc), damaged
// by `damage`; the undamaged one is written beside it as original.pdf.
std::function<std::string(const std::string&)> damagedManual(std::string (*damage)(const std::string&)) {
    return [damage](const std::string& dir) {
        const char* const manual = "/usr/share/doc/bzip2/manual.pdf.gz";
        if (!fileExists(manual)) {
            return std::string();
        }
        const std::string original = dir + "/original.pdf";
        if (std::system(("gzip -dc '" + std::string(manual) + "' > '" + original + "'").c_str()) != 0) {
            return std::string();
        }
        // Under wine the shell may fail without saying so, leaving nothing.
        const std::string bytes = readFile(original);
        if (bytes.rfind("%PDF-", 0) != 0) {
            return std::string();
        }
        const std::string path = dir + "/manual.pdf";
        writeFile(path, damage(bytes));
        return path;
    };
}

const char* const kNotRegular = "not a regular file";
const char* const kDamagedEncryption = "encryption dictionary is damaged";
const char* const kOutOfMemory = "not enough memory";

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
        {.name = "DeepPageTree",
         .make = bytes([] { return deepPageTree(20000); }),
         .pages = 1,
         .expect = Expect::EveryPageOrFailure,
         .askReaders = false},
        {.name = "ChainOf60000Objects",
         .make = bytes([] { return objectChain(60000); }),
         .pages = 1,
         .expect = Expect::EveryPageOrFailure,
         .askReaders = false},
        // pdfinfo prints the root's /Count here, not the pages poppler can reach.
        {.name = "PageTreeCycle",
         .make = bytes(pageTreeCycle),
         .pages = 1,
         .expect = Expect::EveryPage,
         .askReaders = false},
        {.name = "ObjectStreamBomb",
         .make = bytes([] { return objectStreamBomb(8 << 20); }),
         .pages = 1,
         .expect = Expect::EveryPageOrFailure,
         .memoryBound = true},
        // qpdf reads the page as null when it has no memory for it; as the
        // first input and as a later one alike, that is a shortage of memory.
        {.name = "PageInObjectStreamBomb",
         .make = bytes([] { return pageInObjectStreamBomb(8 << 20); }),
         .pages = 1,
         .expect = Expect::Failure,
         .text = kOutOfMemory,
         .memoryBound = true},
        {.name = "DoubleFlateBomb",
         .make = bytes([] { return doubleFlateBomb(256 << 20); }),
         .pages = 1,
         .expect = Expect::EveryPageOrFailure,
         .memoryBound = true},
        // The inner node named a thousand times is walked once (qpdf and poppler
        // both stop at it as a loop): a thousand pages, as poppler renders them.
        {.name = "KidsNamingOnePageAMillionTimes",
         .make = bytes([] { return kidsNamingOnePage(1000); }),
         .pages = 1000,
         .expect = Expect::EveryPageOrFailure,
         .memoryBound = true,
         .askReaders = false},
        {.name = "XrefStreamClaimingTenMillionRows",
         .make = bytes([] { return xrefStreamClaimingRows(10000000); }),
         .pages = 1,
         .expect = Expect::EveryPageOrFailure,
         .memoryBound = true},
        {.name = "PredictorWithAbsurdColumns",
         .make = bytes([] { return xrefPredictorColumns(2000000000); }),
         .pages = 1,
         .expect = Expect::EveryPageOrFailure,
         .memoryBound = true},
        // Their /Count says 2, and pdfinfo prints it; the one page is all there is.
        {.name = "NullKid",
         .make = bytes([] { return badKid("null"); }),
         .pages = 1,
         .expect = Expect::EveryPage,
         .askReaders = false},
        {.name = "IntegerKid",
         .make = bytes([] { return badKid("7"); }),
         .pages = 1,
         .expect = Expect::EveryPage,
         .askReaders = false},
        {.name = "StreamKid",
         .make = bytes([] { return badKid("5 0 R"); }),
         .pages = 1,
         .expect = Expect::EveryPage,
         .askReaders = false},
        {.name = "DanglingKid",
         .make = bytes([] { return badKid("99 0 R"); }),
         .pages = 1,
         .expect = Expect::EveryPage,
         .askReaders = false},
        {.name = "BookmarkIsThePageTreeRoot",
         .make = bytes([] { return pageTreeSharedWith("/Outlines << /First 2 0 R /Last 2 0 R >>"); }),
         .pages = 1,
         .expect = Expect::EveryPage},
        {.name = "BookmarkIsAPage",
         .make = bytes([] { return pageTreeSharedWith("/Outlines << /First 3 0 R /Last 3 0 R >>"); }),
         .pages = 1,
         .expect = Expect::EveryPage},
        {.name = "FieldIsThePageTreeRoot",
         .make = bytes([] { return pageTreeSharedWith("/AcroForm << /Fields [2 0 R] >>"); }),
         .pages = 1,
         .expect = Expect::EveryPage},
        {.name = "XrefZeroedWith30Pages",
         .make = bytes([] { return zeroedXref(30); }),
         .pages = 30,
         .expect = Expect::EveryPageOrFailure},
        {.name = "PagesOffsetWrongWith30Pages",
         .make = bytes([] { return pagesOffsetWrong(30); }),
         .pages = 30,
         .expect = Expect::EveryPageOrFailure},
        {.name = "FormNamingItself",
         .make = bytes(formNamingItself),
         .pages = 1,
         .expect = Expect::EveryPage},
        {.name = "FuzzedFormResourcesLoop",
         .make = fuzzFinding("timeout-form-resources-loop.pdf"),
         .pages = 1,
         .expect = Expect::EveryPageOrFailure},
        {.name = "FuzzedFormResourcesLoopInARealFile",
         .make = fuzzFinding("timeout-form-resources-loop-2.pdf"),
         .pages = 3,
         .expect = Expect::EveryPageOrFailure},
        // qpdf keeps a '#' that begins no valid escape as a null byte in the
        // name; written as "#00" it made the whole catalog unreadable.
        {.name = "StrayHashInACatalogName",
         .make = bytes([] {
             return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R /PageL#ayout /SinglePage >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>"});
         }),
         .pages = 1,
         .expect = Expect::EveryPage},
        {.name = "FuzzedStrayHashInARealFile",
         .make = fuzzFinding("crash-name-with-stray-hash.pdf"),
         .pages = 3,
         .expect = Expect::EveryPage},
        // A reference to object -4 in a catalog qpdf rebuilds: no page, and
        // the walks' sets of seen objects must take the negative number.
        {.name = "FuzzedNegativeObjectNumber",
         .make = fuzzFinding("crash-negative-object-number.pdf"),
         .pages = 0,
         .expect = Expect::EveryPage,
         .askReaders = false},
        // qpdf reads an object holding an integer beyond 64 bits as null,
        // whole; other readers take the number as a real and show the page.
        {.name = "NumberBeyond64BitsInAPage",
         .make = bytes([] { return pageWithEntries(3, 2, "/Parent 2 0 R /X 99999999999999999999"); }),
         .pages = 3,
         .expect = Expect::EveryPage},
        {.name = "TwoToThe63AsAPageParent",
         .make = bytes([] { return pageWithEntries(1, 1, "/Parent 9223372036854775808"); }),
         .pages = 1,
         .expect = Expect::EveryPage},
        {.name = "NumberBeyond64BitsInAnInnerNode",
         .make = bytes([] { return innerNodeWithEntries("/X 99999999999999999999"); }),
         .pages = 3,
         .expect = Expect::EveryPage},
        {.name = "NumberBeyond64BitsInAPageInAnObjectStream",
         .make = bytes([] { return pageInObjectStreamWithEntries("/X -99999999999999999999"); }),
         .pages = 1,
         .expect = Expect::EveryPage},
        // qpdf reads past these (guessing a method, padding a key); carried
        // into the output they keep other readers from opening it, and
        // dropping them would drop the protection: the merge fails instead.
        {.name = "CryptFiltersNotADictionary",
         .make = damagedEncryption(4, {{"/CF", "42"}}),
         .pages = 1,
         .expect = Expect::FailureAsFirst,
         .text = kDamagedEncryption},
        {.name = "StreamCryptFilterMissing",
         .make = damagedEncryption(4, {{"/StmF", "/Missing"}}),
         .pages = 1,
         .expect = Expect::FailureAsFirst,
         .text = kDamagedEncryption},
        {.name = "CryptFilterMethodNone",
         .make = damagedEncryption(4, {{"/CF", "<< /StdCF << /CFM /None /Length 16 >> >>"}}),
         .pages = 1,
         .expect = Expect::FailureAsFirst,
         .text = kDamagedEncryption},
        {.name = "TruncatedUserKeyOfRevision6",
         .make = damagedEncryption(6, {{"/UE", "<00112233445566778899aabbccddeeff>"}}),
         .pages = 1,
         .expect = Expect::FailureAsFirst,
         .text = kDamagedEncryption},
        // qpdf takes page 3 for the cross-reference stream, which startxref
        // points into: the page is read again from its object stream.
        {.name = "PageReadAsTheXrefStream",
         .make = bytes([] { return xrefStreamNumbered13(true); }),
         .pages = 2,
         .expect = Expect::EveryPage,
         .askRenderers = true},
        // After qpdf's rebuild, page 1's number names a stream found by the scan.
        {.name = "ManualWithItsFirstLengthZeroed",
         .make = damagedManual(firstLengthZeroed),
         .pages = 0,
         .expect = Expect::EveryPage,
         .askReaders = false,
         .countOriginal = true,
         .askRenderers = true},
        // qpdf takes page 3 for the cross-reference stream, which is its
        // trailer too: the page found in its object stream must not replace it.
        {.name = "ManualWithItsLastObjectStreamLengthZeroed",
         .make = damagedManual(lastObjectStreamLengthZeroed),
         .pages = 0,
         .expect = Expect::EveryPage,
         .askReaders = false,
         .countOriginal = true,
         .askRenderers = true},
        {.name = "NewestTrailerWithoutRootAndPageUnderAnotherGeneration",
         .make = bytes(updatesWithoutRootAndPageUnderGeneration1000),
         .pages = 1,
         .expect = Expect::EveryPage,
         .askRenderers = true},
        // The rebuilt table lists no object of the object streams, where the
        // page tree is: it is found among their members.
        {.name = "ManualUpdateNamingAMissingPageTree",
         .make = damagedManual(updateNamingAMissingPageTree),
         .pages = 0,
         .expect = Expect::EveryPage,
         .askReaders = false,
         .countOriginal = true,
         .askRenderers = true},
        // Its page tree says three pages and holds one; a larger tree of
        // another kind (named destinations) is no page tree.
        {.name = "NameTreeLargerThanAShortPageTree",
         .make = bytes([] {
             return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R /Names << /Dests 5 0 R >> >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 3 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                    pageContent("short"), "<< /Kids [6 0 R 7 0 R] >>",
                                    "<< /Limits [(a) (a)] /Names [(a) [3 0 R /Fit]] /Parent 5 0 R >>",
                                    "<< /Limits [(b) (b)] /Names [(b) [3 0 R /Fit]] /Parent 5 0 R >>"});
         }),
         .pages = 1,
         .expect = Expect::EveryPage,
         .askReaders = false},
        // Its tree says two pages and leads to none, and no page is anywhere
        // in the file: a merge without its pages is no success.
        {.name = "PagesDeclaredButNoneInTheFile",
         .make = bytes([] {
             return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                    "<< /Length 4 >>\nstream\nnone\nendstream", "[0 0 200 200]"});
         }),
         .pages = 0,
         .expect = Expect::Failure,
         .text = "pages could not be found"},
        {.name = "Fifo",
         .make =
             [](const std::string& dir) {
                 const std::string path = dir + "/fifo.pdf";
                 return makeFifo(path) ? path : std::string();
             },
         .pages = 0,
         .expect = Expect::Failure,
         .text = kNotRegular},
        {.name = "Device", .make = endlessDevice, .pages = 0, .expect = Expect::Failure, .text = kNotRegular},
        // An input rewritten once writing has begun is merged as one version
        // or refused, naming it, as changed; never a mix of two.
        {.name = "SameSizeRewrite",
         .make =
             [](const std::string& dir) {
                 const std::string path = dir + "/large.pdf";
                 writeFile(path, largeContent(300000, 'a'));
                 return path;
             },
         .pages = 1,
         .expect = Expect::EveryPageOrFailure,
         .text = "changed while it was being merged",
         .laterOnly = true,
         .rewriteWhileWriting = true},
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

// `text` with every run of white space made one space, trimmed.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// The text of each page of `path` as pdftotext and `mutool draw` show it
// (each page ends with a form feed), squeezed; empty when the tool is missing.
std::vector<std::string> shownPages(const std::string& tool, const std::string& path) {
    const std::string program = findProgram(tool);
    if (program.empty()) {
        return {};
    }
    const ProcessResult shown = tool == "mutool"
                                    ? runProcess(program, {"draw", "-q", "-F", "txt", "-o", "-", path})
                                    : runProcess(program, {path, "-"});
    std::vector<std::string> pages;
    std::size_t from = 0;
    for (std::size_t at = shown.out.find('\f'); at != std::string::npos; at = shown.out.find('\f', from)) {
        pages.push_back(squeezed(shown.out.substr(from, at - from)));
        from = at + 1;
    }
    return pages;
}

// Every page of `input` that pdftotext or mutool shows with text shows the
// same text in `output`, to the same tool.
void expectShownPagesKept(const std::string& input, const std::string& output) {
    int shownByAny = 0;
    int toolsThatRan = 0;
    for (const char* tool : {"pdftotext", "mutool"}) {
        std::string merged;
        const std::vector<std::string> outputPages = shownPages(tool, output);
        if (outputPages.empty()) {
            continue;  // not installed, or cannot run here (under wine): the output is a good file
        }
        ++toolsThatRan;
        for (const std::string& page : outputPages) {
            merged += page + "\n";
        }
        int shown = 0;
        for (const std::string& page : shownPages(tool, input)) {
            if (!page.empty()) {
                ++shown;
                EXPECT_NE(merged.find(page), std::string::npos)
                    << tool << " shows a page that was lost: " << page;
            }
        }
        testing::Test::RecordProperty(std::string(tool) + "_pages_with_text", shown);
        shownByAny += shown;
    }
    if (toolsThatRan > 0) {
        EXPECT_GT(shownByAny, 0) << "neither pdftotext nor mutool shows a page of the input";
    }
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
    // Overwritten, never truncated: a reader opening it meanwhile must not find it empty.
    std::FILE* out = openCallingBeforeFirstWrite(output, [input] {
        const std::string bytes = largeContent(300000, 'b');
        if (std::FILE* file = std::fopen(input.c_str(), "r+b")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    });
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
    if (row.countOriginal) {
        pages = pagesReadersFind(dir.file("original.pdf"));
        ASSERT_GT(pages, 0);
    }
    // The merge's counted bound, and room for what the resident size holds
    // beyond the counted allocations: code first run, thread stacks, and the
    // allocator's pages of blocks freed on the way to the refusal.
    constexpr std::int64_t kUncounted = std::int64_t{16} << 20;
    const std::int64_t bound =
        row.memoryBound
            ? (std::int64_t{64} << 20) + 16 * static_cast<std::int64_t>(readFile(hostile).size()) + kUncounted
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
            if (row.askRenderers) {
                // A damaged document that the renderers cannot show at all is
                // held to what they show of the document it was made from.
                expectShownPagesKept(row.countOriginal ? dir.file("original.pdf") : hostile,
                                     dir.file("out.pdf"));
            }
#ifndef _WIN32
            // A second reader opens it too (poppler is not built for Windows).
            ProcessResult info = runProcess(findProgram("pdfinfo"), {dir.file("out.pdf")});
            EXPECT_EQ(info.exitCode, 0) << info.err;
#endif
        } else {
            const std::string& text = outcome.failure->text();
            EXPECT_NE(expect, Expect::EveryPage) << "failed: " << text;
            // Out of memory too: the shortage is the hostile input's, whichever thread read it.
            EXPECT_EQ(outcome.failure->inputIndex(), std::optional<std::size_t>(asFirst ? 0 : 1)) << text;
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

// A warning of qpdf's that repairs nothing (a key named twice, read as the
// last one) is not said to be a repair; one that repairs something is.
TEST(RepairWarnings, OnlyWhatWasRepairedIsSaidToBe) {
    TempDir dir;
    writeFile(dir.file("good.pdf"), simplePdf(1));
    writeFile(dir.file("twice.pdf"), duplicatedKeyInAnObjectStream());
    writeFile(dir.file("damaged.pdf"), pagesOffsetWrong(2));
    ASSERT_TRUE(qpdfCheckPasses(dir.file("good.pdf")));
    // Where qpdf's program runs (not under wine), it still warns about the fixture.
    ProcessResult check = runProcess(findProgram("qpdf"), {"--check", dir.file("twice.pdf")});
    if (check.exitCode == 0 || check.exitCode == 3) {
        ASSERT_NE(check.err.find("duplicated key"), std::string::npos)
            << "qpdf no longer warns: " << check.err;
    }
    struct Case {
        std::vector<std::string> inputs;
        std::vector<std::size_t> repaired;
    };
    const std::vector<Case> cases = {
        {{"twice.pdf", "good.pdf"}, {}},
        {{"good.pdf", "twice.pdf"}, {}},
        {{"damaged.pdf", "twice.pdf"}, {0}},
        {{"twice.pdf", "damaged.pdf", "twice.pdf"}, {1}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> inputs;
        std::string names;
        for (const std::string& name : c.inputs) {
            inputs.push_back(dir.file(name));
            names += name + " ";
        }
        SCOPED_TRACE(names);
        MergeRun run = runMerge(inputs, dir.file("out.pdf"));
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        EXPECT_EQ(run.outcome.value.repairedInputs, c.repaired);
    }
}

}  // namespace
}  // namespace folimo::test
