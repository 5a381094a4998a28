// Failures, damaged and hostile inputs, many inputs, and real-world files:
// the merge either succeeds with a sound file or fails with a clean text,
// and never prints, hangs or crashes.

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>
#include <qpdf/QIntC.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <functional>
#include <ios>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "pdf/base/merge_failure.h"
#include "pdf/merge.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "tests/pdf/hostile_fixtures.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/special_files.h"

namespace folimo::test {
namespace {

// Builds a one-page document and encrypts it with the user password "secret". Because that
// password is not empty, opening the file without one fails, which is what the "needs a password"
// case relies on.
std::string passwordProtected() {
    const std::string plain = onePagePdf({.content = pageContent("secret")});
    QPDF pdf;
    // qpdf reads from this buffer and does not copy it, so `plain` has to outlive `pdf`. Passing a
    // temporary string here would leave the reader with a dangling pointer.
    pdf.processMemoryFile("plain", plain.data(), plain.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true, qpdf_r3p_full,
                                     true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    // The size is passed explicitly because encrypted output is binary: a string built from the
    // pointer alone would stop at the first zero byte.
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// A text fit for the user: not empty and nothing of the C++ runtime.
void expectCleanText(const std::string& text) {
    EXPECT_FALSE(text.empty());
    // These are plain substring searches over the whole text, paths included, so a temporary
    // folder or file name containing a word such as "vector" would trip them as well.
    for (const char* runtime : {"std::", "basic_string", "_M_", "bad_alloc", "vector", "INTERNAL"}) {
        EXPECT_EQ(text.find(runtime), std::string::npos) << text;
    }
}

TEST(MergeFailures, EachFailureHasItsText) {
    TempDir dir;
    writeFile(dir.file("good.pdf"), onePagePdf({.content = pageContent("G")}));
    writeFile(dir.file("empty.pdf"), "");
    writeFile(dir.file("locked.pdf"), passwordProtected());
    writeFile(dir.file("garbage.pdf"), "%PDF-1.4\nthis is not a document at all\n");
    // The only object is the integer 42, so there is no catalog dictionary for the reader to start
    // from.
    writeFile(dir.file("nocatalog.pdf"), pdfFromObjects({"42"}));
    // One row of the table. A non-empty `exact` decides the comparison and `contains` is then
    // ignored; `input` counts from 0, so 2 means the third path in `inputs`.
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        std::string exact;     // the whole text, when it is ours
        std::string contains;  // else a part of qpdf's text
        std::size_t input;     // the input the failure names
    };
    const std::string missing = dir.file("missing.pdf");
#ifdef _WIN32
    // Windows' own texts; a folder cannot even be opened there.
    const std::string missingText = platform::osFailure("open", missing, 2 /* ERROR_FILE_NOT_FOUND */).text();
    const std::string folderText = "open " + dir.path() + ": ";
#else
    const std::string missingText = "open " + missing + ": No such file or directory";
    // On POSIX systems a folder can be opened for reading and only the read fails, hence "read"
    // here where the Windows branch has "open". The prefix stops after the colon, so the system's
    // own wording is left unchecked.
    const std::string folderText = "read " + dir.path() + ": ";
#endif
    const std::string good = dir.file("good.pdf");
    // The rows with several bad inputs fix the order of reporting. In "no catalog second of
    // three", input 1 has no catalog and input 2 is empty, and the failure must name 1 even if the
    // empty file was found out sooner.
    const std::vector<Case> cases = {
        {"empty first",
         {dir.file("empty.pdf"), good},
         "The file could not be opened because it is empty.",
         "",
         0},
        {"empty later",
         {good, dir.file("empty.pdf")},
         "The file could not be opened because it is empty.",
         "",
         1},
        // Later inputs are read ahead of the merge; a failure still waits for its turn.
        {"empty third of four",
         {good, good, dir.file("empty.pdf"), good},
         "The file could not be opened because it is empty.",
         "",
         2},
        {"missing later", {good, missing}, missingText, "", 1},
        {"missing last of three", {good, good, missing}, missingText, "", 2},
        {"a folder", {dir.path()}, "", folderText, 0},
        {"needs a password", {good, dir.file("locked.pdf")}, "", "password", 1},
        {"damaged beyond repair", {dir.file("garbage.pdf")}, "", "", 0},
        {"no catalog", {good, dir.file("nocatalog.pdf")}, "", "", 1},
        {"no catalog second of three", {good, dir.file("nocatalog.pdf"), dir.file("empty.pdf")}, "", "", 1},
        // Two threads may read, each every other input: the first failure in order is told.
        {"empty third, no catalog fourth",
         {good, good, dir.file("empty.pdf"), dir.file("nocatalog.pdf"), good},
         "The file could not be opened because it is empty.",
         "",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MergeRun run = runMerge(c.inputs, dir.file("out.pdf"));
        EXPECT_EQ(run.printedOut + run.printedErr, "");
        // The failure is dereferenced next, so a merge that succeeds by mistake has to end the
        // test here and not merely be noted.
        ASSERT_FALSE(run.outcome.ok());
        const std::string& text = run.outcome.failure->text();
        if (!c.exact.empty()) {
            EXPECT_EQ(text, c.exact);
        } else {
            // An empty `contains` is found at position 0 in any text. The rows that leave both
            // strings empty therefore ask only for a failure with a clean text and the right input
            // index.
            EXPECT_NE(text.find(c.contains), std::string::npos) << text;
        }
        expectCleanText(text);
        EXPECT_EQ(text.find("good.pdf"), std::string::npos) << "qpdf's texts do not name the input";
        EXPECT_EQ(run.outcome.failure->inputIndex(), std::optional<std::size_t>(c.input));
    }
}

TEST(MergeFailures, WriteFailureNamesTheOutput) {
    // Writes to this device fail with "no space left", which gives a full disk without filling
    // one. Systems that lack it, Windows among them, skip the test.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    TempDir dir;
    writeFile(dir.file("in.pdf"), onePagePdf({.content = pageContent("P")}));
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    pdf::WriteRequest request;
    request.inputs = {dir.file("in.pdf")};
    request.out = full;
    // Only a label for the failure text: the bytes go to `full`, and no file of this name is
    // opened by the test.
    request.outDescription = "out.pdf";
    request.timeOfWriting = testTime();
    auto outcome = pdf::writeMergedDocument(request);
    // The stream belongs to the test and is closed here, after the writer has returned. The writer
    // must leave it open on failure too, or this would close it twice.
    std::fclose(full);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failure->text(), "write out.pdf: No space left on device");
}

// qpdf's exceptions keep their texts, the C++ library's own get ours: told
// apart by type, since qpdf also throws the standard runtime and range errors.
TEST(MergeFailures, ExceptionsAreToldApartByType) {
    const std::string unreadable = "The file's structure could not be read.";
    // `raise` throws the exception, and `text` and `kind` are what the conversion must make of it.
    struct Row {
        const char* name;
        std::function<void()> raise;
        std::string text;
        FailureKind kind;
    };
    // The order of the type checks matters: std::ios_base::failure and std::system_error both
    // derive from std::runtime_error, so a handler that tried the base class first would pass
    // their library wording on to the user. The first row also shows that the file name "in.pdf",
    // which QPDFExc puts into what(), is left out of the text. In the second, 1LL << 40 is
    // 1099511627776, far above the largest int, 2147483647.
    const std::vector<Row> rows = {
        {"qpdf's damage", [] { throw QPDFExc(qpdf_e_damaged_pdf, "in.pdf", "", 0, "bad xref"); }, "bad xref",
         FailureKind::Other},
        {"qpdf's integer conversion", [] { (void)QIntC::to_int(1LL << 40); },
         "integer out of range converting 1099511627776 from a 8-byte signed type to a 4-byte signed type",
         FailureKind::Other},
        {"qpdf's runtime error", [] { throw std::runtime_error("unable to find page tree"); },
         "unable to find page tree", FailureKind::Other},
        {"a stream's failure", [] { throw std::ios_base::failure("basic_ios::clear: iostream error"); },
         unreadable, FailureKind::Other},
        {"a system error", [] { throw std::system_error(std::make_error_code(std::errc::io_error)); },
         unreadable, FailureKind::Other},
        {"an index out of range", [] { (void)std::string("ab").at(5); }, unreadable, FailureKind::Other},
        {"an invalid argument", [] { (void)std::stoi("x"); }, unreadable, FailureKind::Other},
        {"out of memory", [] { throw std::bad_alloc(); }, "There is not enough memory to merge these files.",
         FailureKind::Memory},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // If `raise` did not throw, this text would remain and the comparison below would fail, so
        // a row cannot pass unnoticed.
        Failure failure("none");
        try {
            row.raise();
        } catch (...) {
            // The function takes no argument and works on the exception being handled, so it has
            // to be called inside the catch block.
            failure = pdf::failureOfCaughtException();
        }
        EXPECT_EQ(failure.text(), row.text);
        EXPECT_TRUE(failure.is(row.kind));
    }
}

// An output path that names no regular file is refused before it is opened:
// opening a pipe without a reader would wait for ever, and a device may act
// on being opened. Nothing is created beside it.
TEST(MergeFailures, OutputThatIsNoFileIsRefused) {
    TempDir inputs;
    writeFile(inputs.file("in.pdf"), onePagePdf({.content = pageContent("P")}));
    // `make` gets a fresh folder and returns the output path to try, or an empty string where the
    // system cannot provide such a thing.
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> make;
        bool notRegular;  // else a folder, refused with the system's text
    } cases[] = {
        {"pipe",
         [](const std::string& dir) {
             const std::string path = dir + "/fifo.pdf";
             return makeFifo(path) ? path : std::string();
         },
         true},
        {"device", endlessDevice, true},
        {"folder", [](const std::string& dir) { return dir; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the search for leftovers below from seeing what an
        // earlier case made.
        TempDir dir;
        const std::string output = c.make(dir.path());
        if (output.empty()) {
            continue;  // no such thing on this system
        }
        auto outcome = pdf::mergeIntoNewFileCountingPages({inputs.file("in.pdf")}, output);
        ASSERT_FALSE(outcome.ok());
        const std::string& text = outcome.failure->text();
        if (c.notRegular) {
            // The expected text comes from the same function the program uses, so this checks
            // which failure is reported, not how it is worded.
            EXPECT_EQ(text, platform::notRegularFileFailure(output, platform::PathUse::Output).text());
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for a prefix.
            EXPECT_EQ(text.rfind("open " + output + ": ", 0), 0u) << text;
        }
        expectCleanText(text);
        // A name ending in ".part" would be a partly written output left behind after the refusal.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
        }
    }
}

// Builders of hostile structures: each gives the objects after the catalog
// and the page (objects 1..4 are catalog, page tree, page, contents).
std::string withOutline(const std::vector<std::string>& outlineObjects) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        pageContent("O"),
    };
    // Objects are numbered by their position, so the first string passed in becomes object 5, the
    // one the catalog names as /Outlines, and the outline items follow from 6. The strings have to
    // use these numbers in their own references.
    objects.insert(objects.end(), outlineObjects.begin(), outlineObjects.end());
    return pdfFromObjects(objects);
}

// Makes a chain in which each item is the only child of the one before. With 3 levels the items
// are objects 6, 7 and 8 with the parents 5, 6 and 7. `levels` must be at least 1, since the root
// refers to object 6 in any case.
std::string deepOutline(int levels) {
    std::vector<std::string> objects = {"<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>"};
    for (int i = 0; i < levels; ++i) {
        const int self = 6 + i;
        std::string item = "<< /Title (L" + std::to_string(i) + ") /Parent " + std::to_string(self - 1) +
                           " 0 R /Dest [3 0 R /Fit]";
        // The innermost item gets no children; otherwise it would refer to an object past the end
        // of the file.
        if (i + 1 < levels) {
            item += " /First " + std::to_string(self + 1) + " 0 R /Last " + std::to_string(self + 1) +
                    " 0 R /Count 1";
        }
        objects.push_back(item + " >>");
    }
    return withOutline(objects);
}

// Makes a flat list of siblings under one root, the counterpart to the deep chain: it strains
// loops over /Next where the other strains nesting. With 3 items they are objects 6 to 8, so /Last
// is 5 + 3 = 8. `items` must be at least 1.
std::string longOutline(int items) {
    std::vector<std::string> objects = {"<< /Type /Outlines /First 6 0 R /Last " + std::to_string(5 + items) +
                                        " 0 R /Count " + std::to_string(items) + " >>"};
    for (int i = 0; i < items; ++i) {
        const int self = 6 + i;
        std::string item = "<< /Title (I" + std::to_string(i) + ") /Parent 5 0 R /Dest [3 0 R /Fit]";
        // The ends of the list stay open: the first item has no /Prev and the last no /Next, so a
        // walk in either direction comes to an end.
        if (i > 0) {
            item += " /Prev " + std::to_string(self - 1) + " 0 R";
        }
        if (i + 1 < items) {
            item += " /Next " + std::to_string(self + 1) + " 0 R";
        }
        objects.push_back(item + " >>");
    }
    return withOutline(objects);
}

TEST(MergeRobustness, HostileStructuresEndCleanly) {
    TempDir dir;
    writeFile(dir.file("good.pdf"), onePagePdf({.content = pageContent("G")}));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cycles take different forms. In the outline, items 6 and 7 are each other's sibling and
    // child at once; in the name tree, nodes 5 and 6 are each other's kids; in the page tree, the
    // root lists itself. Code that follows such links without remembering where it has been would
    // not return.
    const std::vector<Case> cases = {
        {"outline cycle", withOutline({"<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count 2 >>",
                                       "<< /Title (a) /Parent 5 0 R /Next 7 0 R /First 7 0 R >>",
                                       "<< /Title (b) /Parent 5 0 R /Next 6 0 R /First 6 0 R >>"})},
        {"first without last",
         withOutline({"<< /Type /Outlines /First 6 0 R >>", "<< /Title (a) /Parent 5 0 R /Next 7 0 R >>",
                      "<< /Title (b) /Parent 5 0 R /Prev 6 0 R >>"})},
        {"absurd counts",
         withOutline({"<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 9223372036854775807 >>",
                      "<< /Title (a) /Parent 5 0 R /First 7 0 R /Count 2147483647 >>",
                      "<< /Title (b) /Parent 6 0 R /Count -99999999999 >>"})},
        {"outline of 20000 levels", deepOutline(20000)},
        {"outline of 30000 items", longOutline(30000)},
        {"name tree cycle", pdfFromObjects({
                                "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 5 0 R >> >>",
                                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>",
                                pageContent("N"),
                                "<< /Kids [6 0 R] >>",
                                "<< /Kids [5 0 R] /Names [(x) [3 0 R /Fit]] >>",
                            })},
        {"page tree cycle", pdfFromObjects({
                                "<< /Type /Catalog /Pages 2 0 R >>",
                                "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>",
                                pageContent("C"),
                            })},
        {"page tree of 3000 levels", deepPageTree(3000)},
        {"no pages",
         pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"})},
        {"wrong xref offsets",
         [] {
             std::string bytes = onePagePdf({.content = pageContent("W")});
             // The replacement is ten digits like the original, so only this one offset becomes
             // wrong and no other byte moves. Should the fixture no longer place an object at
             // offset 15, find() would give npos and replace() would throw, so the case cannot
             // quietly turn into a sound file.
             bytes.replace(bytes.find("0000000015"), 10, "0000000099");
             return bytes;
         }()},
    };
    for (const auto& c : cases) {
        // The first input is the base of the merge and a later one is added to it, so the same
        // damage has to be tried in both places.
        for (bool asFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (asFirst ? " as first input" : " as later input"));
            writeFile(dir.file("hostile.pdf"), c.bytes);
            std::vector<std::string> inputs = {dir.file("good.pdf"), dir.file("hostile.pdf")};
            if (asFirst) {
                std::swap(inputs[0], inputs[1]);
            }
            MergeRun run = runMerge(inputs, dir.file("out.pdf"));
            EXPECT_EQ(run.printedOut + run.printedErr, "");
            // Either outcome is accepted, but a success has to be real: the output passes qpdf's
            // check and holds as many pages as the merge reported.
            if (run.outcome.ok()) {
                EXPECT_TRUE(qpdfCheckPasses(dir.file("out.pdf")));
                auto pdf = readBack(dir.file("out.pdf"));
                EXPECT_EQ(pdf->getAllPages().size(), static_cast<std::size_t>(run.outcome.value.pageCount));
            } else {
                expectCleanText(run.outcome.failure->text());
            }
        }
    }
}

// Objects the merge adds to a document must not become what its references
// to missing objects lead to: those read as null, as in any reader.
TEST(MergeRobustness, ReferencesToMissingObjectsStayNull) {
    TempDir dir;
    writeFile(dir.file("good.pdf"), onePagePdf({.content = pageContent("G")}));
    // The file ends at object 4, so 5 to 10 are missing, and they are also the next numbers that
    // new objects in this document would be given. If the merge added some without care, /Missing
    // would suddenly lead to them.
    writeFile(
        dir.file("dangling.pdf"),
        pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R "
                        "/Missing [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>",
                        pageContent("D")}));
    for (bool asFirst : {true, false}) {
        SCOPED_TRACE(asFirst ? "as first input" : "as later input");
        std::vector<std::string> inputs = {dir.file("good.pdf"), dir.file("dangling.pdf")};
        if (asFirst) {
            std::swap(inputs[0], inputs[1]);
        }
        MergeRun run = runMerge(inputs, dir.file("out.pdf"));
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        auto pdf = readBack(dir.file("out.pdf"));
        // good.pdf has one page, so the page under test is at index 0 when its document comes
        // first and at index 1 otherwise.
        QPDFObjectHandle page = pdf->getAllPages().at(asFirst ? 0 : 1);
        QPDFObjectHandle missing = page.getKey("/Missing");
        ASSERT_TRUE(missing.isArray());
        for (auto item : missing.getArrayAsVector()) {
            EXPECT_TRUE(item.isNull()) << item.unparse();
        }
    }
}

