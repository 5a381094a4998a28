// The merged document: pages, outline, names, form, information, identifier,
// sharing, file structure and encryption, read back with qpdf.

#include <gtest/gtest.h>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <filesystem>

#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {
namespace {

// Builds the big-endian UTF-16 form of an ASCII text, with the byte order mark in front: "a"
// becomes FE FF 00 61. It works for ASCII alone, since each char is widened with a zero high byte.
// The zero is appended as a char; added as a C string literal it would end at once and add
// nothing. The result is compared with getStringValue(), which returns raw bytes, so a test using
// it checks the encoding as well as the text.
std::string utf16(const std::string& ascii) {
    std::string text = "\xFE\xFF";
    for (char c : ascii) {
        text += '\0';
        text += c;
    }
    return text;
}

// Returns the digest as 16 raw bytes, not as hexadecimal text, because it is compared with the raw
// bytes of an /ID string. It goes through qpdf's own crypto provider, so the tests need no further
// library. Callers hex-encode both sides before comparing, which keeps a failure message readable.
std::string md5(const std::string& data) {
    auto crypto = QPDFCryptoProvider::getImpl();
    crypto->MD5_init();
    crypto->MD5_update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    crypto->MD5_finalize();
    unsigned char digest[16];
    crypto->MD5_digest(digest);
    return std::string(reinterpret_cast<const char*>(digest), 16);
}

// Collects one level of an outline by following /First and then the /Next links; deeper levels
// take another call with one of the returned items. A missing /First reads as null, which is not a
// dictionary, so an item without children gives an empty list. The limit of 100 ends the walk when
// a wrong merge makes the /Next chain circular, so the test fails on a size check instead of
// hanging.
std::vector<QPDFObjectHandle> outlineChildren(QPDFObjectHandle parent) {
    std::vector<QPDFObjectHandle> items;
    for (auto item = parent.getKey("/First"); item.isDictionary() && items.size() < 100;
         item = item.getKey("/Next")) {
        items.push_back(item);
    }
    return items;
}

// Searches the entries one after another and does not use the tree's /Limits, so it finds a name
// even where a reader's binary search would miss it. The order of the names therefore needs a
// check of its own. An absent name gives null, which callers can tell from a destination by
// isArray().
QPDFObjectHandle lookupDest(QPDF& pdf, const std::string& name) {
    for (auto& [key, value] : nameTreeEntries(pdf.getRoot().getKey("/Names").getKey("/Dests"))) {
        if (key == name) {
            return value;
        }
    }
    return QPDFObjectHandle::newNull();
}

// Finds a page by object and generation number, not by content, so two pages that look alike stay
// distinct. The index is zero-based. A result of -1 means that the object is no page of this
// document, for instance when a destination still refers to something outside the merged page
// tree.
int pageIndex(QPDF& pdf, QPDFObjectHandle page) {
    auto pages = pdf.getAllPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].getObjGen() == page.getObjGen()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Returns the full path, ready to be passed to a merge. The name matters to the tests: its last
// component is what they expect as the bookmark title and as the destination name. A name with a
// directory in it, such as "x/a.pdf", needs that directory created beforehand.
std::string writeFixture(const TempDir& dir, const std::string& name, const std::string& bytes) {
    writeFile(dir.file(name), bytes);
    return dir.file(name);
}

// first.pdf: two pages under an inner page-tree node that carries the
// attributes, a two-level outline, Info and ID, a catalog with /Version and
// /PieceInfo.
std::string firstInput() {
    // The position in this list is the object number, counted from 1: "10 0 R" is the tenth entry,
    // the outline. The "null" entry holds number 9, so removing or inserting an entry shifts every
    // reference after it. /Rotate sits on the root node and /MediaBox on the inner one, so a page
    // has to gather its attributes from two levels. The outline's /Count of 3 is A-one, A-two and
    // A-sub, as A-one is open.
    return pdfFromObjects(
        {
            "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Version /1.4 /PieceInfo << /X << >> >> "
            "/PageLabels << /Nums [0 << /S /r >>] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 2 /Rotate 90 >>",
            "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 400] "
            "/Resources << /ProcSet [/PDF] >> >>",
            "<< /Type /Page /Parent 3 0 R /Contents 6 0 R >>",
            "<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>",
            pageContent("A1"),
            pageContent("A2"),
            "<< /Title (Kept title) /Author (Someone) /CreationDate (D:19990101000000Z) >>",
            "null",
            "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 3 >>",
            "<< /Title (A-one) /Parent 10 0 R /Next 12 0 R /Dest [4 0 R /Fit] /First 13 0 R /Last 13 0 R "
            "/Count 1 >>",
            "<< /Title (A-two) /Parent 10 0 R /Prev 11 0 R /Dest [5 0 R /Fit] >>",
            "<< /Title (A-sub) /Parent 11 0 R /Dest [5 0 R /Fit] >>",
        },
        "1.4", "/Info 8 0 R /ID [<00112233445566778899aabbccddeeff> <ffeeddccbbaa99887766554433221100>]");
}

// second.pdf: one page whose media box is inherited, outline with an open
// item of two children and a closed item of one.
std::string secondInput() {
    // Numbering works as in firstInput(): 5 is the outline, 6 and 7 its items, 8 and 9 the
    // children of B-open, 10 the child of B-closed. A negative /Count marks an item as closed, so
    // B-z is not shown. B-open has no destination of its own and B-x has one, which covers items
    // with and without a target.
    return pdfFromObjects(
        {
            "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /PageLabels << /Nums [0 << /S /A >>] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 500 500] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
            pageContent("B1"),
            "<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count 5 >>",
            "<< /Title (B-open) /Parent 5 0 R /Next 7 0 R /First 8 0 R /Last 9 0 R /Count 2 >>",
            "<< /Title (B-closed) /Parent 5 0 R /Prev 6 0 R /First 10 0 R /Last 10 0 R /Count -1 >>",
            "<< /Title (B-x) /Parent 6 0 R /Next 9 0 R /Dest [3 0 R /Fit] >>",
            "<< /Title (B-y) /Parent 6 0 R /Prev 8 0 R >>",
            "<< /Title (B-z) /Parent 7 0 R >>",
        },
        "1.5");
}

// Checks one merge in two ways: first on the raw bytes of the output, for what a parser would
// hide, such as the header and the kind of cross-reference, then through qpdf for the structure.
// The inputs have 2, 1 and 1 pages, hence the page count of 4 and the page indexes used below. The
// third input has no outline, which covers a file bookmark with nothing under it.
TEST(MergedDocument, PagesOutlineAndFileStructure) {
    TempDir dir;
    auto first = writeFixture(dir, "first.pdf", firstInput());
    auto second = writeFixture(dir, "second.pdf", secondInput());
    auto third = writeFixture(dir, "third.pdf",
                              onePagePdf({.content = pageContent("C1"),
                                          .version = "1.3",
                                          .trailerExtra = "/Info << /Title (Dropped) >>"}));
    auto out = dir.file("out.pdf");
    MergeRun run = runMerge({first, second, third}, out);
    // The ASSERT ends the test here with the merge's own message, since the code below cuts
    // substrings out of the output and opens the file, neither of which makes sense after a failed
    // merge.
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    EXPECT_EQ(run.outcome.value.pageCount, 4);
    // A successful merge must print nothing. Joining both channels into one comparison shows
    // whatever text appeared, no matter where it went.
    EXPECT_EQ(run.printedOut + run.printedErr, "");

    // Header, line ends, end marker, one Flate cross-reference stream.
    EXPECT_EQ(run.output.substr(0, 15), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    EXPECT_EQ(run.output.substr(run.output.size() - 6), "%%EOF\n");
    // The last "startxref" is the one that counts, hence rfind. The keyword and its line end are
    // 10 characters, so the number starts at +10, and stoul stops at the line end after the
    // digits. The number is a byte offset into the output, used next to look at the object found
    // there.
    const auto startxref = run.output.rfind("startxref\n");
    const auto xrefAt = std::stoul(run.output.substr(startxref + 10));
    // Cuts from the object's first byte up to the word "stream", so only its dictionary is
    // searched below and the compressed data after it cannot match by chance.
    const std::string xrefObject = run.output.substr(xrefAt, run.output.find("stream", xrefAt) - xrefAt);
    EXPECT_NE(xrefObject.find("/Type/XRef"), std::string::npos) << xrefObject;
    EXPECT_NE(xrefObject.find("/Filter/FlateDecode"), std::string::npos);
    // The line end before "xref" is needed: "startxref" followed by a line end also contains
    // "xref", but with a "t" before it. So the pattern matches the keyword of a classic table and
    // not the end of the file. FirstInputEncryptionIsKept uses the same pattern to tell the two
    // forms apart.
    EXPECT_EQ(run.output.find("\nxref\n"), std::string::npos);
    EXPECT_TRUE(qpdfCheckPasses(out));
    // A second reader; poppler is not built for Windows.
#ifndef _WIN32
    ProcessResult info = runProcess(findProgram("pdfinfo"), {out});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Pages:           4\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("PDF version:     1.7\n"), std::string::npos);
#endif

    auto pdf = readBack(out);
    EXPECT_EQ(pageMarkers(*pdf), (std::vector<std::string>{"A1", "A2", "B1", "C1"}));
    auto pages = pdf->getAllPages();
    // The page helper also looks at parent nodes, so these checks pass whether the merge keeps the
    // inner node or writes the attributes onto the pages. What matters is the effective value: 90
    // from the root node, the box and the resources from the node below it.
    for (int i : {0, 1}) {  // inherited from the first input's inner node and root
        QPDFPageObjectHelper page(pages[i]);
        EXPECT_EQ(page.getMediaBox().unparseResolved(), "[ 0 0 300 400 ]");
        EXPECT_EQ(page.getAttribute("/Rotate", false).getIntValue(), 90);
        EXPECT_TRUE(page.getAttribute("/Resources", false).getKey("/ProcSet").isArray());
    }
    EXPECT_EQ(QPDFPageObjectHelper(pages[2]).getMediaBox().unparseResolved(), "[ 0 0 500 500 ]");
    // The 90 degrees belonged to the first input's root node. If that node became the parent of
    // the other inputs' pages with its /Rotate still on it, they would inherit the rotation, and
    // this check would fail.
    EXPECT_FALSE(QPDFPageObjectHelper(pages[2]).getAttribute("/Rotate", false).isInteger());

    QPDFObjectHandle catalog = pdf->getRoot();
    // The first input's catalog says 1.4 while the output's header says 1.7. With the key gone,
    // the header alone states the version.
    EXPECT_FALSE(catalog.hasKey("/Version"));
    EXPECT_FALSE(catalog.hasKey("/PieceInfo"));
    // The labels are the first input's, unchanged; the second input's /A style is not added. A
    // label range runs until the next one starts, so the small roman numerals go on over the later
    // pages.
    EXPECT_EQ(catalog.getKey("/PageLabels").unparseResolved(), "<< /Nums [ 0 << /S /r >> ] >>");

    // Outline: one item per input, the inputs' own items below them.
    QPDFObjectHandle outline = catalog.getKey("/Outlines");
    auto top = outlineChildren(outline);
    ASSERT_EQ(top.size(), 3u);
    const char* names[] = {"first.pdf", "second.pdf", "third.pdf"};
    const int firstPages[] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
        // The title and the destination name of a file bookmark are encoded differently: the title
        // is UTF-16 with a byte order mark, the name the plain bytes of the file name. Both
        // comparisons are on raw bytes, so swapping the encodings fails here.
        EXPECT_EQ(top[i].getKey("/Title").getStringValue(), utf16(names[i]));
        EXPECT_EQ(top[i].getKey("/Dest").getStringValue(), names[i]);
        // Follows the name through the tree as a reader would. A bookmark whose name is missing
        // from the tree yields null, and the ASSERT stops before null is indexed as an array.
        QPDFObjectHandle dest = lookupDest(*pdf, names[i]);
        ASSERT_TRUE(dest.isArray()) << names[i];
        EXPECT_EQ(pageIndex(*pdf, dest.getArrayItem(0)), firstPages[i]);
        EXPECT_EQ(dest.getArrayItem(1).getName(), "/Fit");
        EXPECT_EQ(top[i].getKey("/Parent").getObjGen(), outline.getObjGen());
    }
    EXPECT_EQ(top[0].getKey("/Count").getIntValue(), -3);  // closed: the first input's own count
    EXPECT_EQ(top[1].getKey("/Count").getIntValue(), 4);   // open: 2 children + 2 shown below B-open
    EXPECT_FALSE(top[2].hasKey("/Count"));
    EXPECT_FALSE(top[2].hasKey("/First"));
    // A closed item adds itself alone, so the first input counts 1 and its 3 hidden items are left
    // out. The second is open and adds 1 + 4, the third adds 1, which makes 7.
    EXPECT_EQ(outline.getKey("/Count").getIntValue(), 1 + (1 + 4) + 1);

