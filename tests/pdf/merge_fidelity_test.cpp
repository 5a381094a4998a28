// What later inputs bring survives the merge: links and bookmarks lead to the
// same pages, fields keep their fonts, hidden layers stay hidden, and tags do
// not claim the first input's structure.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "tests/pdf/link_walk.h"
#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {
namespace {

// Three pages whose links point forward and backward by explicit
// destination; a bookmark shares its action object with the first page's
// link; page 2 and 3 share one annotation.
std::string linkedDocument(const std::string& prefix) {
    // The position in this list is the object number, starting at 1: the catalog is 1, the pages
    // are 3 to 5, the shared action is 7 and the shared annotation is 13. Inserting an object
    // anywhere but at the end shifts every reference after it. The pages carry 1, 1 and 2
    // annotations, so a walk finds 4 links, and the outline adds 2 bookmarks.
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [8 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [13 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [9 0 R 13 0 R] >>",
        pageContent(prefix),
        "<< /S /GoTo /D [5 0 R /XYZ 0 150 0] >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A 7 0 R >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /FitH 100] >>",
        "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 2 >>",
        "<< /Title (forward) /Parent 10 0 R /Next 12 0 R /A 7 0 R >>",
        "<< /Title (second) /Parent 10 0 R /Prev 11 0 R /Dest [4 0 R /Fit] >>",
        "<< /Type /Annot /Subtype /Link /Rect [20 20 30 30] /Dest [4 0 R /Fit] >>",
    });
}

// Targets found in one document, with page links and outline entries kept apart so that a test can
// check each number on its own.
struct Links {
    Targets links;
    Targets bookmarks;
};

// Walks a single file by itself, before any merge. The tests use it to make sure the walker really
// sees the links of a fixture; otherwise a later "nothing lost" could simply mean that nothing was
// found.
Links linksOfInput(const std::string& path) {
    auto pdf = readBack(path);
    LinkWalker walker(*pdf);
    // The page range is half-open: 0 up to, but not including, the page count.
    return {walker.linkTargets(0, walker.pageCount()),
            walker.bookmarkTargets(pdf->getRoot().getKey("/Outlines"))};
}

// Lost links and bookmarks of every input, found by walking the inputs and
// the output side by side.
struct Lost {
    int links = 0;
    int bookmarks = 0;
    int total = 0;  // links and bookmarks that lead somewhere in the inputs
};

// Relies on two properties of the output: the pages of the inputs follow each other in input
// order, and the top level of the outline has one item per input, in the same order, with that
// input's own bookmarks below it. The inputs must therefore be passed here in the order they were
// merged in.
Lost lostAfterMerge(const std::vector<std::string>& inputs, const std::string& output) {
    auto merged = readBack(output);
    LinkWalker walker(*merged);
    std::vector<QPDFObjectHandle> inputBookmarks;
    // Collects only the top-level outline items by following /Next. The last item has no /Next, so
    // getKey gives a null object, which is not a dictionary and ends the loop.
    for (auto item = merged->getRoot().getKey("/Outlines").getKey("/First"); item.isDictionary();
         item = item.getKey("/Next")) {
        inputBookmarks.push_back(item);
    }
    Lost lost;
    // Index in the output of the current input's first page. For inputs of 3, 1 and 3 pages it
    // takes the values 0, 3 and 4.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        auto input = readBack(inputs[i]);
        LinkWalker inputWalker(*input);
        const std::size_t pages = inputWalker.pageCount();
        const Targets links = inputWalker.linkTargets(0, pages);
        const Targets bookmarks = inputWalker.bookmarkTargets(input->getRoot().getKey("/Outlines"));
        // Counts the entries that resolve to something in the input. This is the base against
        // which the losses are read: a total of 0 would make zero losses meaningless, so callers
        // check it too.
        for (const auto& set : {links, bookmarks}) {
            for (const auto& target : set) {
                lost.total += target ? 1 : 0;
            }
        }
        // The input's targets are numbered from its own first page and the output's from the start
        // of the merged file, so the offset goes along to make the two comparable. With offset 4,
        // page 2 of the input corresponds to page 6 of the output.
        lost.links += countLost(links, walker.linkTargets(offset, offset + pages), static_cast<int>(offset));
        // An input without a matching top-level item is compared with a null outline instead of
        // reading past the end of the vector.
        lost.bookmarks +=
            countLost(bookmarks,
                      walker.bookmarkTargets(i < inputBookmarks.size() ? inputBookmarks[i]
                                                                       : QPDFObjectHandle::newNull()),
                      static_cast<int>(offset));
        // Has to come after both comparisons, which still need the start of the current input.
        offset += pages;
    }
    return lost;
}