TEST(MergeRobustness, InputWithoutPagesGivesABookmarkWithoutDestination) {
    TempDir dir;
    writeFile(dir.file("good.pdf"), onePagePdf({.content = pageContent("G")}));
    writeFile(dir.file("none.pdf"),
              pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    MergeRun run = runMerge({dir.file("good.pdf"), dir.file("none.pdf")}, dir.file("out.pdf"));
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    EXPECT_EQ(run.outcome.value.pageCount, 1);
    auto pdf = readBack(dir.file("out.pdf"));
    // Bookmarks follow the order of the inputs, so the last one stands for none.pdf. It is still
    // there, but has no page to lead to.
    QPDFObjectHandle last = pdf->getRoot().getKey("/Outlines").getKey("/Last");
    EXPECT_FALSE(last.hasKey("/Dest"));
}

TEST(MergeRobustness, ManyInputsWithFewFileHandles) {
    TempDir dir;
    std::vector<std::string> inputs;
    // 1100 inputs are more than the 1024 handles allowed below, so a merge that kept its inputs
    // open until the end would run out of them.
    for (int i = 0; i < 1100; ++i) {
        const std::string number = std::to_string(i);
        inputs.push_back(dir.file(std::string("p").append(number).append(".pdf")));
        writeFile(inputs.back(), onePagePdf({.content = pageContent(std::string("P").append(number))}));
    }
#ifdef _WIN32
    // The C runtime's own limit of 512 open streams holds here.
    MergeRun run = runMerge(inputs, dir.file("out.pdf"));
#else
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit lowered = saved;
    // Only the soft limit changes, and it is never raised: a process that starts with 256 keeps
    // 256. The hard limit stays as it was, which is what lets the old soft limit be restored
    // afterwards.
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    MergeRun run = runMerge(inputs, dir.file("out.pdf"));
    // Restored before the first assertion on the result, because a failing ASSERT returns from the
    // test and would leave the lowered limit in force for the tests that follow.
    setrlimit(RLIMIT_NOFILE, &saved);
#endif
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    EXPECT_EQ(run.outcome.value.pageCount, 1100);
    auto pdf = readBack(dir.file("out.pdf"));
    auto markers = pageMarkers(*pdf);
    ASSERT_EQ(markers.size(), 1100u);
    // The marker of the last page shows that the order of the inputs was kept, which the page
    // count alone would not.
    EXPECT_EQ(markers[1099], "P1099");
    EXPECT_EQ(pdf->getRoot().getKey("/Outlines").getKey("/Count").getIntValue(), 1100);
}

// Files of many small objects are no bomb, however little they take on disk:
// the memory bound grows with the objects a file holds.
TEST(MergeRobustness, ManySmallObjectsMerge) {
    static constexpr int kCount = 100000;
    // Each of the three builders returns the file's bytes together with its number of pages, which
    // the loop below needs for the expected total.
    auto manyPages = [] {
        // The second body is a placeholder that keeps number 2 for the page tree; it is filled in
        // once the list of kids is complete. Page i is then object i + 3.
        std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
        std::string kids;
        for (int i = 0; i < kCount; ++i) {
            kids += std::to_string(i + 3) + " 0 R ";
            bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
        }
        bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kCount) + " >>";
        return std::pair{pdfFromObjects(bodies), kCount};
    };
    // Puts the bulk into one object: 100000 names in a single array, all leading to the one page,
    // so the page count is 1.
    auto manyNames = [] {
        std::string names;
        for (int i = 0; i < kCount; ++i) {
            names += "(name" + std::to_string(i) + ") [3 0 R /Fit] ";
        }
        return std::pair{pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> >>",
                                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                         "<< /Names [" + names + "] >>"}),
                         1};
    };
    auto manyAnnotations = [] {
        static constexpr int kPages = 1000;
        std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
        std::string kids;
        for (int p = 0; p < kPages; ++p) {
            // A page and its annotations take 1 + 100000 / 1000 = 101 numbers in a row. Page 0 is
            // object 3 with annotations 4 to 103, and page 1 is object 104. The bodies must be
            // added in just this order, the page before its annotations, or the references would
            // point to the wrong objects.
            const int page = 3 + p * (1 + kCount / kPages);
            kids += std::to_string(page) + " 0 R ";
            std::string annots;
            for (int a = 1; a <= kCount / kPages; ++a) {
                annots += std::to_string(page + a) + " 0 R ";
            }
            bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + annots +
                             "] >>");
            for (int a = 1; a <= kCount / kPages; ++a) {
                bodies.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] /Dest [" +
                                 std::to_string(page) + " 0 R /Fit] >>");
            }
        }
        bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
        return std::pair{pdfFromObjects(bodies), kPages};
    };
    // The table holds the builders and not their results, so that only one of these large files is
    // in memory at a time.
    const std::vector<std::pair<const char*, std::function<std::pair<std::string, int>()>>> cases = {
        {"pages", manyPages}, {"names", manyNames}, {"annotations", manyAnnotations}};
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const auto [bytes, pages] = make();
        writeFile(dir.file("many.pdf"), bytes);
        writeFile(dir.file("one.pdf"), onePagePdf({.content = pageContent("P")}));
        MergeRun run = runMerge({dir.file("one.pdf"), dir.file("many.pdf")}, dir.file("out.pdf"));
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        // one.pdf adds a single page, so the totals are 100001, 2 and 1001.
        EXPECT_EQ(run.outcome.value.pageCount, 1 + pages);
    }
}

