// Merges that keep some pages of an input, in another order or twice, and
// that interleave the inputs' pages: what leads to a page still leads to
// it, and nothing leads to a page left out.

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pdf/join/page_selection.h"
#include "tests/pdf/hostile_fixtures.h"
#include "tests/pdf/link_walk.h"
#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {
namespace {

pdf::PageRanges ranges(const std::vector<std::pair<long long, long long>>& spans, bool fromLast = false) {
    pdf::PageRanges picked;
    for (const auto& [first, last] : spans) {
        picked.spans.push_back(
            {{first, fromLast}, {last, fromLast}, std::to_string(first) + "-" + std::to_string(last)});
    }
    picked.text = "as written";
    return picked;
}

TEST(PageSelection, PickedPagesRunForwardsBackwardsFromEitherEndAndStayInside) {
    EXPECT_EQ(pdf::pickedPages(ranges({{1, 3}, {5, 5}}), 5).value, (std::vector<std::size_t>{0, 1, 2, 4}));
    EXPECT_EQ(pdf::pickedPages(ranges({{4, 2}, {2, 2}}), 5).value, (std::vector<std::size_t>{3, 2, 1, 1}));
    EXPECT_EQ(pdf::pickedPages(ranges({{1, 5}}, true), 5).value, (std::vector<std::size_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(pdf::pickedPages(ranges({{1, 1}}), 1).value, (std::vector<std::size_t>{0}));
    for (const auto& outside :
         {ranges({{1, 2}, {6, 6}}), ranges({{0, 1}}), ranges({{2, 6}}, true), ranges({{1, 1LL << 62}})}) {
        SCOPED_TRACE(outside.spans.back().text);
        auto picked = pdf::pickedPages(outside, 5);
        ASSERT_FALSE(picked.ok());
        EXPECT_TRUE(picked.failure->is(FailureKind::Input));
        EXPECT_EQ(picked.failure->text(),
                  "页码范围 as written 中的 " + outside.spans.back().text + " 超出了文件的页数（共 5 页）");
        EXPECT_TRUE(picked.value.empty());
    }
    EXPECT_FALSE(pdf::pickedPages(ranges({{1, 1}}), 0).ok());
}

// Four pages P1..P4 with every kind of thing that leads to a page: bookmarks
// (explicit, by GoTo action, by name), links (explicit, by name in the name
// tree and in the old-style /Dests), the opening action, form fields (a kid
// widget on P1 and P2, fields that are their own widgets on P1 and P4), a text note
// with its pop-up on P1 and a reply on P1 to a note on P2, the form's
// calculation order, an article thread from P1 to P4, page labels and a
// structure element on P4.
std::string fourPages() {
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /Outlines 11 0 R"
        " /Names << /Dests << /Names [(four) [6 0 R /Fit] (two) [4 0 R /Fit]] >> >>"
        " /Dests << /four [6 0 R /Fit] /one [3 0 R /Fit] >>"
        " /AcroForm << /Fields [19 0 R 20 0 R 22 0 R 33 0 R] /CO [20 0 R 19 0 R] >>"
        " /OpenAction [6 0 R /Fit] /PageLabels << /Nums [0 << /S /r >>] >> /StructTreeRoot 25 0 R"
        " /Threads [30 0 R] >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 200 200] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 7 0 R"
        " /Annots [16 0 R 17 0 R 27 0 R 18 0 R 23 0 R 24 0 R 29 0 R 33 0 R] /B [31 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Annots [21 0 R 28 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 10 0 R /Annots [22 0 R] /StructParents 0 >>",
        pageContent("P1"),
        pageContent("P2"),
        pageContent("P3"),
        pageContent("P4"),
        "<< /Type /Outlines /First 12 0 R /Last 15 0 R /Count 4 >>",
        "<< /Title (to-1) /Parent 11 0 R /Next 13 0 R /Dest [3 0 R /Fit] >>",
        "<< /Title (to-3) /Parent 11 0 R /Prev 12 0 R /Next 15 0 R /A << /S /GoTo /D [5 0 R /XYZ 0 0 0] >>"
        " /First 14 0 R /Last 14 0 R /Count 1 >>",
        "<< /Title (to-2) /Parent 13 0 R /Dest (two) >>",
        "<< /Title (to-4) /Parent 11 0 R /Prev 13 0 R /Dest [6 0 R /Fit] >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 3 0 R /Dest [5 0 R /Fit] >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 10 10 20] /P 3 0 R /A << /S /GoTo /D (two) >> >>",
        "<< /Type /Annot /Subtype /Widget /Rect [20 0 40 10] /P 3 0 R /Parent 19 0 R >>",
        "<< /FT /Tx /T (f1) /Kids [18 0 R] >>",
        "<< /FT /Tx /T (f2) /Kids [21 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Rect [20 0 40 10] /P 4 0 R /Parent 20 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f4) /Rect [20 0 40 10] /P 6 0 R /StructParent 1 >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 50 60 60] /P 3 0 R /Popup 24 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Rect [60 60 100 100] /P 3 0 R /Parent 23 0 R >>",
        "<< /Type /StructTreeRoot /K 26 0 R >>",
        "<< /Type /StructElem /S /P /P 25 0 R /Pg 6 0 R >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 20 10 30] /P 3 0 R /Dest /one >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 50 60 60] /P 4 0 R >>",
        "<< /Type /Annot /Subtype /Text /Rect [70 50 80 60] /P 3 0 R /IRT 28 0 R >>",
        "<< /Type /Thread /F 31 0 R >>",
        "<< /Type /Bead /T 30 0 R /N 32 0 R /V 32 0 R /P 3 0 R >>",
        "<< /Type /Bead /T 30 0 R /N 31 0 R /V 31 0 R /P 6 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (own) /V (typed) /Rect [90 0 110 10] /P 3 0 R >>",
    });
}

std::string writeInput(const TempDir& dir, const std::string& name, const std::string& bytes) {
    writeFile(dir.file(name), bytes);
    return dir.file(name);
}

std::vector<QPDFObjectHandle> outlineChildren(QPDFObjectHandle parent) {
    std::vector<QPDFObjectHandle> children;
    std::set<QPDFObjGen> seen;
    for (auto child = parent.getKey("/First"); child.isDictionary() && seen.insert(child.getObjGen()).second;
         child = child.getKey("/Next")) {
        children.push_back(child);
    }
    return children;
}

// Page dictionaries anywhere in the file that its page tree does not hold:
// what a destination to a page left out would drag in.
int pagesOutsideTheTree(QPDF& pdf) {
    std::set<QPDFObjGen> inTree;
    for (auto& page : pdf.getAllPages()) {
        inTree.insert(page.getObjGen());
    }
    int outside = 0;
    for (auto& object : pdf.getAllObjects()) {
        if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page") &&
            inTree.count(object.getObjGen()) == 0) {
            ++outside;
        }
    }
    return outside;
}

