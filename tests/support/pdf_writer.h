#pragma once
// Small, well-formed PDF files written by hand, so that tests need no tool to
// build their inputs. The one cross-reference writer of the tests.

#include <cstdio>
#include <string>
#include <vector>

namespace folimo::test {

// A PDF file from object bodies: object i+1 is bodies[i]. Object 1 must be
// the catalog. `trailerExtra` goes into the trailer dictionary as is.
inline std::string pdfFromObjects(const std::vector<std::string>& bodies, const std::string& version = "1.4",
                                  const std::string& trailerExtra = "") {
    std::string file = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    file += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        file += line;
    }
    file += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " + trailerExtra +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

// What a one-page document holds beside its page; entries go in as written.
struct OnePage {
    std::string content{};  // the page's content stream object (object 4); none when empty
    int width = 200;        // of the media box, 200 points high
    std::string catalogExtra{};
    std::string pageExtra{};
    std::string version = "1.4";
    std::string trailerExtra{};
};

inline std::string onePagePdf(const OnePage& page) {
    const auto extra = [](const std::string& entries) { return entries.empty() ? "" : " " + entries; };
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R" + extra(page.catalogExtra) + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(page.width) + " 200]" +
            (page.content.empty() ? "" : " /Contents 4 0 R") + extra(page.pageExtra) + " >>",
    };
    if (!page.content.empty()) {
        objects.push_back(page.content);
    }
    return pdfFromObjects(objects, page.version, page.trailerExtra);
}

// `pages` pages, each showing `label` and its page number.
inline std::string simplePdf(int pages, const std::string& label = "page") {
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    }
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                      " /MediaBox [0 0 200 200] >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i) {
        std::string text = "BT /F1 12 Tf 20 100 Td (" + label + " " + std::to_string(i + 1) + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                          "\nendstream");
    }
    return pdfFromObjects(objects);
}

}  // namespace folimo::test