// Puts a plain page between two copies of the linked document, so the second copy starts at page
// index 4 and a wrong page shift cannot go unnoticed.
TEST(MergeFidelity, LinksAndBookmarksOfEveryInputKeepTheirTargets) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), linkedDocument("A"));
    writeFile(dir.file("b.pdf"), linkedDocument("B"));
    writeFile(dir.file("plain.pdf"), onePagePdf({.content = pageContent("P")}));
    const Links own = linksOfInput(dir.file("b.pdf"));
    // Page annotations 1 + 1 + 2 give 4. The shared annotation is counted once for each page that
    // lists it.
    ASSERT_EQ(own.links.size(), 4u);
    ASSERT_EQ(own.bookmarks.size(), 2u);

    const std::vector<std::string> inputs = {dir.file("a.pdf"), dir.file("plain.pdf"), dir.file("b.pdf")};
    MergeRun run = runMerge(inputs, dir.file("out.pdf"));
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    EXPECT_TRUE(qpdfCheckPasses(dir.file("out.pdf")));
    const Lost lost = lostAfterMerge(inputs, dir.file("out.pdf"));
    // Two linked inputs with 4 links and 2 bookmarks each make 12; the plain page adds none.
    EXPECT_EQ(lost.total, 12);
    EXPECT_EQ(lost.links, 0);
    EXPECT_EQ(lost.bookmarks, 0);

    // The shared action and the shared annotation stay shared.
    auto merged = readBack(dir.file("out.pdf"));
    auto pages = merged->getAllPages();
    ASSERT_EQ(pages.size(), 7u);
    // The last top-level item belongs to b.pdf, the last input, and its first child is the
    // bookmark "forward", which uses the same action object as the link on b.pdf's first page.
    auto forward = merged->getRoot().getKey("/Outlines").getKey("/Last").getKey("/First");
    // Compares object numbers, not contents, so two equal copies written as separate objects would
    // fail. Index 4 is b.pdf's first page, after 3 pages of a.pdf and 1 plain page.
    EXPECT_EQ(forward.getKey("/A").getObjGen(),
              pages[4].getKey("/Annots").getArrayItem(0).getKey("/A").getObjGen());
    // Indexes 5 and 6 are b.pdf's second and third page. The shared annotation is the only one on
    // the former and the second one on the latter.
    EXPECT_EQ(pages[5].getKey("/Annots").getArrayItem(0).getObjGen(),
              pages[6].getKey("/Annots").getArrayItem(1).getObjGen());
}