// Where each output page came from: the input and its page (from 0).
using Origins = std::vector<std::pair<std::size_t, int>>;

// Every link of every output page that leads somewhere leads where the same
// link of the page it came from leads, to the first place that page has in
// the output; links to pages not in the output lead nowhere.
void expectLinksFollowTheirPages(QPDF& output, const std::vector<QPDF*>& inputs, const Origins& origins) {
    LinkWalker out(output);
    ASSERT_EQ(out.pageCount(), origins.size());
    std::vector<LinkWalker> in;
    for (QPDF* input : inputs) {
        in.emplace_back(*input);
    }
    std::map<std::pair<std::size_t, int>, int> firstPlace;
    for (std::size_t k = 0; k < origins.size(); ++k) {
        firstPlace.emplace(origins[k], static_cast<int>(k));
    }
    for (std::size_t k = 0; k < origins.size(); ++k) {
        SCOPED_TRACE("output page " + std::to_string(k));
        const auto [input, page] = origins[k];
        std::vector<LinkTarget> expected;
        for (const auto& before : in[input].linkTargets(page, page + 1)) {
            auto place = before ? firstPlace.find({input, before->page}) : firstPlace.end();
            if (place != firstPlace.end()) {
                expected.push_back({place->second, before->view});
            }
        }
        std::vector<LinkTarget> leading;
        for (const auto& after : out.linkTargets(k, k + 1)) {
            if (after) {
                leading.push_back(*after);
            }
        }
        EXPECT_EQ(leading, expected);
    }
}