    auto firstChildren = outlineChildren(top[0]);
    ASSERT_EQ(firstChildren.size(), 2u);
    EXPECT_EQ(firstChildren[0].getKey("/Title").getStringValue(), "A-one");
    // In the input this item's /Parent was the outline root. It now hangs below the file bookmark,
    // so the link upwards has to change along with the links down to it. A walk over /First and
    // /Next alone would not notice a stale /Parent.
    EXPECT_EQ(firstChildren[0].getKey("/Parent").getObjGen(), top[0].getObjGen());
    EXPECT_EQ(outlineChildren(firstChildren[0]).at(0).getKey("/Title").getStringValue(), "A-sub");
    EXPECT_EQ(firstChildren[0].getKey("/Count").getIntValue(), 1);
    auto secondChildren = outlineChildren(top[1]);
    ASSERT_EQ(secondChildren.size(), 2u);
    EXPECT_EQ(secondChildren[1].getKey("/Title").getStringValue(), "B-closed");
    EXPECT_EQ(secondChildren[1].getKey("/Parent").getObjGen(), top[1].getObjGen());
    // The walk in outlineChildren() never reads /Last, so it is compared here on its own. It must
    // name the same object that the /Next chain ends with.
    EXPECT_EQ(top[1].getKey("/Last").getObjGen(), secondChildren[1].getObjGen());
    auto deeper = outlineChildren(secondChildren[0]);
    ASSERT_EQ(deeper.size(), 2u);
    // The destination in the input is an explicit array naming page object 3. After the merge it
    // must refer to the copied page, at index 2 behind the two pages of the first input, not to
    // whatever object has number 3 in the output.
    EXPECT_EQ(pageIndex(*pdf, deeper[0].getKey("/Dest").getArrayItem(0)), 2);

    // Destination names are written as hexadecimal strings, in the tree and in the bookmarks.
    std::string packed;
    // Dictionaries outside streams are packed into compressed object streams here, so a search in
    // the raw output would not find them. The loop joins the decoded contents of the object
    // streams, in which the written form of a string can still be seen. Reading the values through
    // qpdf would lose the difference between <...> and (...).
    for (auto& object : pdf->getAllObjects()) {
        if (object.isStream() && object.getDict().getKey("/Type").isNameAndEquals("/ObjStm")) {
            auto data = object.getStreamData();
            packed.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        }
    }
    EXPECT_NE(packed.find("/Dest<" + QUtil::hex_encode("second.pdf") + ">"), std::string::npos);
    EXPECT_NE(packed.find("<" + QUtil::hex_encode("third.pdf") + ">"), std::string::npos);
    EXPECT_EQ(packed.find("(second.pdf)"), std::string::npos);
}

// Both bookmarks keep the same visible title, but names in a destination tree must be unique, so
// the second one needs another name. If the two shared one entry, both bookmarks would lead to the
// same page; the last two checks show that they lead to pages 0 and 1.
TEST(MergedDocument, InputsWithTheSameFileNameGetTheirOwnDestinations) {
    TempDir dir;
    // The directories have to exist before the files are written. They are what lets two inputs
    // have the same file name.
    std::filesystem::create_directories(dir.file("x"));
    std::filesystem::create_directories(dir.file("y"));
    auto a = writeFixture(dir, "x/a.pdf", onePagePdf({.content = pageContent("X")}));
    auto b = writeFixture(dir, "y/a.pdf", onePagePdf({.content = pageContent("Y")}));
    MergeRun run = runMerge({a, b}, dir.file("out.pdf"));
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    auto pdf = readBack(dir.file("out.pdf"));
    auto top = outlineChildren(pdf->getRoot().getKey("/Outlines"));
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].getKey("/Title").getStringValue(), utf16("a.pdf"));
    EXPECT_EQ(top[1].getKey("/Title").getStringValue(), utf16("a.pdf"));
    EXPECT_EQ(top[0].getKey("/Dest").getStringValue(), "a.pdf");
    // A taken name gets the byte 1 appended. The result sorts directly after the name it came
    // from, ahead of any longer name that goes on with a printable character. The same rule shows
    // up below for "intro", "data.txt" and "/old".
    EXPECT_EQ(top[1].getKey("/Dest").getStringValue(), "a.pdf\x01");
    EXPECT_EQ(pageIndex(*pdf, lookupDest(*pdf, "a.pdf").getArrayItem(0)), 0);
    EXPECT_EQ(pageIndex(*pdf, lookupDest(*pdf, "a.pdf\x01").getArrayItem(0)), 1);
}