// /StructParents and /StructParent are keys into the parent tree of the document's structure. The
// output has one structure tree, so a number carried over from a later input would look up an
// entry that describes the first input's content.
TEST(MergeFidelity, LaterTaggedPagesDoNotPointIntoTheFirstStructure) {
    const std::string tagged =
        "/StructTreeRoot << /Type /StructTreeRoot /ParentTree << /Nums [0 []] >> >> /MarkInfo << /Marked "
        "true >>";
    // Goes into the first input only. Its numbers, 0 on the page and 1 on the annotation, must
    // come through unchanged, while the second input uses the same numbers and must lose them.
    const std::string annot =
        "/StructParents 0 /Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] "
        "/StructParent 1 /Dest [3 0 R /Fit] >>]";
    TempDir dir;
    writeFile(dir.file("a.pdf"),
              onePagePdf({.content = pageContent("A"), .catalogExtra = tagged, .pageExtra = annot}));
    // Annotations of their own, tagged and not: an untagged one is copied
    // as it is, a tagged one loses its number either way it is copied.
    writeFile(
        dir.file("b.pdf"),
        pdfFromObjects({
            "<< /Type /Catalog /Pages 2 0 R " + tagged + " >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /StructParents 0 "
            "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /StructParent 1 /Dest [3 0 R /Fit] >> "
            "5 0 R 6 0 R] >>",
            pageContent("B"),
            "<< /Type /Annot /Subtype /Link /Rect [0 0 2 2] /StructParent 2 /Dest [3 0 R /Fit] >>",
            "<< /Type /Annot /Subtype /Link /Rect [0 0 3 3] /Border [0 0 0] /Dest [3 0 R /Fit] >>",
        }));
    // The writer can copy objects in two ways, chosen by copyFromInputBytes. Both have to give the
    // same result, so every check runs once for each.
    for (bool fromBytes : {true, false}) {
        SCOPED_TRACE(fromBytes ? "copied from the bytes" : "through qpdf's objects");
        pdf::WriteRequest request;
        request.inputs = {dir.file("a.pdf"), dir.file("b.pdf")};
        request.copyFromInputBytes = fromBytes;
        // Mode "w+b" truncates, so the second round does not see what the first one wrote.
        request.out = std::fopen(dir.file("out.pdf").c_str(), "w+b");
        request.outDescription = dir.file("out.pdf");
        request.timeOfWriting = testTime();
        Outcome<pdf::MergeStats> outcome = pdf::writeMergedDocument(request);
        // The file has to be closed before readBack opens it by path, because buffered output may
        // not have reached the disk until then.
        std::fclose(request.out);
        ASSERT_TRUE(outcome.ok()) << outcome.failure->text();
        auto pdf = readBack(dir.file("out.pdf"));
        auto pages = pdf->getAllPages();
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_TRUE(pdf->getRoot().getKey("/StructTreeRoot").isDictionary());
        // The first input's numbers still match the structure tree that was kept, so they stay.
        EXPECT_EQ(pages[0].getKey("/StructParents").getIntValue(), 0);
        EXPECT_EQ(pages[0].getKey("/Annots").getArrayItem(0).getKey("/StructParent").getIntValue(), 1);
        EXPECT_FALSE(pages[1].hasKey("/StructParents"));
        QPDFObjectHandle annots = pages[1].getKey("/Annots");
        ASSERT_EQ(annots.getArrayNItems(), 3);
        // Covers an annotation written inside the page's array and two that are objects of their
        // own. Besides losing the number, each must still lead to its own page, now the second of
        // the output, and not to the first input's page.
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(annots.getArrayItem(i).hasKey("/StructParent")) << "annotation " << i;
            EXPECT_EQ(annots.getArrayItem(i).getKey("/Dest").getArrayItem(0).getObjGen(),
                      pages[1].getObjGen());
        }
        // The annotation that never had a number keeps its other entries too.
        EXPECT_EQ(annots.getArrayItem(2).getKey("/Border").getArrayNItems(), 3);
    }
}

// A form with one text field on its page; its /DR holds `fonts`.
std::string formDocument(const std::string& marker, const std::string& fieldName, const std::string& fonts,
                         const std::string& fieldDa, const std::string& fieldExtra = "") {
    // Objects 6, 7 and 8 are Helvetica, Courier and Times-Roman, and `fonts` refers to them by
    // these numbers: "/F1 8 0 R" makes /F1 mean Times-Roman. Object 5 is field and widget in one,
    // which is why both /Fields and /Annots list it.
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << " +
            fonts + " >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [5 0 R] >>",
        pageContent(marker),
        "<< /FT /Tx /T (" + fieldName + ") /Type /Annot /Subtype /Widget /Rect [0 0 50 20] /P 3 0 R /DA (" +
            fieldDa + ") " + fieldExtra + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
    });
}

TEST(MergeFidelity, LaterFieldsKeepTheirFonts) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), formDocument("A", "name", "/Helv 6 0 R /F1 7 0 R", "/F1 9 Tf 0 g"));
    // Its /F1 is another font than the first input's; /Cour is free in the output.
    writeFile(dir.file("b.pdf"), formDocument("B", "city", "/F1 8 0 R /Cour 7 0 R", "/F1 12 Tf 0 0 1 rg"));
    std::string withCourier = formDocument("C", "zip", "/Cour 7 0 R", "/Cour 10 Tf 0 g");
    writeFile(dir.file("c.pdf"), withCourier);
    MergeRun run = runMerge({dir.file("a.pdf"), dir.file("b.pdf"), dir.file("c.pdf")}, dir.file("out.pdf"));
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    auto pdf = readBack(dir.file("out.pdf"));
    QPDFObjectHandle fonts = pdf->getRoot().getKey("/AcroForm").getKey("/DR").getKey("/Font");
    // Resolves a field's /DA as the form's resources do: the text before the first space is the
    // font name, so "/F1 9 Tf 0 g" gives "/F1", whose font is then looked up in the merged /DR. It
    // expects the font name to come first in the string.
    auto baseFont = [&](const std::string& da) {
        const std::string name = da.substr(0, da.find(' '));
        return fonts.getKey(name).getKey("/BaseFont").getName();
    };
    auto pages = pdf->getAllPages();
    ASSERT_EQ(pages.size(), 3u);
    std::vector<std::string> seen;
    for (auto& page : pages) {
        seen.push_back(baseFont(page.getKey("/Annots").getArrayItem(0).getKey("/DA").getStringValue()));
    }
    // The check is on the font reached, not on its name, so the merge is free to choose new names.
    // If b.pdf's /F1 were left as it is, it would reach the first input's Courier instead of
    // Times-Roman.
    EXPECT_EQ(seen, (std::vector<std::string>{"/Courier", "/Times-Roman", "/Courier"}));
    EXPECT_EQ(fonts.getKey("/Helv").getKey("/BaseFont").getName(), "/Helvetica");
}