// The fields of the form with their widgets' count, by name.
std::map<std::string, int> fieldsAndWidgets(QPDF& pdf) {
    std::map<std::string, int> found;
    std::vector<std::pair<std::string, QPDFObjectHandle>> pending;
    QPDFObjectHandle fields = pdf.getRoot().getKey("/AcroForm").getKey("/Fields");
    if (fields.isArray()) {
        for (auto& field : fields.aitems()) {
            pending.emplace_back("", field);
        }
    }
    while (!pending.empty()) {
        auto [prefix, field] = pending.back();
        pending.pop_back();
        const std::string name = prefix + (prefix.empty() ? "" : ".") +
                                 (field.hasKey("/T") ? field.getKey("/T").getUTF8Value() : "");
        QPDFObjectHandle kids = field.getKey("/Kids");
        if (!kids.isArray()) {
            found[name] += field.getKey("/Subtype").isNameAndEquals("/Widget") ? 1 : 0;
            continue;
        }
        found[name];  // a field without widgets still shows
        for (auto& kid : kids.aitems()) {
            if (kid.hasKey("/T")) {
                pending.emplace_back(name, kid);
            } else {
                found[name] += 1;
            }
        }
    }
    return found;
}

TEST(PageSelection, PagesPickedAgainAndLeftOutKeepEveryDestinationSound) {
    TempDir dir;
    const std::string four = writeInput(dir, "four.pdf", fourPages());
    const std::string other = writeInput(dir, "x.pdf", onePagePdf({.content = pageContent("X")}));
    const pdf::PageRanges threeOneOne = ranges({{3, 3}, {1, 1}, {1, 1}});
    auto original = readBack(four);
    auto x = readBack(other);

    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "as the first input" : "as a later input");
        pdf::PageOrder order;
        order.ranges.resize(2);
        order.ranges[first ? 0 : 1] = threeOneOne;
        const std::string out = dir.file("out.pdf");
        MergeRun run =
            runMerge(first ? std::vector<std::string>{four, other} : std::vector<std::string>{other, four},
                     out, testTime(), order);
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        EXPECT_EQ(run.outcome.value.pageCount, 4);
        EXPECT_EQ(run.outcome.value.inputPages, (std::vector<std::int64_t>{first ? 3 : 1, first ? 1 : 3}));
        EXPECT_TRUE(qpdfCheckPasses(out));
        auto pdf = readBack(out);
        const std::size_t at = first ? 0 : 1;  // where the input's pages start
        std::vector<std::string> markers = {"P3", "P1", "P1"};
        markers.insert(first ? markers.end() : markers.begin(), "X");
        EXPECT_EQ(pageMarkers(*pdf), markers);
        EXPECT_EQ(pagesOutsideTheTree(*pdf), 0);

        std::vector<QPDFObjectHandle> pages = pdf->getAllPages();
        // A page picked again is a page of its own, with annotations of its own on it.
        QPDFObjectHandle once = pages[at + 1];
        QPDFObjectHandle again = pages[at + 2];
        EXPECT_NE(once.getObjGen(), again.getObjGen());
        ASSERT_EQ(again.getKey("/Annots").getArrayNItems(), 8);
        std::set<QPDFObjGen> onFirst;
        for (auto& annot : once.getKey("/Annots").aitems()) {
            onFirst.insert(annot.getObjGen());
        }
        for (auto& annot : again.getKey("/Annots").aitems()) {
            EXPECT_EQ(onFirst.count(annot.getObjGen()), 0u);
            EXPECT_EQ(annot.getKey("/P").getObjGen(), again.getObjGen());
        }
        QPDFObjectHandle note = again.getKey("/Annots").getArrayItem(4);
        QPDFObjectHandle popup = again.getKey("/Annots").getArrayItem(5);
        EXPECT_EQ(note.getKey("/Popup").getObjGen(), popup.getObjGen());
        EXPECT_EQ(popup.getKey("/Parent").getObjGen(), note.getObjGen());

        // Links: to a page kept, its first place; to a page left out (also by name), nowhere.
        const std::size_t fourAt = first ? 0 : 1;
        Origins origins = {{fourAt, 2}, {fourAt, 0}, {fourAt, 0}};
        origins.insert(first ? origins.end() : origins.begin(), {1 - fourAt, 0});
        expectLinksFollowTheirPages(
            *pdf,
            first ? std::vector<QPDF*>{original.get(), x.get()} : std::vector<QPDF*>{x.get(), original.get()},
            origins);
        Targets links = LinkWalker(*pdf).linkTargets(at + 1, at + 2);
        ASSERT_EQ(links.size(), 3u);
        EXPECT_EQ(links[0], (LinkTarget{static_cast<int>(at), "/Fit "}));
        EXPECT_FALSE(links[1].has_value());
        EXPECT_EQ(links[2], (LinkTarget{static_cast<int>(at + 1), "/Fit "}));

        // Bookmarks: the input's leads to its first page kept; its own items
        // keep their titles and children, without a destination where theirs is gone.
        auto top = outlineChildren(pdf->getRoot().getKey("/Outlines"));
        ASSERT_EQ(top.size(), 2u);
        QPDFObjectHandle bookmark = top[at];
        Targets marks = LinkWalker(*pdf).bookmarkTargets(pdf->getRoot().getKey("/Outlines"));
        ASSERT_EQ(marks.size(), 6u);
        const std::size_t b = first ? 0 : 1;  // the input's bookmark among them
        EXPECT_EQ(marks[b], (LinkTarget{static_cast<int>(at), "/Fit "}));
        std::vector<std::string> titles;
        for (auto& item : outlineChildren(bookmark)) {
            titles.push_back(item.getKey("/Title").getUTF8Value());
        }
        EXPECT_EQ(titles, (std::vector<std::string>{"to-1", "to-3", "to-4"}));
        EXPECT_EQ(outlineChildren(outlineChildren(bookmark)[1]).at(0).getKey("/Title").getUTF8Value(),
                  "to-2");
        EXPECT_EQ(marks[b + 1], (LinkTarget{static_cast<int>(at + 1), "/Fit "}));
        EXPECT_EQ(marks[b + 2], (LinkTarget{static_cast<int>(at), "/XYZ 0 0 0 "}));
        EXPECT_FALSE(marks[b + 3].has_value());
        EXPECT_FALSE(marks[b + 4].has_value());

        // The form: f2's and f4's widgets went with their pages, f1 shows on
        // both of its; a field that is its own widget has a copy of its own.
        std::map<std::string, int> form = fieldsAndWidgets(*pdf);
        EXPECT_EQ(form, (std::map<std::string, int>{{"f1", 2}, {"own", 1}, {"own (2)", 1}}))
            << testing::PrintToString(form);
        QPDFObjectHandle ownCopy = again.getKey("/Annots").getArrayItem(7);
        EXPECT_EQ(ownCopy.getKey("/T").getUTF8Value(), "own (2)");
        EXPECT_EQ(ownCopy.getKey("/V").getUTF8Value(), "typed");
        QPDFObjectHandle calculated = pdf->getRoot().getKey("/AcroForm").getKey("/CO");
        ASSERT_EQ(calculated.getArrayNItems(), 1);
        EXPECT_EQ(calculated.getArrayItem(0).getKey("/T").getUTF8Value(), "f1");

        QPDFObjectHandle catalog = pdf->getRoot();
        EXPECT_FALSE(catalog.hasKey("/PageLabels"));
        EXPECT_FALSE(catalog.hasKey("/StructTreeRoot"));
        EXPECT_FALSE(catalog.hasKey("/OpenAction"));
        EXPECT_FALSE(catalog.hasKey("/Threads"));
    }
}