TEST(MergedDocument, NameTreesMergedWithRenamesAndRewrittenReferences) {
    TempDir dir;
    // Both inputs use this text, and object 7 is the attached file in each of them. The entries
    // thus look the same character by character while their data differ, "first" against "second".
    // Keep the file at number 7 in both inputs when objects are added.
    const std::string fileSpec = "<< /Type /Filespec /F (data.txt) /EF << /F 7 0 R >> >>";
    auto first =
        writeFixture(dir, "first.pdf",
                     pdfFromObjects({
                         "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 5 0 R /EmbeddedFiles 6 0 R >> "
                         "/Dests << /old [3 0 R /Fit] /keep [3 0 R /Fit] >> >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                         pageContent("A1"),
                         "<< /Names [(intro) [3 0 R /Fit]] >>",
                         "<< /Names [(data.txt) " + fileSpec + "] >>",
                         "<< /Type /EmbeddedFile /Length 5 >>\nstream\nfirst\nendstream",
                     }));
    // The second input clashes with the first on (intro), (data.txt) and /old, while (other) and
    // the script are its own. Its destination tree has a /Kids level, so reading the root node
    // alone would find no names. The four links cover a string in /Dest, a string in a GoTo
    // action, a name that needs no renaming and an old-style name; the bookmark covers a reference
    // from the outline.
    auto second = writeFixture(
        dir, "second.pdf",
        pdfFromObjects({
            "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests 5 0 R /EmbeddedFiles 6 0 R "
            "/JavaScript 8 0 R >> /Dests << /old [3 0 R /FitH 5] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots ["
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest (intro) >> "
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D (intro) >> >> "
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest (other) >> "
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest /old >>] >>",
            pageContent("B1"),
            "<< /Kids [9 0 R] >>",
            "<< /Names [(data.txt) " + fileSpec + "] >>",
            "<< /Type /EmbeddedFile /Length 6 >>\nstream\nsecond\nendstream",
            "<< /Names [(init) << /S /JavaScript /JS (1) >>] >>",
            "<< /Limits [(intro) (other)] /Names [(intro) [3 0 R /XYZ 0 0 0] (other) [3 0 R /Fit]] >>",
            "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
            "<< /Title (to intro) /Parent 10 0 R /Dest (intro) >>",
        }));
    auto out = dir.file("out.pdf");
    MergeRun run = runMerge({first, second}, out);
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    EXPECT_TRUE(qpdfCheckPasses(out));
    auto pdf = readBack(out);

    std::vector<std::string> destNames;
    for (auto& [name, value] : nameTreeEntries(pdf->getRoot().getKey("/Names").getKey("/Dests"))) {
        destNames.push_back(name);
    }
    // The comparison depends on order: the file names and the inputs' own names must come mixed in
    // byte order, because readers search a name tree by comparing names. "intro" comes before its
    // longer form with the byte 1, and both come before "other".
    EXPECT_EQ(destNames,
              (std::vector<std::string>{"first.pdf", "intro", "intro\x01", "other", "second.pdf"}));
    EXPECT_EQ(pageIndex(*pdf, lookupDest(*pdf, "intro").getArrayItem(0)), 0);
    EXPECT_EQ(pageIndex(*pdf, lookupDest(*pdf, "intro\x01").getArrayItem(0)), 1);

    auto secondPage = pdf->getAllPages()[1];
    auto annots = secondPage.getKey("/Annots").getArrayAsVector();
    ASSERT_EQ(annots.size(), 4u);
    EXPECT_EQ(annots[0].getKey("/Dest").getStringValue(), "intro\x01");
    EXPECT_EQ(annots[1].getKey("/A").getKey("/D").getStringValue(), "intro\x01");
    // The first input has no "other", so this link must stay as it was. It guards against renaming
    // every name of a later input.
    EXPECT_EQ(annots[2].getKey("/Dest").getStringValue(), "other");
    auto secondTop = outlineChildren(pdf->getRoot().getKey("/Outlines"))[1];
    EXPECT_EQ(outlineChildren(secondTop).at(0).getKey("/Dest").getStringValue(), "intro\x01");

    // A renamed attachment is kept, with its own data.
    auto files = nameTreeEntries(pdf->getRoot().getKey("/Names").getKey("/EmbeddedFiles"));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].first, "data.txt\x01");
    auto data = files[1].second.getKey("/EF").getKey("/F").getStreamData();
    // The name alone would not show that the right file is behind it. The data prove that the
    // renamed entry still leads to the second input's stream and was not joined with the first
    // one's.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()), "second");
    // The first input has no script tree, so this one entry shows that a kind of tree found only
    // in a later input is still carried over.
    EXPECT_EQ(nameTreeEntries(pdf->getRoot().getKey("/Names").getKey("/JavaScript")).size(), 1u);

    // Old-style destinations are renamed like name-tree entries, and the
    // later input's name-typed links follow, so each input's links keep their pages.
    QPDFObjectHandle dests = pdf->getRoot().getKey("/Dests");
    // The two /old destinations differ in their view, /Fit in the first input and /FitH in the
    // second, so the view tells which input an entry came from, independently of its page. The
    // unsuffixed key stays with the first input.
    EXPECT_EQ(dests.getKey("/old").getArrayItem(1).getName(), "/Fit");
    EXPECT_EQ(pageIndex(*pdf, dests.getKey("/old").getArrayItem(0)), 0);
    EXPECT_EQ(dests.getKey("/old\x01").getArrayItem(1).getName(), "/FitH");
    EXPECT_EQ(pageIndex(*pdf, dests.getKey("/old\x01").getArrayItem(0)), 1);
    EXPECT_EQ(annots[3].getKey("/Dest").getName(), "/old\x01");
    EXPECT_TRUE(dests.hasKey("/keep"));
}

