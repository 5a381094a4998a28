// The default appearance (/DA) and alignment (/Q) that each field of a merged
// document takes from itself, the fields above it or its form: the same as
// in the input it came from, whatever the other inputs' forms say.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {
namespace {

// One page of fields of every kind: a text field, a radio group, a text
// field under a field without a type, a choice field with its own /DA and
// /Q, a text field under a field with its own, a check box; the others have
// none. The form's /DR names `font` /Helv; `formExtra` goes into the form.
std::string formDocument(const std::string& marker, const std::string& formExtra, const std::string& font) {
    const std::string widget = "/Type /Annot /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R";
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Annots [6 0 R 8 0 R 16 0 R 10 0 R 11 0 R 13 0 R 14 0 R] >>",
        pageContent(marker),
        "<< /Fields [6 0 R 7 0 R 9 0 R 11 0 R 12 0 R 14 0 R] /DR << /Font << /Helv 15 0 R >> >> " +
            formExtra + " >>",
        "<< /FT /Tx /T (text) " + widget + " >>",
        "<< /FT /Btn /Ff 49152 /T (radio) /V /a /Kids [8 0 R 16 0 R] >>",
        "<< " + widget + " /Parent 7 0 R /AS /a >>",
        "<< /T (group) /Kids [10 0 R] >>",
        "<< /FT /Tx /T (inner) /Parent 9 0 R " + widget + " >>",
        "<< /FT /Ch /T (choice) /DA (/Helv 7 Tf 1 0 0 rg) /Q 2 " + widget + " >>",
        "<< /T (styled) /DA (/Helv 5 Tf 0 g) /Q 1 /Kids [13 0 R] >>",
        "<< /FT /Tx /T (plain) /Parent 12 0 R " + widget + " >>",
        "<< /FT /Btn /T (check) /V /Off /AS /Off " + widget + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /" + font + " >>",
        "<< " + widget + " /Parent 7 0 R /AS /Off >>",
    });
}

// The value of `key` a reader takes for `widget`: its own or the nearest
// field's above it (an empty /DA counts as none, as readers take it), else
// the form's.
QPDFObjectHandle inherited(QPDFObjectHandle widget, QPDFObjectHandle form, const std::string& key) {
    auto given = [&](QPDFObjectHandle value) {
        return key == "/Q" ? value.isInteger() : value.isString() && !value.getStringValue().empty();
    };
    QPDFObjectHandle node = widget;
    for (int depth = 0; node.isDictionary() && depth < 10000; ++depth, node = node.getKey("/Parent")) {
        if (given(node.getKey(key))) {
            return node.getKey(key);
        }
    }
    return given(form.getKey(key)) ? form.getKey(key) : QPDFObjectHandle::newNull();
}

// Each widget's appearance as a reader makes it: its /DA with each font name
// replaced by the font the form's /DR gives it, and its /Q (0 by default).
std::vector<std::string> looks(QPDFObjectHandle page, QPDFObjectHandle form) {
    QPDFObjectHandle fonts = form.getKey("/DR").getKey("/Font");
    std::vector<std::string> found;
    for (auto& widget : page.getKey("/Annots").aitems()) {
        QPDFObjectHandle da = inherited(widget, form, "/DA");
        std::string look = da.isString() ? "" : "no /DA";
        std::string text = da.isString() ? da.getStringValue() : "";
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find(' ', at);
            end = end == std::string::npos ? text.size() : end;
            const std::string token = text.substr(at, end - at);
            QPDFObjectHandle font = token[0] == '/' ? fonts.getKey(token) : QPDFObjectHandle::newNull();
            look += (font.isDictionary() ? font.getKey("/BaseFont").unparse() : token) + " ";
            at = end + 1;
        }
        QPDFObjectHandle q = inherited(widget, form, "/Q");
        found.push_back(look + "| Q " + std::to_string(q.isInteger() ? q.getIntValue() : 0));
    }
    return found;
}

struct Input {
    std::string formExtra;
    std::string font;
};

struct Case {
    std::string what;
    std::vector<Input> inputs;
    std::string outputDa;  // the merged form's /DA, or "none"
};