TEST(PageSelection, EveryPageInItsOrderChangesNothing) {
    TempDir dir;
    const std::string four = writeInput(dir, "four.pdf", fourPages());
    pdf::PageOrder order;
    order.ranges = {ranges({{1, 2}, {3, 4}})};
    MergeRun picked = runMerge({four}, dir.file("picked.pdf"), testTime(), order);
    MergeRun whole = runMerge({four}, dir.file("whole.pdf"));
    ASSERT_TRUE(picked.outcome.ok()) << picked.outcome.failure->text();
    EXPECT_EQ(picked.output, whole.output);
}

TEST(PageSelection, RangeOutsideTheInputFailsAboutItAndWritesNoPage) {
    TempDir dir;
    const std::string four = writeInput(dir, "four.pdf", fourPages());
    pdf::PageOrder order;
    order.ranges = {std::nullopt, ranges({{2, 5}})};
    MergeRun run = runMerge({four, four}, dir.file("out.pdf"), testTime(), order);
    ASSERT_FALSE(run.outcome.ok());
    EXPECT_EQ(run.outcome.failure->inputIndex(), std::optional<std::size_t>(1));
    EXPECT_TRUE(run.outcome.failure->is(FailureKind::Input));
    EXPECT_EQ(run.outcome.failure->text(), "页码范围 as written 中的 2-5 超出了文件的页数（共 4 页）");
}