// Links of a later input follow its renamed destinations the same way
// whether its references are found where it is read (the whole input) or
// once its pages are picked (a range of all of them): an annotation array
// shared by two pages, actions shared by links, /Next chains of both kinds,
// old-style names, and a renamed name that is the new name of another.
TEST(MergedDocument, RenamedDestinationsFollowedAlikeWhereverTheyAreFound) {
    TempDir dir;
    auto first = writeFixture(dir, "first.pdf",
                              pdfFromObjects({
                                  "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 5 0 R >> "
                                  "/Dests << /old [3 0 R /Fit] >> >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                  pageContent("A1"),
                                  "<< /Names [(a) [3 0 R /Fit]] >>",
                              }));
    // "a" becomes "a\1", which is what this input calls its own "a\1", now "a\1\1".
    auto second = writeFixture(
        dir, "second.pdf",
        pdfFromObjects({
            "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests 6 0 R >> "
            "/Dests << /old [5 0 R /Fit] >> >>",
            "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots 7 0 R >>",
            pageContent("B1"),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots 7 0 R >>",
            "<< /Names [(a) [3 0 R /Fit] (a\001) [5 0 R /Fit]] >>",
            "[<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest (a) >> "
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A 8 0 R >> "
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A 8 0 R /Dest /old >>]",
            "<< /S /GoTo /D (a\001) /Next [9 0 R << /S /GoTo /D /old >>] >>",
            "<< /S /GoTo /D (a) /Next << /S /GoTo /D (a\001) >> >>",
            "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
            "<< /Title (to a) /Parent 10 0 R /A 9 0 R >>",
        }));
    // The order has one entry per input. The first is left as created; the second asks for pages 1
    // to z, where the pair {1, true} stands for the first page counted from the end, that is the
    // last. All pages of the second input are thus picked, so the results must be equal in both
    // rounds, and one set of expectations serves for both.
    pdf::PageOrder allPages;
    allPages.ranges.resize(2);
    allPages.ranges[1] = pdf::PageRanges{{{{1, false}, {1, true}, "1-z"}}, "1-z"};
    for (const bool picked : {false, true}) {
        SCOPED_TRACE(picked ? "pages picked" : "every page");
        auto out = dir.file(picked ? "picked.pdf" : "out.pdf");
        MergeRun run = runMerge({first, second}, out, testTime(), picked ? allPages : pdf::PageOrder{});
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        auto pdf = readBack(out);
        auto pages = pdf->getAllPages();
        ASSERT_EQ(pages.size(), 3u);
        // Traces the chain of renames. The input's "a" led to its first page, output index 1, and
        // is now "a\1". Its own "a\1" led to its second page, output index 2, and is now "a\1\1".
        // If a new name were not checked against the input's own names, both would end up on one
        // entry.
        EXPECT_EQ(pageIndex(*pdf, lookupDest(*pdf, "a\001").getArrayItem(0)), 1);
        EXPECT_EQ(pageIndex(*pdf, lookupDest(*pdf, "a\001\001").getArrayItem(0)), 2);
        EXPECT_EQ(pageIndex(*pdf, pdf->getRoot().getKey("/Dests").getKey("/old\001").getArrayItem(0)), 2);
        // Both pages use the same annotation array, so the array is reached twice. Each name may
        // be rewritten once only: a second pass would turn "a" by way of "a\1" into "a\1\1", which
        // is a valid name but leads to the other page. The checks are therefore on exact names, as
        // no link would look broken.
        for (std::size_t page : {1u, 2u}) {
            auto annots = pages[page].getKey("/Annots").getArrayAsVector();
            ASSERT_EQ(annots.size(), 3u);
            EXPECT_EQ(annots[0].getKey("/Dest").getStringValue(), "a\001");
            EXPECT_EQ(annots[2].getKey("/Dest").getName(), "/old\001");
            QPDFObjectHandle action = annots[1].getKey("/A");
            // The two links shared one action object in the input and must still share it. Copying
            // the action for each link would give the right names as well, so the text checks
            // alone would not show the loss.
            EXPECT_EQ(action.getObjGen(), annots[2].getKey("/A").getObjGen());
            EXPECT_EQ(action.getKey("/D").getStringValue(), "a\001\001");
            // The /Next here is an array: its first entry is the indirect action with "a", which
            // has a single dictionary as its own /Next, and its second is a direct action with an
            // old-style name. Following just one of the two forms of /Next leaves stale names
            // further down the chain.
            QPDFObjectHandle chain = action.getKey("/Next");
            EXPECT_EQ(chain.getArrayItem(0).getKey("/D").getStringValue(), "a\001");
            EXPECT_EQ(chain.getArrayItem(0).getKey("/Next").getKey("/D").getStringValue(), "a\001\001");
            EXPECT_EQ(chain.getArrayItem(1).getKey("/D").getName(), "/old\001");
        }
        auto secondTop = outlineChildren(pdf->getRoot().getKey("/Outlines"))[1];
        // This bookmark uses the same action object as the first entry of the chain above. It is
        // thus reached from the outline and from the annotations, and must still be renamed just
        // once.
        EXPECT_EQ(outlineChildren(secondTop).at(0).getKey("/A").getKey("/D").getStringValue(), "a\001");
    }
}

// Makes a one-page document with one text field per name. The fields are numbered from 6, and the
// same references go into the page's /Annots and the form's /Fields, as every field is its own
// widget. `formExtra` is put into the form dictionary as it is, so it may refer to the fields by
// number: "6 0 R" is the first name, "7 0 R" the second.
std::string formInput(const std::string& marker, const std::vector<std::string>& fieldNames,
                      const std::string& formExtra) {
    // Object 1 catalog, 2 pages, 3 page, 4 contents, 5 form, 6.. fields (each its own widget).
    std::vector<std::string> objects = {"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "",
                                        pageContent(marker), ""};
    std::string refs;
    // The list already has five entries, so the first field pushed here becomes object 6, matching
    // the 6 + i. Entries 0, 2 and 4, which are objects 1, 3 and 5, are filled in after the loop
    // because two of them need the finished list of references.
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
        const std::string ref = std::to_string(6 + i) + " 0 R";
        refs += ref + " ";
        objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + fieldNames[i] +
                          ") /Rect [0 0 10 10] /P 3 0 R >>");
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>";
    objects[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [" + refs + "] >>";
    objects[4] = "<< /Fields [" + refs + "] " + formExtra + " >>";
    return pdfFromObjects(objects);
}

// Each form brings settings the other lacks or contradicts, so the checks show for each key whose
// value wins. The second half merges the same form into an output without fields, where nothing
// has to be numbered or moved.
TEST(MergedDocument, LaterFormFieldsGoUnderOneNumberedField) {
    TempDir dir;
    auto first = writeFixture(dir, "first.pdf",
                              formInput("A1", {"One", "Two", "Three"},
                                        "/DA (/Helv 0 Tf 0 g) /SigFlags 3 /CO [6 0 R] /XFA [(x) 1 0 R]"));
    auto second =
        writeFixture(dir, "second.pdf",
                     formInput("B1", {"Name", "Date"},
                               "/NeedAppearances true /DA (/Cour 10 Tf 0 g) /CO [7 0 R] /DR << /X 1 >>"));
    auto out = dir.file("out.pdf");
    MergeRun run = runMerge({first, second}, out);
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    EXPECT_TRUE(qpdfCheckPasses(out));
    auto pdf = readBack(out);
    QPDFObjectHandle form = pdf->getRoot().getKey("/AcroForm");
    auto fields = form.getKey("/Fields").getArrayAsVector();
    ASSERT_EQ(fields.size(), 4u);
    // The new field's name is the number of fields the form had before: three here, hence "3".
    // LaterFieldHierarchyIsKeptWhenKidsAreListed starts with one field and expects "1" in the same
    // place.
    EXPECT_EQ(fields[3].getKey("/T").getStringValue(), "3");
    auto kids = fields[3].getKey("/Kids").getArrayAsVector();
    ASSERT_EQ(kids.size(), 2u);
    // The helper builds this name by climbing /Parent and joining the partial names with periods.
    // It therefore checks the link upwards, while the /Kids array read above checks the link
    // downwards.
    EXPECT_EQ(QPDFFormFieldObjectHelper(kids[0]).getFullyQualifiedName(), "3.Name");
    EXPECT_EQ(QPDFFormFieldObjectHelper(kids[1]).getFullyQualifiedName(), "3.Date");
    EXPECT_EQ(kids[0].getKey("/Parent").getObjGen(), fields[3].getObjGen());
    // The widgets stay on their page.
    auto secondPage = pdf->getAllPages()[1];
    auto annots = secondPage.getKey("/Annots").getArrayAsVector();
    ASSERT_EQ(annots.size(), 2u);
    // Field and widget are one object in this input. The page's annotation and the entry in /Kids
    // must still be the same object, or filling in the field would not change what the page shows.
    EXPECT_EQ(annots[0].getObjGen(), kids[0].getObjGen());

    // Only the second input sets this flag, so it has to be carried over into the existing form;
    // taking the first form's keys alone would lose it.
    EXPECT_TRUE(form.getKey("/NeedAppearances").getBoolValue());
    // The first input set both /SigFlags and /XFA, so their absence shows that they were removed
    // and not merely never added.
    EXPECT_FALSE(form.hasKey("/SigFlags"));
    EXPECT_FALSE(form.hasKey("/XFA"));
    auto co = form.getKey("/CO").getArrayAsVector();
    // The calculation order lists fields by reference. The first input's entry is its field One;
    // the second input's "7 0 R" was its second field, Date, so after the merge it must name
    // kids[1] and come after the first input's entry.
    ASSERT_EQ(co.size(), 2u);
    EXPECT_EQ(co[0].getObjGen(), fields[0].getObjGen());
    EXPECT_EQ(co[1].getObjGen(), kids[1].getObjGen());
    EXPECT_EQ(form.getKey("/DR").unparse(), "<< /X 1 >>");  // the output had none
    EXPECT_EQ(form.getKey("/DA").getStringValue(), "/Helv 0 Tf 0 g");
    // The form can have one default appearance, and it stays the first input's. The fields of the
    // second input had none of their own and relied on their form's, so the value is written onto
    // them. Without that they would inherit the Helvetica setting.
    EXPECT_EQ(kids[0].getKey("/DA").getStringValue(), "/Cour 10 Tf 0 g");

    // An output without fields takes the later form whole.
    auto plain = writeFixture(dir, "plain.pdf", onePagePdf({.content = pageContent("P")}));
    // Without earlier fields there is nothing to keep apart: the name is plain "Name" with no
    // number in front, the default appearance stays on the form, and the calculation order has its
    // single entry.
    MergeRun whole = runMerge({plain, second}, dir.file("whole.pdf"));
    ASSERT_TRUE(whole.outcome.ok());
    auto wholePdf = readBack(dir.file("whole.pdf"));
    QPDFObjectHandle taken = wholePdf->getRoot().getKey("/AcroForm");
    EXPECT_EQ(taken.getKey("/Fields").getArrayNItems(), 2);
    EXPECT_EQ(QPDFFormFieldObjectHelper(taken.getKey("/Fields").getArrayItem(0)).getFullyQualifiedName(),
              "Name");
    EXPECT_EQ(taken.getKey("/DA").getStringValue(), "/Cour 10 Tf 0 g");
    EXPECT_EQ(taken.getKey("/CO").getArrayNItems(), 1);
}