TEST(MergeRobustness, RealWorldFiles) {
    const std::filesystem::path corpus = FOLIMO_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "no corpus of real-world files";
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        // The comparison is case-sensitive, so a file ending in ".PDF" is passed over.
        if (entry.path().extension() == ".pdf") {
            files.push_back(entry.path().string());
        }
    }
    // A directory iterator gives no particular order; sorting makes runs comparable and failures
    // easier to find again.
    std::sort(files.begin(), files.end());
    // A missing corpus skips the test, but a folder without a single PDF fails it, since the loop
    // would otherwise check nothing.
    ASSERT_FALSE(files.empty());
    TempDir dir;
    writeFile(dir.file("plain.pdf"), onePagePdf({.content = pageContent("P")}));
    const std::string plain20 = [] {
        std::string bytes = onePagePdf({.content = pageContent("P20")});
        // The header "%PDF-x.y" is eight bytes long and so is its replacement, so the offsets in
        // the cross-reference table remain right.
        bytes.replace(0, 8, "%PDF-2.0");
        return bytes;
    }();
    writeFile(dir.file("plain20.pdf"), plain20);
    int merged = 0;
    for (const auto& file : files) {
        // Each file as the first input and as a later one (after a base of its own version class).
        for (bool asFirst : {true, false}) {
            SCOPED_TRACE(file + (asFirst ? " first" : " later"));
            std::vector<std::string> inputs = {file, dir.file("plain.pdf")};
            if (!asFirst) {
                // The base is chosen by the path: "pdf20" anywhere in it, folder names included,
                // selects the PDF 2.0 base. New 2.0 samples need it in their path to be paired
                // that way.
                inputs = {
                    file.find("pdf20") != std::string::npos ? dir.file("plain20.pdf") : dir.file("plain.pdf"),
                    file};
            }
            MergeRun run = runMerge(inputs, dir.file("out.pdf"));
            EXPECT_EQ(run.printedOut + run.printedErr, "");
            if (run.outcome.ok()) {
                // Counts merges and not files, so a file can add up to two.
                ++merged;
                // Damaged stream data of an input is carried over as it is.
                EXPECT_TRUE(qpdfCheckPasses(dir.file("out.pdf")) || !qpdfCheckPasses(file));
            } else {
                expectCleanText(run.outcome.failure->text());
            }
        }
    }
    // There are two runs for each file, so this asks for more than half of them to succeed: with
    // 10 files, at least 11 of 20.
    EXPECT_GT(merged, static_cast<int>(files.size()));  // most of them merge
}

}  // namespace
}  // namespace folimo::test