// Fronts and reversed backs, as a scanner gives them: each input's bookmark
// leads to its first page in the output, each link where it led.
TEST(PageSelection, CollatedInputsInterleaveAndKeepTheirBookmarksAndLinks) {
    TempDir dir;
    const std::string fronts = writeInput(dir, "fronts.pdf", fourPages());
    const std::string backs = writeInput(dir, "backs.pdf", fourPages());
    const std::string last = writeInput(dir, "x.pdf", onePagePdf({.content = pageContent("X")}));
    pdf::PageOrder order;
    order.collate = true;
    order.ranges = {std::nullopt, ranges({{1, 4}}, true), ranges({{1, 1}})};
    const std::string out = dir.file("out.pdf");
    MergeRun run = runMerge({fronts, backs, last}, out, testTime(), order);
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    EXPECT_TRUE(qpdfCheckPasses(out));
    auto pdf = readBack(out);
    EXPECT_EQ(pageMarkers(*pdf),
              (std::vector<std::string>{"P1", "P4", "X", "P2", "P3", "P3", "P2", "P4", "P1"}));
    EXPECT_EQ(pagesOutsideTheTree(*pdf), 0);
    // The first input's labels numbered its own pages only.
    EXPECT_FALSE(pdf->getRoot().hasKey("/PageLabels"));

    auto frontsIn = readBack(fronts);
    auto backsIn = readBack(backs);
    auto xIn = readBack(last);
    expectLinksFollowTheirPages(*pdf, {frontsIn.get(), backsIn.get(), xIn.get()},
                                {{0, 0}, {1, 3}, {2, 0}, {0, 1}, {1, 2}, {0, 2}, {1, 1}, {0, 3}, {1, 0}});
    auto top = outlineChildren(pdf->getRoot().getKey("/Outlines"));
    ASSERT_EQ(top.size(), 3u);
    const int firstPages[] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Targets own = LinkWalker(*pdf).bookmarkTargets(top[i]);
        QPDFObjectHandle holder = QPDFObjectHandle::newDictionary();
        holder.replaceKey("/First", top[i]);
        Targets mark = LinkWalker(*pdf).bookmarkTargets(holder);
        ASSERT_FALSE(mark.empty());
        EXPECT_EQ(mark[0], (LinkTarget{firstPages[i], "/Fit "}));
    }
    // The backs' own bookmarks lead to the backs' pages where they now are.
    Targets backMarks = LinkWalker(*pdf).bookmarkTargets(top[1]);
    ASSERT_EQ(backMarks.size(), 4u);
    EXPECT_EQ(backMarks[0], (LinkTarget{8, "/Fit "}));
    EXPECT_EQ(backMarks[1], (LinkTarget{4, "/XYZ 0 0 0 "}));
    EXPECT_EQ(backMarks[2], (LinkTarget{6, "/Fit "}));
    EXPECT_EQ(backMarks[3], (LinkTarget{1, "/Fit "}));
}