// Some writers list a field's kids in /Fields: a radio group's buttons here,
// alone or beside the group, and the group may lack its own /Kids. The group
// stays their parent and is the one field that goes under the numbered field.
TEST(MergedDocument, LaterFieldHierarchyIsKeptWhenKidsAreListed) {
    TempDir dir;
    auto first = writeFixture(dir, "first.pdf", formInput("A1", {"One"}, ""));
    struct Case {
        std::string listed;
        std::string groupKids;
    };
    // The cases list the two buttons alone, then the group between repeated entries with button 6
    // listed twice, then the buttons with a group that has no /Kids. The buttons' /Parent is there
    // in all three and is the one link they have in common, so the group must be found by going up
    // from the buttons, and duplicates must not add a second entry.
    for (const Case& c : {Case{"6 0 R 7 0 R", "/Kids [6 0 R 7 0 R]"},
                          Case{"8 0 R 6 0 R 7 0 R 6 0 R", "/Kids [6 0 R 7 0 R]"}, Case{"6 0 R 7 0 R", ""}}) {
        const std::string& listed = c.listed;
        SCOPED_TRACE(listed + " " + c.groupKids);
        // This is the common start of both buttons, left without its closing ">>". Each use adds
        // its own state and appearance and then closes the dictionary.
        const std::string button =
            "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [0 0 10 10] /P 3 0 R ";
        auto second = writeFixture(
            dir, "second.pdf",
            pdfFromObjects({
                "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [6 0 R 7 0 R] "
                ">>",
                pageContent("B1"),
                "<< /Fields [" + listed + "] >>",
                button + "/AS /1 /AP << /N << /1 9 0 R /Off 9 0 R >> >> >>",
                button + "/AS /Off /AP << /N << /2 9 0 R /Off 9 0 R >> >> >>",
                "<< /FT /Btn /Ff 49152 /T (choice) /V /1 " + c.groupKids + " >>",
                "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream",
            }));
        MergeRun run = runMerge({first, second}, dir.file("out.pdf"));
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        auto pdf = readBack(dir.file("out.pdf"));
        auto fields = pdf->getRoot().getKey("/AcroForm").getKey("/Fields").getArrayAsVector();
        ASSERT_EQ(fields.size(), 2u);
        auto kids = fields[1].getKey("/Kids").getArrayAsVector();
        // The numbered field has one child, the group. Two children would mean that the buttons
        // were moved directly under the number, and more that a repeated entry was taken again.
        ASSERT_EQ(kids.size(), 1u);
        EXPECT_EQ(kids[0].getKey("/FT").getName(), "/Btn");
        QPDFObjectHandle page = pdf->getAllPages()[1];
        for (auto widget : page.getKey("/Annots").getArrayAsVector()) {
            // The widgets hold none of /T, /FT, /Ff and /V. The name, the field type and the
            // selected value below can thus be read only through /Parent, so each of these checks
            // also proves that the group is still above the button.
            EXPECT_EQ(widget.getKey("/Parent").getObjGen(), kids[0].getObjGen());
            QPDFFormFieldObjectHelper radio(widget);
            EXPECT_EQ(radio.getFullyQualifiedName(), "1.choice");
            EXPECT_TRUE(radio.isRadioButton());
            EXPECT_EQ(radio.getValue().getName(), "/1");
        }
    }
}

TEST(MergedDocument, InformationAndIdentifier) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string input;
        platform::LocalTime time;
        std::string date;
        bool keepsInfo;  // PDF 2.0: the dictionary stays as it was
    };
    const std::string withInfo = firstInput();
    const std::string bare = onePagePdf({.content = pageContent("N")});
    const std::string pdf20 = onePagePdf({.content = pageContent("T"),
                                          .version = "2.0",
                                          .trailerExtra = "/Info << /Title (T) /CreationDate (D:2001) >>"});
    // The last member of the time is the offset from UTC in seconds. The second case has -(5 *
    // 3600 + 30 * 60) = -19800, which must be written as -05'30': the sign stands once in front,
    // and hours and minutes are both positive. The third case covers an offset of zero, written
    // with a plus sign.
    std::vector<Case> cases = {
        {"with info and id", withInfo, testTime(), "D:20240506070809+08'00'", false},
        {"bare, west of UTC",
         bare,
         {2023, 12, 31, 23, 59, 58, -(5 * 3600 + 30 * 60)},
         "D:20231231235958-05'30'",
         false},
        {"pdf 2.0", pdf20, {2024, 1, 2, 3, 4, 5, 0}, "D:20240102030405+00'00'", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = writeFixture(dir, "in.pdf", c.input);
        MergeRun run = runMerge({input}, dir.file("out.pdf"), c.time);
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        auto pdf = readBack(dir.file("out.pdf"));
        QPDFObjectHandle info = pdf->getTrailer().getKey("/Info");
        // Rebuilds the text whose MD5 must be the second identifier: the date of writing, the
        // input's size in decimal digits, then the values of the information dictionary. In the
        // PDF 2.0 case the date is still the time of the merge, not the 2001 kept in the
        // dictionary, and no values are added.
        std::string seed = c.date + std::to_string(c.input.size());
        if (c.keepsInfo) {
            EXPECT_EQ(info.getKey("/CreationDate").getStringValue(), "D:2001");
            EXPECT_FALSE(info.hasKey("/Producer"));
            EXPECT_EQ(run.output.substr(0, 9), "%PDF-2.0\n");
        } else {
            // The first case's input has a creation date of 1999, so this also shows that an
            // existing date is replaced by the time of the merge, while the title and the author
            // are kept.
            EXPECT_EQ(info.getKey("/CreationDate").getStringValue(), c.date);
            EXPECT_EQ(info.getKey("/ModDate").getStringValue(), c.date);
            // A match at position 0 means "starts with". The rest of the producer text is left
            // open, so the test need not change with it.
            EXPECT_EQ(info.getKey("/Producer").getStringValue().rfind("Folimo ", 0), 0u);
            // The map is sorted by key, so the values are added in the order of the keys: /Author,
            // /CreationDate, /ModDate, /Producer, /Title where all are present. A writer that
            // hashes them in another order gets another identifier, even with an equal dictionary.
            for (auto& [key, value] : info.getDictAsMap()) {
                seed += value.getStringValue();
            }
        }
        QPDFObjectHandle id = pdf->getTrailer().getKey("/ID");
        ASSERT_EQ(id.getArrayNItems(), 2);
        EXPECT_EQ(QUtil::hex_encode(id.getArrayItem(1).getStringValue()), QUtil::hex_encode(md5(seed)));
        if (c.input == withInfo) {
            EXPECT_EQ(info.getKey("/Title").getStringValue(), "Kept title");
            EXPECT_EQ(info.getKey("/Author").getStringValue(), "Someone");
            // The first half of /ID stays what the input had, while the second half is new with
            // every merge. An input without /ID has nothing to keep, so both halves are the new
            // digest.
            EXPECT_EQ(QUtil::hex_encode(id.getArrayItem(0).getStringValue()),
                      "00112233445566778899aabbccddeeff");
        } else {
            EXPECT_EQ(id.getArrayItem(0).getStringValue(), id.getArrayItem(1).getStringValue());
        }
        if (c.input == bare) {
            // The input had no information at all, so the dictionary must hold the two dates and
            // the producer, with no empty title or author added.
            EXPECT_EQ(info.getKeys().size(), 3u);
        }
    }
}