// A later field with its own /DR, as some writers give every field: readers
// look its /DA fonts up there first, so a renamed font must be found there.
TEST(MergeFidelity, LaterFieldsFindRenamedFontsInTheirOwnResources) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), formDocument("A", "name", "/F1 6 0 R", "/F1 9 Tf 0 g"));
    // Here /F1 is Courier, while in a.pdf it is Helvetica, so the name clashes and must change.
    writeFile(dir.file("b.pdf"), formDocument("B", "city", "/F1 7 0 R", "/F1 12 Tf 0 g",
                                              "/V (Courier text) /DR << /Font << /F1 7 0 R >> >>"));
    MergeRun run = runMerge({dir.file("a.pdf"), dir.file("b.pdf")}, dir.file("out.pdf"));
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    auto pdf = readBack(dir.file("out.pdf"));
    QPDFObjectHandle page = pdf->getAllPages().at(1);
    QPDFObjectHandle field = page.getKey("/Annots").getArrayItem(0);
    // Only the font name changes; size and colour stay. The new name must appear both here and in
    // the field's own /DR, or the lookup there would find nothing.
    EXPECT_EQ(field.getKey("/DA").getStringValue(), "/F1_2 12 Tf 0 g");
    EXPECT_EQ(field.getKey("/DR").getKey("/Font").getKey("/F1_2").getKey("/BaseFont").getName(), "/Courier");
}

// One page whose content is in a layer; `catalogLayers` is the catalog's /OCProperties.
std::string layeredDocument(const std::string& marker, const std::string& catalogLayers) {
    // Object 5 is the group meant to be hidden and object 6 the one meant to be shown; the
    // catalog's string refers to them by these numbers. The marker in the names tells the groups
    // of different inputs apart after the merge.
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /OCProperties " + catalogLayers + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /Properties << /L1 5 0 R /L2 6 0 R >> >> >>",
        pageContent(marker),
        "<< /Type /OCG /Name (hidden " + marker + ") >>",
        "<< /Type /OCG /Name (shown " + marker + ") >>",
    });
}

TEST(MergeFidelity, HiddenLayersOfLaterInputsStayHidden) {
    // Hides group 5 by naming it. Group 6 is on because groups are on unless the configuration
    // says otherwise.
    const std::string offByList = "<< /OCGs [5 0 R 6 0 R] /D << /Order [5 0 R 6 0 R] /OFF [5 0 R] >> >>";
    // Hides group 5 without naming it: everything starts off and only group 6 is turned on. A
    // merge that just joined the /OFF lists would miss this one and show the layer.
    const std::string offByBase = "<< /OCGs [5 0 R 6 0 R] /D << /BaseState /OFF /ON [6 0 R] >> >>";
    TempDir dir;
    writeFile(dir.file("plain.pdf"), onePagePdf({.content = pageContent("P")}));
    writeFile(dir.file("list.pdf"), layeredDocument("L", offByList));
    writeFile(dir.file("base.pdf"), layeredDocument("B", offByBase));
    struct Case {
        std::vector<std::string> inputs;
        std::size_t groups;
    };
    // In the first case the first input has no layers, so the output's /OCProperties comes from
    // later inputs alone; in the second it has some that must be combined with those of base.pdf.
    // Both have two layered inputs with 2 groups each, hence 4.
    for (const Case& c :
         {Case{{"plain.pdf", "list.pdf", "base.pdf"}, 4}, Case{{"list.pdf", "base.pdf"}, 4}}) {
        std::vector<std::string> inputs;
        for (const auto& name : c.inputs) {
            inputs.push_back(dir.file(name));
        }
        SCOPED_TRACE(c.inputs.front());
        MergeRun run = runMerge(inputs, dir.file("out.pdf"));
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        auto pdf = readBack(dir.file("out.pdf"));
        QPDFObjectHandle properties = pdf->getRoot().getKey("/OCProperties");
        ASSERT_TRUE(properties.isDictionary());
        std::set<std::string> off;
        for (auto& group : properties.getKey("/D").getKey("/OFF").aitems()) {
            off.insert(group.getKey("/Name").getStringValue());
        }
        std::set<std::string> all;
        for (auto& group : properties.getKey("/OCGs").aitems()) {
            all.insert(group.getKey("/Name").getStringValue());
        }
        EXPECT_EQ(all.size(), c.groups);
        // An exact match, so it also fails when a shown layer ends up switched off.
        EXPECT_EQ(off, (std::set<std::string>{"hidden L", "hidden B"}));
        // The groups the pages use are the registered ones.
        for (auto page : pdf->getAllPages()) {
            QPDFObjectHandle used = page.getKey("/Resources").getKey("/Properties");
            // A page without layers, such as the plain one, has no /Properties and is passed over.
            if (used.isDictionary()) {
                EXPECT_TRUE(all.count(used.getKey("/L1").getKey("/Name").getStringValue()));
            }
        }
    }
}