// The inputs' bookmarks, each leading to its input's first place in the
// output, and their own items below them, leading where they led (to the
// first place of the page) or, when the page is not in the output, nowhere.
// Gives how many items lead somewhere.
int expectBookmarksFollowTheirPages(QPDF& output, const std::vector<QPDF*>& inputs, const Origins& origins) {
    std::map<std::pair<std::size_t, int>, int> firstPlace;
    std::map<std::size_t, int> inputStarts;
    for (std::size_t k = 0; k < origins.size(); ++k) {
        firstPlace.emplace(origins[k], static_cast<int>(k));
        inputStarts.emplace(origins[k].first, static_cast<int>(k));
    }
    LinkWalker out(output);
    Targets marks = out.bookmarkTargets(output.getRoot().getKey("/Outlines"));
    auto top = outlineChildren(output.getRoot().getKey("/Outlines"));
    EXPECT_EQ(top.size(), inputs.size());
    int leading = 0;
    std::size_t at = 0;  // the input's bookmark among `marks`, depth first
    for (std::size_t i = 0; i < inputs.size() && i < top.size(); ++i) {
        SCOPED_TRACE("bookmarks of input " + std::to_string(i));
        EXPECT_EQ(marks.at(at), (LinkTarget{inputStarts.at(i), "/Fit "}));
        Targets before = LinkWalker(*inputs[i]).bookmarkTargets(inputs[i]->getRoot().getKey("/Outlines"));
        Targets after = out.bookmarkTargets(top[i]);
        EXPECT_EQ(after.size(), before.size());
        for (std::size_t n = 0; n < before.size() && n < after.size(); ++n) {
            auto place = before[n] ? firstPlace.find({i, before[n]->page}) : firstPlace.end();
            if (place == firstPlace.end()) {
                EXPECT_FALSE(after[n].has_value()) << n;
                continue;
            }
            ++leading;
            EXPECT_EQ(after[n], (LinkTarget{place->second, before[n]->view})) << n;
        }
        at += 1 + after.size();
    }
    return leading;
}

// Every link of the output pages, as expectLinksFollowTheirPages checks
// them; gives how many lead somewhere in the inputs.
int linksLeading(const std::vector<QPDF*>& inputs, const Origins& origins) {
    int leading = 0;
    for (const auto& [input, page] : origins) {
        for (const auto& target : LinkWalker(*inputs[input]).linkTargets(page, page + 1)) {
            leading += target ? 1 : 0;
        }
    }
    return leading;
}