// A page using a font with an embedded font file and an image.
std::string resourceInput(const std::string& marker, const std::string& imageData) {
    // Two calls differ in nothing but the page marker and the image data. With image data of equal
    // length the image dictionaries are equal too, so the data alone can tell two images apart.
    // The font is the same each time: dictionary, descriptor and file. The font file stream has no
    // /Type and no /Subtype, which the count of font files relies on.
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 8 0 R >> >> >>",
        pageContent(marker),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Demo /FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /Demo /Flags 32 /FontFile 7 0 R >>",
        "<< /Length 10 >>\nstream\nfontbytes!\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Length " +
            std::to_string(imageData.size()) + " >>\nstream\n" + imageData + "\nendstream",
    });
}

// Merges into a file opened for writing only, so that nothing written can be read back.
Outcome<pdf::MergeStats> mergeWriteOnly(const std::vector<std::string>& inputs, const std::string& output) {
    // Calls the writer directly instead of through runMerge(), because the mode the file is opened
    // in is the point here. The file is opened and closed by this function, not by the writer.
    // Closing it before returning also flushes it, so the caller can open the result straight
    // away.
    pdf::WriteRequest request;
    request.inputs = inputs;
    request.out = std::fopen(output.c_str(), "wb");
    request.outDescription = output;
    request.timeOfWriting = testTime();
    Outcome<pdf::MergeStats> outcome = pdf::writeMergedDocument(request);
    std::fclose(request.out);
    return outcome;
}

// Small images are held while written, large ones copied by range; equal
// ones are found whether the output can be read back or not.
TEST(MergedDocument, IdenticalFontsAndImagesAreStoredOnce) {
    // The data are 1.5 MiB in a fixed pattern. The first term alone repeats every 256 bytes;
    // adding i / 4099 shifts the values by one after each 4099 bytes, so distant blocks differ,
    // and a range copied from the wrong offset would show in the comparison.
    std::string large(1536 * 1024, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    }
    // Large data of the same size differing in the middle, at the start or at the end.
    std::vector<std::pair<std::string, std::string>> cases{{"xy", "zz"}};
    for (std::size_t at : {large.size() / 2, std::size_t{0}, large.size() - 1}) {
        cases.emplace_back(large, large);
        // Flipping one bit changes the byte whatever it was and leaves the size alone, so the two
        // dictionaries stay equal. The positions are 786432, 0 and 1572863. A comparison by size,
        // or by the first or last part of the data, would take two of these images for the same
        // one.
        cases.back().second[at] ^= 1;
    }
    for (const auto& [same, other] : cases) {
        // This is for the trace text only. mismatch() is given no end for the second range, so
        // `other` must be at least as long as `same`; all the cases use equal lengths.
        const auto differsAt = std::mismatch(same.begin(), same.end(), other.begin()).first - same.begin();
        for (bool readable : {true, false}) {
            SCOPED_TRACE(std::to_string(same.size()) + " bytes differing at " + std::to_string(differsAt) +
                         (readable ? " bytes, output read back" : " bytes, write-only"));
            TempDir dir;
            auto a = writeFixture(dir, "a.pdf", resourceInput("A", same));
            auto b = writeFixture(dir, "b.pdf", resourceInput("B", same));
            auto c = writeFixture(dir, "c.pdf",
                                  resourceInput("C", other));  // same dictionary and size, other data
            auto out = dir.file("out.pdf");
            Outcome<pdf::MergeStats> outcome =
                readable ? runMerge({a, b, c}, out).outcome : mergeWriteOnly({a, b, c}, out);
            ASSERT_TRUE(outcome.ok()) << outcome.failure->text();
            EXPECT_TRUE(qpdfCheckPasses(out));
            auto pdf = readBack(out);
            auto pages = pdf->getAllPages();
            auto font = [&](int i) { return pages[i].getKey("/Resources").getKey("/Font").getKey("/F1"); };
            auto image = [&](int i) {
                return pages[i].getKey("/Resources").getKey("/XObject").getKey("/Im1");
            };
            auto data = [](QPDFObjectHandle stream) {
                auto buffer = stream.getRawStreamData();
                return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
            };
            // The third input's font is shared as well, although its image is not: each object is
            // judged by itself, not each input as a whole.
            EXPECT_EQ(font(0).getObjGen(), font(1).getObjGen());
            EXPECT_EQ(font(0).getObjGen(), font(2).getObjGen());
            EXPECT_EQ(image(0).getObjGen(), image(1).getObjGen());
            EXPECT_NE(image(0).getObjGen(), image(2).getObjGen());
            // These use EXPECT_TRUE on a comparison because EXPECT_EQ would print both strings on
            // a failure, up to 1.5 MiB each. They also show that sharing kept the right bytes for
            // each page.
            EXPECT_TRUE(data(image(0)) == same);
            EXPECT_TRUE(data(image(2)) == other);
            // Equal references on the pages do not prove that the spare copies are gone from the
            // file. This loop goes through all objects, looks at streams without /Type and
            // /Subtype, and tells font files from page contents by their data. A copy that was
            // written but is no longer used would raise the count above 1.
            int fontFiles = 0;
            for (auto& object : pdf->getAllObjects()) {
                if (object.isStream() && object.getDict().hasKey("/Length") &&
                    !object.getDict().hasKey("/Type") && !object.getDict().hasKey("/Subtype")) {
                    fontFiles += data(object) == "fontbytes!";
                }
            }
            EXPECT_EQ(fontFiles, 1);
        }
    }
}

// A later input reaching the same font in every way a resource can: an
// indirect resource dictionary shared by two pages, a second equal font, a
// form's own resources, and an appearance stream outside the page resources.
std::string fontReachedManyWays() {
    // The fonts 7 and 14 are equal to the one of resourceInput() in content, but their descriptors
    // and font files have other object numbers here, so they can be matched only by following the
    // references. Object 16, the appearance stream, has no /Type or /Subtype; that it is a form
    // follows just from the /AP entry leading to it.
    const std::string form = "BT /F1 1 Tf ET";
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 6 0 R /Contents 9 0 R "
        "/Annots [12 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 6 0 R /Contents 10 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 11 0 R "
        "/Resources << /XObject << /Fm1 13 0 R >> >> >>",
        "<< /Font << /F1 7 0 R /F2 14 0 R >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Demo /FontDescriptor 8 0 R >>",
        "<< /Type /FontDescriptor /FontName /Demo /Flags 32 /FontFile 15 0 R >>",
        pageContent("B1"),
        pageContent("B2"),
        pageContent("B3"),
        "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 16 0 R >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 7 0 R >> >> /Length " +
            std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Demo /FontDescriptor 17 0 R >>",
        "<< /Length 10 >>\nstream\nfontbytes!\nendstream",
        "<< /BBox [0 0 10 10] /Resources << /Font << /F1 7 0 R >> >> /Length " + std::to_string(form.size()) +
            " >>\nstream\n" + form + "\nendstream",
        "<< /Type /FontDescriptor /FontName /Demo /Flags 32 /FontFile 18 0 R >>",
        "<< /Length 10 >>\nstream\nfontbytes!\nendstream",
    });
}

TEST(MergedDocument, FontsHeldAlreadyAreSharedWhereverPagesReachThem) {
    TempDir dir;
    auto a = writeFixture(dir, "a.pdf", resourceInput("A", "xy"));
    auto b = writeFixture(dir, "b.pdf", fontReachedManyWays());
    auto out = dir.file("out.pdf");
    // The second file is merged twice, so its pages come at indexes 1 to 3 and again at 4 to 6.
    // The second time, the fonts must be matched against an output that already holds them from
    // two inputs.
    MergeRun run = runMerge({a, b, b}, out);
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    EXPECT_TRUE(qpdfCheckPasses(out));
    auto pdf = readBack(out);
    EXPECT_EQ(pageMarkers(*pdf), (std::vector<std::string>{"A", "B1", "B2", "B3", "B1", "B2", "B3"}));
    auto pages = pdf->getAllPages();
    const QPDFObjGen shared = pages[0].getKey("/Resources").getKey("/Font").getKey("/F1").getObjGen();
    // These are the pages that use the common resource dictionary. /F1 and /F2 were two separate
    // fonts in the input, yet both must now be the font the first file brought. Pages 3 and 6
    // reach it through a form instead and are checked in the next loop.
    for (std::size_t i : {1u, 2u, 4u, 5u}) {
        QPDFObjectHandle fonts = pages[i].getKey("/Resources").getKey("/Font");
        EXPECT_EQ(fonts.getKey("/F1").getObjGen(), shared) << "page " << i;
        EXPECT_EQ(fonts.getKey("/F2").getObjGen(), shared) << "page " << i;
    }
    for (std::size_t i : {3u, 6u}) {
        QPDFObjectHandle form = pages[i].getKey("/Resources").getKey("/XObject").getKey("/Fm1");
        EXPECT_EQ(form.getDict().getKey("/Resources").getKey("/Font").getKey("/F1").getObjGen(), shared)
            << "page " << i;
    }
    // Outside the page resources a reference keeps a font of its own, whole.
    QPDFObjectHandle appearance = pages[1].getKey("/Annots").getArrayItem(0).getKey("/AP").getKey("/N");
    // Goes from the appearance stream down to the font file, so it fails when sharing the other
    // fonts removes a part this reference still needs. It does not check whether this font is a
    // separate object.
    QPDFObjectHandle own = appearance.getDict().getKey("/Resources").getKey("/Font").getKey("/F1");
    EXPECT_TRUE(own.getKey("/FontDescriptor").getKey("/FontFile").isStream());
}