// Documents with many internal links, as later inputs: every link and
// bookmark of every input must lead to the same page and view afterwards.
TEST(MergeFidelity, RealDocumentsKeepEveryLinkAndBookmark) {
    TempDir dir;
    std::vector<std::string> documents;
    // The documents come from a corpus directory set at build time. Files that are not there are
    // left out, so the test works with what the machine has.
    const std::filesystem::path corpus = FOLIMO_CORPUS_DIR;
    for (const char* name : {"pdfjs/basicapi.pdf", "pdf20/LinkExample.pdf", "pdfjs/doc_actions.pdf"}) {
        if (std::filesystem::exists(corpus / name) && std::string(name).find("pdf20") == std::string::npos) {
            documents.push_back((corpus / name).string());
        }
    }
    // Manuals that Debian packages ship, when this machine has them.
    int n = 0;
    for (const char* manual : {"/usr/share/doc/valgrind/valgrind_manual.pdf.gz",
                               "/usr/share/doc/cmake-data/html/_static/cmake.pdf.gz"}) {
        if (std::filesystem::exists(manual)) {
            const std::string unpacked = dir.file("manual" + std::to_string(n++) + ".pdf");
            // The shell creates the target file even when gzip fails, so the exit status is
            // checked here and the size below.
            const bool ran =
                std::system(("gzip -dc '" + std::string(manual) + "' > '" + unpacked + "'").c_str()) == 0;
            std::error_code error;
            // With an error code, file_size reports failure by returning the largest possible
            // value instead of throwing. That value is above 0, so the error must be checked as
            // well, after the call that sets it.
            if (ran && std::filesystem::file_size(unpacked, error) > 0 && !error) {
                documents.push_back(unpacked);
            }
        }
    }
    if (documents.empty()) {
        GTEST_SKIP() << "no real-world documents";
    }
    writeFile(dir.file("plain.pdf"), onePagePdf({.content = pageContent("P")}));
    // Each document twice, after a plain first input, so that all of them are later inputs.
    std::vector<std::string> inputs = {dir.file("plain.pdf")};
    // With documents X and Y the inputs become plain, X, Y, X, Y. The second copy of X must lead
    // to its own pages, not to the equal ones of the first copy.
    for (int round = 0; round < 2; ++round) {
        inputs.insert(inputs.end(), documents.begin(), documents.end());
    }
    MergeRun run = runMerge(inputs, dir.file("out.pdf"));
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    const Lost lost = lostAfterMerge(inputs, dir.file("out.pdf"));
    RecordProperty("links_and_bookmarks", lost.total);
    // The number depends on which documents were found, so only zero is ruled out, which would
    // leave the two checks below with nothing to prove.
    EXPECT_GT(lost.total, 0);
    EXPECT_EQ(lost.links, 0) << "of " << lost.total << " links and bookmarks";
    EXPECT_EQ(lost.bookmarks, 0) << "of " << lost.total << " links and bookmarks";
}

}  // namespace
}  // namespace folimo::test