TEST(FormDefaults, EveryFieldKeepsTheAppearanceAndAlignmentOfItsInput) {
    const std::vector<Case> cases = {
        {"first form without /DA", {{"", "Courier"}, {"/DA (/Helv 0 Tf 0 g)", "Helvetica"}}, "none"},
        {"both with /DA, the names clash",
         {{"/DA (/Helv 9 Tf 0 g)", "Courier"}, {"/DA (/Helv 0 Tf 0 g)", "Helvetica"}},
         "/Helv 9 Tf 0 g"},
        {"both with /DA, the same font",
         {{"/DA (/Helv 9 Tf 0 g)", "Courier"}, {"/DA (/Helv 0 Tf 1 g)", "Courier"}},
         "/Helv 9 Tf 0 g"},
        {"later form without /DA", {{"/DA (/Helv 9 Tf 0 g)", "Courier"}, {"", "Helvetica"}}, "none"},
        {"first form with /Q only", {{"/Q 1", "Courier"}, {"", "Courier"}}, "none"},
        {"later form with /Q only", {{"", "Courier"}, {"/Q 2", "Courier"}}, "none"},
        {"both with /Q", {{"/Q 1 /DA (/Helv 9 Tf 0 g)", "Courier"}, {"/Q 2", "Courier"}}, "none"},
        {"three forms",
         {{"/DA (/Helv 9 Tf 0 g) /Q 2", "Courier"},
          {"", "Times-Roman"},
          {"/DA (/Helv 0 Tf 0 g) /Q 1", "Helvetica"}},
         "none"},
        {"three forms, the last without /DA",
         {{"/DA (/Helv 9 Tf 0 g)", "Courier"}, {"/DA (/Helv 9 Tf 0 g)", "Courier"}, {"", "Helvetica"}},
         "none"},
        {"three forms, the first two alike",
         {{"/DA (/Helv 9 Tf 0 g) /Q 2", "Courier"},
          {"/DA (/Helv 9 Tf 0 g) /Q 2", "Courier"},
          {"/DA (/Helv 0 Tf 0 g)", "Helvetica"}},
         "/Helv 9 Tf 0 g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> paths;
        std::vector<std::vector<std::string>> expected;
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            paths.push_back(dir.file("in" + std::to_string(i) + ".pdf"));
            writeFile(paths.back(),
                      formDocument("P" + std::to_string(i), c.inputs[i].formExtra, c.inputs[i].font));
            auto input = readBack(paths.back());
            expected.push_back(looks(input->getAllPages().at(0), input->getRoot().getKey("/AcroForm")));
        }
        MergeRun run = runMerge(paths, dir.file("out.pdf"));
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        auto pdf = readBack(dir.file("out.pdf"));
        QPDFObjectHandle form = pdf->getRoot().getKey("/AcroForm");
        auto pages = pdf->getAllPages();
        ASSERT_EQ(pages.size(), c.inputs.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(looks(pages[i], form), expected[i]) << "input " << i + 1;
        }
        QPDFObjectHandle da = form.getKey("/DA");
        EXPECT_EQ(da.isString() ? da.getStringValue() : "none", c.outputDa);
        // The first input's /Q stays the form's.
        auto first = readBack(paths[0]);
        QPDFObjectHandle firstForm = first->getRoot().getKey("/AcroForm");
        EXPECT_EQ(form.getKey("/Q").unparse(), firstForm.getKey("/Q").unparse());
    }
}

// A later form's tree that loops back on itself, holds kids that are no
// dictionaries and goes thousands of fields deep: the walk that gives the
// form's values ends, and the deepest widget still takes them.
TEST(FormDefaults, HostileFieldTreesAreWalkedToTheirEnd) {
    TempDir dir;
    writeFile(dir.file("first.pdf"), formDocument("A", "/DA (/Helv 9 Tf 0 g) /Q 1", "Courier"));
    constexpr int kDepth = 3000;
    // Objects 6 .. 6 + kDepth - 1 are fields, each the only field above the next; the
    // last is the page's widget, and its kids lead back to the top.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [" +
            std::to_string(5 + kDepth) + " 0 R] >>",
        pageContent("B"),
        "<< /Fields [6 0 R 6 0 R] /DA (/Cour 0 Tf 0 g) >>",
    };
    for (int i = 0; i < kDepth; ++i) {
        const int number = 6 + i;
        const std::string parent = i == 0 ? "" : " /Parent " + std::to_string(number - 1) + " 0 R";
        if (i + 1 < kDepth) {
            objects.push_back("<< /T (f" + std::to_string(i) + ") /Kids [" + std::to_string(number + 1) +
                              " 0 R 42 (x) null]" + parent + " >>");
        } else {
            objects.push_back(
                "<< /FT /Tx /T (leaf) /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R" + parent +
                " /Kids [6 0 R " + std::to_string(number) + " 0 R] >>");
        }
    }
    writeFile(dir.file("second.pdf"), pdfFromObjects(objects));
    MergeRun run = runMerge({dir.file("first.pdf"), dir.file("second.pdf")}, dir.file("out.pdf"));
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
    auto pdf = readBack(dir.file("out.pdf"));
    QPDFObjectHandle form = pdf->getRoot().getKey("/AcroForm");
    QPDFObjectHandle page = pdf->getAllPages().at(1);
    QPDFObjectHandle leaf = page.getKey("/Annots").getArrayItem(0);
    EXPECT_EQ(inherited(leaf, form, "/DA").getStringValue(), "/Cour 0 Tf 0 g");
    EXPECT_EQ(inherited(leaf, form, "/Q").getIntValue(), 0);
    EXPECT_EQ(form.getKey("/DA").getStringValue(), "/Helv 9 Tf 0 g");
}

}  // namespace
}  // namespace folimo::test