TEST(MergedDocument, ObjectStreamsHoldAtMostOneHundredObjects) {
    TempDir dir;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "",
        pageContent("P"),
    };
    std::string refs;
    // Adds 250 tiny objects, numbered from 5, and puts a reference to each into the page so that
    // all of them are reachable. The page is object 3, left empty above and filled in once the
    // references are known.
    for (int i = 0; i < 250; ++i) {
        refs += std::to_string(5 + i) + " 0 R ";
        objects.push_back("<< /N " + std::to_string(i) + " >>");
    }
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R /Extra [" + refs + "] >>";
    auto input = writeFixture(dir, "many.pdf", pdfFromObjects(objects));
    MergeRun run = runMerge({input, input}, dir.file("out.pdf"));
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    auto pdf = readBack(dir.file("out.pdf"));
    int streams = 0;
    int notFull = 0;
    long long largest = 0;
    for (auto& object : pdf->getAllObjects()) {
        if (object.isStream() && object.getDict().getKey("/Type").isNameAndEquals("/ObjStm")) {
            ++streams;
            // /N is the number of objects a stream holds. A largest value of exactly 100 shows
            // both that the limit is kept and that it is reached. With at most one stream below
            // 100, no stream is closed early, for example when the next input begins. The 250
            // objects of one input alone need three streams.
            const long long held = object.getDict().getKey("/N").getIntValue();
            largest = std::max(largest, held);
            notFull += held < 100 ? 1 : 0;
        }
    }
    // Filled in order: every object stream but the last holds 100.
    EXPECT_GE(streams, 3);
    EXPECT_EQ(largest, 100);
    EXPECT_LE(notFull, 1);
}