// Real documents with many links and bookmarks, their pages picked in
// another order, some twice, some left out, and collated: every link and
// bookmark leads to its page where that page now is, or nowhere.
TEST(PageSelection, RealDocumentsPickedAndCollatedKeepLinksAndBookmarksSound) {
    TempDir dir;
    std::vector<std::string> documents;
    const std::filesystem::path corpus = FOLIMO_CORPUS_DIR;
    for (const char* name : {"pdfjs/basicapi.pdf", "pdfjs/doc_actions.pdf"}) {
        if (std::filesystem::exists(corpus / name)) {
            documents.push_back((corpus / name).string());
        }
    }
    const char* manual = "/usr/share/doc/valgrind/valgrind_manual.pdf.gz";
    if (std::filesystem::exists(manual)) {
        const std::string unpacked = dir.file("manual.pdf");
        const bool ran =
            std::system(("gzip -dc '" + std::string(manual) + "' > '" + unpacked + "'").c_str()) == 0;
        // Under wine the shell may say it found no gzip and still exit 0.
        std::error_code error;
        if (ran && std::filesystem::file_size(unpacked, error) > 0 && !error) {
            documents.push_back(unpacked);
        }
    }
    if (documents.empty()) {
        GTEST_SKIP() << "no real-world documents";
    }
    int leading = 0;
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        auto in = readBack(document);
        const int count = static_cast<int>(in->getAllPages().size());
        ASSERT_GE(count, 2);
        // Last, first, first again, and every second page backwards from the third.
        pdf::PageRanges picked = ranges({{1, 1}}, true);
        picked.spans.push_back({{1, false}, {1, false}, "1"});
        picked.spans.push_back({{1, false}, {1, false}, "1"});
        Origins pickedOrigin = {{0, count - 1}, {0, 0}, {0, 0}};
        for (int page = std::min(3, count); page >= 1; page -= 2) {
            picked.spans.push_back({{page, false}, {page, false}, std::to_string(page)});
            pickedOrigin.push_back({0, page - 1});
        }
        const struct {
            const char* what;
            pdf::PageOrder order;
            Origins origins;
        } cases[] = {
            {"picked",
             {{picked, std::nullopt}, false},
             [&] {
                 Origins o = pickedOrigin;
                 for (int page = 0; page < count; ++page) {
                     o.push_back({1, page});
                 }
                 return o;
             }()},
            {"picked as the later",
             {{std::nullopt, picked}, false},
             [&] {
                 Origins o;
                 for (int page = 0; page < count; ++page) {
                     o.push_back({0, page});
                 }
                 for (auto [input, page] : pickedOrigin) {
                     o.push_back({1, page});
                 }
                 return o;
             }()},
            {"collated with itself backwards",
             {{std::nullopt, ranges({{1, count}}, true)}, true},
             [&] {
                 Origins o;
                 for (int page = 0; page < count; ++page) {
                     o.push_back({0, page});
                     o.push_back({1, count - 1 - page});
                 }
                 return o;
             }()},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string out = dir.file("out.pdf");
            MergeRun run = runMerge({document, document}, out, testTime(), c.order);
            ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
            EXPECT_TRUE(qpdfCheckPasses(out));
            auto pdf = readBack(out);
            EXPECT_EQ(pagesOutsideTheTree(*pdf), 0);
            auto first = readBack(document);
            auto second = readBack(document);
            const std::vector<QPDF*> inputs = {first.get(), second.get()};
            expectLinksFollowTheirPages(*pdf, inputs, c.origins);
            leading += linksLeading(inputs, c.origins);
            leading += expectBookmarksFollowTheirPages(*pdf, inputs, c.origins);
        }
    }
    RecordProperty("links_and_bookmarks_leading", leading);
    EXPECT_GT(leading, 0);
}

// Damaged structures around the pages (a page met again and again, cycles,
// a page that is also a bookmark or a field, kids that are no pages), their
// pages picked backwards, twice and collated: the merge keeps them sound.
TEST(PageSelection, DamagedPageStructuresPickedAndCollatedStaySound) {
    TempDir dir;
    const struct {
        const char* what;
        std::string bytes;
    } inputs[] = {
        {"one page named 900 times", kidsNamingOnePage(30)},
        {"a tree that is its own kid", pageTreeCycle()},
        {"a page that is a bookmark", pageTreeSharedWith("/Outlines << /First 3 0 R /Last 3 0 R >>")},
        {"the tree that is a field", pageTreeSharedWith("/AcroForm << /Fields [2 0 R] >>")},
        {"a kid that is nothing", badKid("99 0 R")},
        {"the four pages", fourPages()},
    };
    const std::string good = writeInput(dir, "good.pdf", simplePdf(2));
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        const std::string path = writeInput(dir, "damaged.pdf", input.bytes);
        pdf::PageRanges picked = ranges({{1, 1}}, true);
        picked.spans.push_back({{1, false}, {1, false}, "1"});
        picked.spans.push_back({{1, false}, {1, false}, "1"});
        for (const bool first : {true, false}) {
            for (const bool collate : {false, true}) {
                SCOPED_TRACE(std::string(first ? "first" : "later") + (collate ? ", collated" : ""));
                pdf::PageOrder order;
                order.collate = collate;
                order.ranges.resize(2);
                order.ranges[first ? 0 : 1] = picked;
                const std::string out = dir.file("out.pdf");
                MergeRun run = runMerge(
                    first ? std::vector<std::string>{path, good} : std::vector<std::string>{good, path}, out,
                    testTime(), order);
                ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
                EXPECT_EQ(run.outcome.value.pageCount, 5);
                EXPECT_TRUE(qpdfCheckPasses(out));
                auto pdf = readBack(out);
                EXPECT_EQ(pdf->getAllPages().size(), 5u);
                EXPECT_EQ(pagesOutsideTheTree(*pdf), 0);
            }
        }
    }
}

}  // namespace
}  // namespace folimo::test