// Revision 2 is RC4 with a 40-bit key, 3 RC4 with 128 bits, 4 AES-128, 6 AES-256.
std::string encrypted(const std::string& plain, const char* userPassword, int revision, bool objectStreams) {
    // The source bytes are not copied by qpdf, so `plain` must stay valid until the writer is
    // done; it does, as it belongs to the caller. The user password is up to the caller, while the
    // owner password is fixed. A revision that is not 6, 4 or 3 ends in the last branch and gives
    // revision 2, so do not ask for 5 here.
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("plain", plain.data(), plain.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    if (revision == 6) {
        writer.setR6EncryptionParameters(userPassword, "owner", true, true, true, true, true, true,
                                         qpdf_r3p_full, true);
    } else if (revision == 4) {
        // The last argument selects AES; with false the same revision would use RC4. The one
        // before it encrypts the metadata too.
        writer.setR4EncryptionParametersInsecure(userPassword, "owner", true, true, true, true, true, true,
                                                 qpdf_r3p_full, true, true);
    } else if (revision == 3) {
        writer.setR3EncryptionParametersInsecure(userPassword, "owner", true, true, true, true, true, true,
                                                 qpdf_r3p_full);
    } else {
        writer.setR2EncryptionParametersInsecure(userPassword, "owner", true, true, true, true);
    }
    // The mode is set in both cases because the default would follow the source document.
    // Generating object streams brings a cross-reference stream with it, disabling them a classic
    // table, and the tests use this to choose the form of the first input.
    writer.setObjectStreamMode(objectStreams ? qpdf_o_generate : qpdf_o_disable);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

TEST(MergedDocument, FirstInputEncryptionIsKept) {
    TempDir dir;
    struct Case {
        const char* name;
        int revision;
        bool objectStreams;
    };
    for (const Case& c :
         {Case{"RC4-40, classic table", 2, false}, Case{"RC4-128, cross-reference stream", 3, true},
          Case{"AES-128, classic table", 4, false}, Case{"AES-128, cross-reference stream", 4, true},
          Case{"AES-256, cross-reference stream", 6, true}, Case{"AES-256, classic table", 6, false}}) {
        SCOPED_TRACE(c.name);
        auto first = writeFixture(dir, "first.pdf", encrypted(firstInput(), "", c.revision, c.objectStreams));
        // The second input has a different revision from the first in every case: 4 when the first
        // has 6, otherwise 6. The revision read from the output therefore shows which input it
        // came from. The second input also has object streams throughout, so a classic table in
        // the output cannot be its doing.
        auto second =
            writeFixture(dir, "second.pdf", encrypted(secondInput(), "", c.revision == 6 ? 4 : 6, true));
        auto out = dir.file("out.pdf");
        MergeRun run = runMerge({first, second}, out);
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        EXPECT_EQ(run.printedOut + run.printedErr, "");
        EXPECT_TRUE(qpdfCheckPasses(out));
        auto pdf = readBack(out);
        int R = 0;
        int P = 0;
        ASSERT_TRUE(pdf->isEncrypted(R, P));
        EXPECT_EQ(R, c.revision);
        EXPECT_EQ(pageMarkers(*pdf), (std::vector<std::string>{"A1", "A2", "B1"}));
        // This string came into being during the merge and was in no input. Reading it back
        // correctly shows that new strings are encrypted with the output's key just like the
        // copied ones.
        EXPECT_EQ(outlineChildren(pdf->getRoot().getKey("/Outlines")).at(1).getKey("/Title").getStringValue(),
                  utf16("second.pdf"));
        const bool classic = run.output.find("\nxref\n") != std::string::npos;
        // The output follows the first input: a classic table and no object streams when it had
        // none, a cross-reference stream and object streams otherwise. Stream dictionaries are not
        // encrypted, apart from strings in them, so "/ObjStm" can be looked for in the raw bytes.
        EXPECT_EQ(classic, !c.objectStreams);
        EXPECT_EQ(run.output.find("/ObjStm") != std::string::npos, c.objectStreams);
        EXPECT_EQ(run.output.substr(0, 15), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    }
    // An encrypted later input contributes its content without protection.
    auto plain = writeFixture(dir, "plain.pdf", onePagePdf({.content = pageContent("P")}));
    auto locked = writeFixture(dir, "locked.pdf", encrypted(secondInput(), "", 6, true));
    // The reverse order: an open first input with an encrypted second one. The marker B1 proves
    // that the content was decrypted while reading and not copied as it stood.
    MergeRun run = runMerge({plain, locked}, dir.file("open.pdf"));
    ASSERT_TRUE(run.outcome.ok());
    auto pdf = readBack(dir.file("open.pdf"));
    EXPECT_FALSE(pdf->isEncrypted());
    EXPECT_EQ(pageMarkers(*pdf), (std::vector<std::string>{"P", "B1"}));
}

// Readers never decrypt a stream whose /Type is /XRef, so one reached as an
// ordinary object (damaged or hostile input) must reach the encrypted output
// as it was, or readers get other data than the input gave them.
TEST(MergedDocument, EncryptedOutputLeavesCrossReferenceTypedStreamsPlain) {
    TempDir dir;
    const std::string plain = pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R /Extra 5 0 R >>",
        pageContent("A"),
        "<< /Type /XRef /Length 11 >>\nstream\nhello world\nendstream",
    });
    // Reads the data without applying filters, from the first page of whichever document it is
    // given. Using the same reader for input and output means that any difference comes from the
    // merge.
    auto stream = [](QPDF& pdf) {
        QPDFObjectHandle page = pdf.getAllPages().at(0);
        auto data = page.getKey("/Extra").getRawStreamData();
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    };
    for (int revision : {2, 4, 6}) {
        SCOPED_TRACE("revision " + std::to_string(revision));
        auto input = writeFixture(dir, "in.pdf", encrypted(plain, "", revision, false));
        // Merging the input with itself takes such a stream through the path for the first input
        // and the one for later inputs; the data are then compared on the first page.
        MergeRun run = runMerge({input, input}, dir.file("out.pdf"));
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        // The expected value is what qpdf gets from the encrypted input, not the text "hello
        // world" from above. The test thus holds whatever the encrypting step did to this stream.
        const std::string asRead = stream(*readBack(input));
        auto output = readBack(dir.file("out.pdf"));
        // Without encryption the comparison would pass trivially, so the test stops here if the
        // output is not encrypted.
        ASSERT_TRUE(output->isEncrypted());
        EXPECT_EQ(stream(*output), asRead);
    }
}

// Below revision 5 the key is made from the first identifier: the output
// keeps the one the key was made from, the empty string when the input had
// no /ID, or no password opens it.
TEST(MergedDocument, EncryptedFirstInputOpensWithAndWithoutIdentifier) {
    TempDir dir;
    auto plain = writeFixture(dir, "plain.pdf", onePagePdf({.content = pageContent("P")}));
    for (int revision : {2, 3, 4, 5, 6}) {
        for (bool withId : {true, false}) {
            SCOPED_TRACE("revision " + std::to_string(revision) + (withId ? ", /ID" : ", no /ID"));
            std::string key;
            auto first = writeFixture(dir, "first.pdf", encryptedOnePage(revision, "E", withId, key));
            // Checks the fixture before the merge: qpdf must derive the same key from the file as
            // the one it was made with. A failure further down then points to the merge and not to
            // the fixture.
            ASSERT_EQ(readBack(first)->getEncryptionKey(), key);
            auto out = dir.file("out.pdf");
            MergeRun run = runMerge({first, plain}, out);
            ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
            EXPECT_TRUE(qpdfCheckPasses(out));
#ifndef _WIN32
            ProcessResult info = runProcess(findProgram("pdfinfo"), {out});
            EXPECT_EQ(info.exitCode, 0) << info.err;
            EXPECT_NE(info.out.find("Pages:           2\n"), std::string::npos) << info.out;
#endif
            auto pdf = readBack(out);
            int R = 0;
            int P = 0;
            ASSERT_TRUE(pdf->isEncrypted(R, P));
            EXPECT_EQ(R, revision);
            // The output keeps the first input's file key and does not get a new one. The title
            // and the page markers below then show that strings and streams can really be read
            // with it.
            EXPECT_EQ(pdf->getEncryptionKey(), key);
            EXPECT_EQ(pageMarkers(*pdf), (std::vector<std::string>{"E", "P"}));
            EXPECT_EQ(pdf->getTrailer().getKey("/Info").getKey("/Title").getStringValue(), "E");
            QPDFObjectHandle id = pdf->getTrailer().getKey("/ID");
            ASSERT_EQ(id.getArrayNItems(), 2);
            // Three cases: the input's own first identifier when it had one; below revision 5
            // without /ID, the value its key was made from; from revision 5 on the key does not
            // depend on the identifier, so the first half is the new digest, equal to the second
            // half.
            const std::string expected =
                withId         ? readBack(first)->getTrailer().getKey("/ID").getArrayItem(0).getStringValue()
                : revision < 5 ? std::string()
                               : id.getArrayItem(1).getStringValue();
            EXPECT_EQ(QUtil::hex_encode(id.getArrayItem(0).getStringValue()), QUtil::hex_encode(expected));
        }
    }
}

TEST(MergedDocument, VersionOfTheOutput) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        std::string header;  // empty: the merge fails with the PDF 2.0 text
    };
    // The first input decides. Below 2.0 the output is 1.7, whatever lower versions the inputs
    // have. A /Version in the catalog goes before the header, even when it is lower: the third
    // case has a 2.0 header and still counts as 1.7. The last two cases give the second input its
    // 2.0 once through the header and once through the catalog, and both must be refused.
    const std::vector<Case> cases = {
        {"1.4 and 1.5", onePagePdf({.content = pageContent("A"), .version = "1.4"}),
         onePagePdf({.content = pageContent("B"), .version = "1.5"}), "%PDF-1.7\n"},
        {"2.0 then 1.4", onePagePdf({.content = pageContent("A"), .version = "2.0"}),
         onePagePdf({.content = pageContent("B"), .version = "1.4"}), "%PDF-2.0\n"},
        {"1.7 catalog over a 2.0 header",
         onePagePdf({.content = pageContent("A"), .catalogExtra = "/Version /1.7", .version = "2.0"}),
         onePagePdf({.content = pageContent("B")}), "%PDF-1.7\n"},
        {"1.7 then 2.0 header", onePagePdf({.content = pageContent("A"), .version = "1.7"}),
         onePagePdf({.content = pageContent("B"), .version = "2.0"}), ""},
        {"1.7 then 2.0 catalog", onePagePdf({.content = pageContent("A"), .version = "1.7"}),
         onePagePdf({.content = pageContent("B"), .catalogExtra = "/Version /2.0", .version = "1.7"}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = writeFixture(dir, "first.pdf", c.first);
        auto second = writeFixture(dir, "second.pdf", c.second);
        MergeRun run = runMerge({first, second}, dir.file("out.pdf"));
        // Holds for the refused merges too: the failure is handed back in the outcome and is not
        // printed by the merge.
        EXPECT_EQ(run.printedOut + run.printedErr, "");
        if (c.header.empty()) {
            ASSERT_FALSE(run.outcome.ok());
            EXPECT_EQ(
                run.outcome.failure->text(),
                "PDF 2.0 input files are not supported for this operation when the first input is below "
                "PDF 2.0");
        } else {
            ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
            EXPECT_EQ(run.output.substr(0, 9), c.header);
            // If /Version stayed in the third case's output, the version would be stated in two
            // places. The header must be enough.
            EXPECT_FALSE(readBack(dir.file("out.pdf"))->getRoot().hasKey("/Version"));
        }
    }
}

// Every kind of value comes back as qpdf read it from the input: names that
// need escapes (or cannot have them), strings of any bytes, numbers of every
// form, nesting. Each input once first and once later, since the two are
// written through different paths.
TEST(MergedDocument, ValuesAreWrittenBackAsRead) {
    TempDir dir;
    // Chosen for the ways writing can go wrong. /A#23B contains a real "#", which has to be
    // escaped again; in /PageL#ayout the "#" is not followed by two hexadecimal digits, so it is
    // no escape. The string with \r must not be written with a bare carriage return, since a
    // reader would take that for a line feed. The last number in /Nums does not fit in 32 bits.
    const std::string probe =
        "<< /Empty [/ 7 / /X] /Hash /A#23B /Stray /PageL#ayout /Spaced /A#20B /High /caf#C3#A9 "
        "/Delims /a#28b#29#2Fc /Str (a\\b\\(c\\)d) /Bin <00ff0d0a> /Cr (x\\ry) /Empties [() <> []] "
        "/Nums [0 -1 +2 3.5 -.25 4. 1234567890123] /Bools [true false null] /Deep [[[<< /K [1 [2]] >>]]] >>";
    const std::string probed =
        pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Probe " + probe + " >>"});
    auto input = writeFixture(dir, "probe.pdf", probed);
    auto plain = writeFixture(dir, "plain.pdf", onePagePdf({.content = pageContent("P")}));
    // What counts is how qpdf reads the input, not the text above: both sides go through the same
    // parser and the same output routine, so a different but equivalent spelling in the file is no
    // failure. The document has to stay open while its page is used.
    auto original = readBack(input);
    QPDFObjectHandle originalPage = original->getAllPages().at(0);
    const std::string expected = originalPage.getKey("/Probe").unparseResolved();
    for (bool first : {true, false}) {
        SCOPED_TRACE(first ? "first" : "later");
        std::vector<std::string> inputs =
            first ? std::vector<std::string>{input, plain} : std::vector<std::string>{plain, input};
        MergeRun run = runMerge(inputs, dir.file("out.pdf"));
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        auto pdf = readBack(dir.file("out.pdf"));
        // Both inputs have a single page, so the probe page is at index 0 when its input comes
        // first and at index 1 when it comes second.
        QPDFObjectHandle page = pdf->getAllPages().at(first ? 0 : 1);
        EXPECT_EQ(page.getKey("/Probe").unparseResolved(), expected);
    }
}

}  // namespace
}  // namespace folimo::test
