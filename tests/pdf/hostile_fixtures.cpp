/*
 * Builds whole PDF files in memory, each with a chosen kind of damage or excess, and returns them
 * as byte strings. Many builders list object bodies in number order and pass them to
 * pdfFromObjects. Those that need an object stream, a special cross-reference stream or
 * incremental updates lay the file out by hand: they note file.size() as they append an object,
 * then write those offsets into the table. The last kind takes finished bytes and patches them.
 * Object numbers are written literally inside the bodies, so moving a body in a list breaks the
 * references to it.
 */
#include "tests/pdf/hostile_fixtures.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/pdf_writer.h"

namespace folimo::test {

namespace {

std::string deflate(const std::string& data) {
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // finish() flushes what the compressor still holds and marks the buffer as ready; Pl_Buffer
    // refuses to give its contents before that.
    flate.finish();
    auto bytes = buffer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
}

// /Length counts `data` as passed, so a caller that compresses does so first and names the filter
// in `dict`. The newline before endstream is not counted.
std::string stream(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Fixes the page-tree root as object 2 wherever this catalog is used; kOnePageTree and page() go
// on to fix the page as object 3 and its content as object 4.
const char* const kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const char* const kOnePageTree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";

// `extra` lands inside the page dictionary, so it must be complete key and value pairs.
std::string page(const std::string& extra = "") {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + extra + " >>";
}

// One row of a cross-reference stream with /W [1 4 2].
std::string xrefRow(int type, std::size_t field2, int field3) {
    // Fields are big-endian and a row is 7 bytes: xrefRow(1, 300, 0) gives 01 00 00 01 2C 00 00.
    // Type 0 is a free object, type 1 holds an offset and a generation, type 2 the number of an
    // object stream and the index in it.
    std::string row(1, static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) {
        row.push_back(static_cast<char>((field2 >> shift) & 0xff));
    }
    row.push_back(static_cast<char>((field3 >> 8) & 0xff));
    row.push_back(static_cast<char>(field3 & 0xff));
    return row;
}

// Objects 1..n, then a cross-reference stream as object n+1 with `xrefDict`
// added to its dictionary; its rows are those of objects 0..n+1, then `moreRows`.
std::string withXrefStream(const std::vector<std::string>& bodies, const std::string& xrefDict,
                           const std::string& moreRows = "", bool deflated = false) {
    std::string file = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    // Taken before the stream object is appended, because the stream lists its own offset and
    // startxref repeats it.
    const std::size_t xref = file.size();
    std::string rows = xrefRow(0, 0, 0xffff);
    for (std::size_t offset : offsets) {
        rows += xrefRow(1, offset, 0);
    }
    rows += xrefRow(1, xref, 0) + moreRows;
    // /Size comes from `xrefDict` and is not checked against the rows, which lets callers claim a
    // wrong number of them. /Length stays true, since stream() measures the final bytes.
    file +=
        std::to_string(bodies.size() + 1) + " 0 obj\n" +
        stream("/Type /XRef /Root 1 0 R /W [1 4 2] " + xrefDict + (deflated ? " /Filter /FlateDecode" : ""),
               deflated ? deflate(rows) : rows) +
        "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

}  // namespace

// The nodes are objects 2 to levels + 1, then come the page and its content: with 3 levels, nodes
// 2, 3 and 4, page 5, content 6. At least one level is needed, or the page would itself be object
// 2 with the catalog as its parent.
std::string deepPageTree(int levels) {
    std::vector<std::string> objects = {kCatalog};
    for (int i = 0; i < levels; ++i) {
        const int self = 2 + i;
        std::string node = "<< /Type /Pages /Count 1 /Kids [" + std::to_string(self + 1) + " 0 R]";
        if (i > 0) {
            node += " /Parent " + std::to_string(self - 1) + " 0 R";
        }
        objects.push_back(node + " >>");
    }
    const int pageObject = 2 + levels;
    objects.push_back("<< /Type /Page /Parent " + std::to_string(pageObject - 1) +
                      " 0 R /MediaBox [0 0 9 9] /Contents " + std::to_string(pageObject + 1) + " 0 R >>");
    objects.push_back(pageContent("deep"));
    return pdfFromObjects(objects);
}

std::string objectChain(int links) {
    std::vector<std::string> objects = {kCatalog, kOnePageTree, page("/Resources << /Chain 5 0 R >>"),
                                        pageContent("chain")};
    for (int i = 0; i < links; ++i) {
        // The arrays start at object 5, so array i names object 6 + i. With 3 links, 5 names 6, 6
        // names 7, and 7 ends the chain with a plain number.
        objects.push_back(i + 1 < links ? "[" + std::to_string(6 + i) + " 0 R]" : "[0]");
    }
    return pdfFromObjects(objects);
}

std::string pageTreeCycle() {
    return pdfFromObjects(
        {kCatalog, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>", page(), pageContent("C")});
}

std::string objectStreamBomb(std::size_t decoded) {
    std::string array = "[";
    array.reserve(decoded + 2);
    // Grows from 1 byte in steps of 2, so it stops at `decoded` or one byte above; with the
    // closing bracket that is at most decoded + 2, the size reserved.
    while (array.size() < decoded) {
        array += "0 ";
    }
    array += "]";
    // Object 7 at offset 0 of the stream's data. The five bodies take numbers 1 to 5 and the
    // cross-reference stream takes 6, so 7 is the next one, and its row is the extra one passed
    // below (stream 5, index 0).
    const std::string header = "7 0 ";
    return withXrefStream(
        {kCatalog, kOnePageTree, page("/Bomb 7 0 R"), pageContent("objstm"),
         stream("/Type /ObjStm /N 1 /First " + std::to_string(header.size()) + " /Filter /FlateDecode",
                deflate(header + array))},
        "/Size 8", xrefRow(2, 5, 0));
}

std::string doubleFlateBomb(std::size_t decoded) {
    // One pass over equal bytes leaves output that is itself repetitive, so a second pass shrinks
    // it much further. The filter array names one filter per pass.
    const std::string data = deflate(deflate(std::string(decoded, '\0')));
    return pdfFromObjects(
        {kCatalog, kOnePageTree, page(), stream("/Filter [/FlateDecode /FlateDecode]", data)});
}

std::string kidsNamingOnePage(int fanOut) {
    std::string middle;
    std::string pages;
    for (int i = 0; i < fanOut; ++i) {
        middle += "3 0 R ";
        pages += "4 0 R ";
    }
    // Multiplied as long long, since the square no longer fits a 32-bit int from a fan-out of
    // 46341. A fan-out of 1000 gives a root /Count of 1000000 and an inner /Count of 1000.
    const std::string total = std::to_string(static_cast<long long>(fanOut) * fanOut);
    return pdfFromObjects(
        {kCatalog, "<< /Type /Pages /Kids [" + middle + "] /Count " + total + " >>",
         "<< /Type /Pages /Parent 2 0 R /Kids [" + pages + "] /Count " + std::to_string(fanOut) + " >>",
         "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 9 9] /Contents 5 0 R >>", pageContent("fan")});
}

std::string xrefStreamClaimingRows(long long rows) {
    // The data holds six rows, for objects 0 to 5, whatever `rows` says; /Size and /Index alone
    // make the claim.
    return withXrefStream({kCatalog, kOnePageTree, page(), pageContent("rows")},
                          "/Size " + std::to_string(rows) + " /Index [0 " + std::to_string(rows) + "]");
}

std::string xrefPredictorColumns(long long columns) {
    // The rows are compressed as they are, without the per-row filter bytes that a PNG predictor
    // reads, so the dictionary disagrees with the data for any number of columns.
    return withXrefStream({kCatalog, kOnePageTree, page(), pageContent("predictor")},
                          "/Size 6 /DecodeParms << /Predictor 12 /Columns " + std::to_string(columns) + " >>",
                          "", true);
}

std::string badKid(const std::string& kid) {
    // /Count includes the bad kid. Object 5 is a stream that no other object names, there so that
    // "5 0 R" can lead to something that exists but is no page.
    return pdfFromObjects({kCatalog, "<< /Type /Pages /Kids [" + kid + " 3 0 R] /Count 2 >>", page(),
                           pageContent("kid"), stream("", "not a page")});
}

std::string pageTreeSharedWith(const std::string& catalogExtra) {
    // The root carries /Title as a bookmark does, and the page /T as a form field does, so each
    // has an entry of the role `catalogExtra` may give it.
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
                           "<< /Type /Pages /Kids [3 0 R] /Count 1 /Title (root) >>", page("/T (page)"),
                           pageContent("shared")});
}

std::string zeroedXref(int pages) {
    std::string bytes = simplePdf(pages);
    const std::size_t table = bytes.find("xref\n");
    // The pattern begins right after an entry's ten offset digits, hence the step back of 10
    // below. The free entry of object 0 ends in "f" and does not match. Digits are replaced by as
    // many digits, so no other byte moves.
    std::size_t at = bytes.find(" 00000 n \n", table);
    while (at != std::string::npos) {
        bytes.replace(at - 10, 10, "0000000000");
        at = bytes.find(" 00000 n \n", at + 1);
    }
    return bytes;
}

std::string pagesOffsetWrong(int pages) {
    std::string bytes = simplePdf(pages);
    // The second entry is object 2, the page-tree root: point it at object 1.
    const std::size_t entry = bytes.find(" 00000 n \n", bytes.find("xref\n")) + 10;
    // The pattern is ten characters long, so 10 past its first match is where the next entry
    // begins. An offset of the same width keeps the rest of the file in place.
    bytes.replace(entry, 10, "0000000009");
    return bytes;
}

std::string formNamingItself() {
    return pdfFromObjects(
        {kCatalog, kOnePageTree, page("/Resources << /XObject << /X 5 0 R >> >>"), stream("", "/X Do"),
         stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /X 5 0 R >> >>",
                "/X Do")});
}

std::string largeContent(std::size_t size, char fill) {
    // The leading "%" makes the whole stream a comment, so the fill is never read as operators,
    // provided it is not a line end. Two calls with the same size and different fills give files
    // of equal length, which the test that rewrites its input in place relies on.
    const std::string data = "% " + std::string(size, fill) + "\n";
    return pdfFromObjects({kCatalog, kOnePageTree, page(), stream("", data)});
}

std::string pageWithEntries(int pages, int damaged, const std::string& entries) {
    // The empty second body holds the place of the page-tree root, which can be written only once
    // the kids are known.
    std::vector<std::string> objects = {kCatalog, ""};
    std::string kids;
    for (int i = 1; i <= pages; ++i) {
        // Page i is object 2i + 1 and its content 2i + 2: page 1 is object 3, page 2 is object 5.
        // `entries` stands in for /Parent altogether, so a caller that wants a valid parent must
        // include it.
        const int self = static_cast<int>(objects.size()) + 1;
        kids += std::to_string(self) + " 0 R ";
        objects.push_back("<< /Type /Page /MediaBox [0 0 200 200] /Contents " + std::to_string(self + 1) +
                          " 0 R " + (i == damaged ? entries : "/Parent 2 0 R") + " >>");
        objects.push_back(pageContent("p" + std::to_string(i)));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return pdfFromObjects(objects);
}

std::string innerNodeWithEntries(const std::string& entries) {
    return pdfFromObjects({kCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>",
                           "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 " + entries + " >>",
                           "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 9 9] >>",
                           "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 9 9] >>"});
}

std::string pageInObjectStreamWithEntries(const std::string& entries) {
    const std::string tree = kOnePageTree;
    // Pairs of object number and offset, counted from /First, the end of this header. The tree is
    // 41 bytes and a newline follows it, so the page begins at 42 and the header reads "2 0 3 42
    // ".
    const std::string header = "2 0 3 " + std::to_string(tree.size() + 1) + " ";
    const std::string held = header + tree + "\n" + page(entries) + "\n";
    const std::vector<std::string> direct = {
        kCatalog, pageContent("objstm"),
        stream("/Type /ObjStm /N 2 /First " + std::to_string(header.size()), held)};
    // Objects 2 and 3 live in the object stream, so the bodies written directly are numbered with
    // a gap; offsets[1] belongs to object 4.
    const int numbers[] = {1, 4, 5};
    std::string file = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < direct.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(numbers[i]) + " 0 obj\n" + direct[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    // Without /Index the rows stand for objects 0, 1, 2 and so on, so their order here must follow
    // the object numbers.
    const std::string rows = xrefRow(0, 0, 0xffff) + xrefRow(1, offsets[0], 0) + xrefRow(2, 5, 0) +
                             xrefRow(2, 5, 1) + xrefRow(1, offsets[1], 0) + xrefRow(1, offsets[2], 0) +
                             xrefRow(1, xref, 0);
    return file + "6 0 obj\n" + stream("/Type /XRef /Root 1 0 R /W [1 4 2] /Size 7", rows) +
           "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

namespace {

std::string textContent(const std::string& text) {
    // `text` goes into a PDF literal string without escaping: keep backslashes and unbalanced
    // parentheses out of it.
    return stream("", "BT /F1 12 Tf 20 100 Td (" + text + ") Tj ET");
}

const char* const kFontResources =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// Resources are fixed as object 8, so a file using this must put kFontResources there.
std::string textPage(int contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 8 0 R /Contents " +
           std::to_string(contents) + " 0 R >>";
}

}  // namespace

std::string xrefStreamNumbered13(bool damaged) {
    // Objects 3 and 4 (the pages) in object stream 7; 9 to 12 free.
    const std::string held3 = textPage(5);
    const std::string held4 = textPage(6);
    const std::string header = "3 0 4 " + std::to_string(held3.size() + 1) + " ";
    const std::string held = header + held3 + "\n" + held4 + "\n";
    const std::vector<std::pair<int, std::string>> direct = {
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {5, textContent("first page")},
        {6, textContent("second page")},
        {7, stream("/Type /ObjStm /N 2 /First " + std::to_string(header.size()), held)},
        {8, kFontResources}};
    std::string file = "%PDF-1.7\n";
    std::map<int, std::size_t> offsets;
    for (const auto& [number, body] : direct) {
        offsets[number] = file.size();
        file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    // A spare newline for the damaged form to remove, so that the endobj before it keeps its own
    // line end.
    file += "\n";
    const std::size_t xref = file.size();
    std::string rows = xrefRow(0, 0, 0xffff) + xrefRow(1, offsets[1], 0) + xrefRow(1, offsets[2], 0) +
                       xrefRow(2, 7, 0) + xrefRow(2, 7, 1);
    for (int number = 5; number <= 8; ++number) {
        rows += xrefRow(1, offsets[number], 0);
    }
    // These free rows keep the count in step: without them the row of object 13 would be read as
    // that of object 9.
    for (int number = 9; number <= 12; ++number) {
        rows += xrefRow(0, 0, 0);
    }
    rows += xrefRow(1, xref, 0);
    file += "13 0 obj\n" + stream("/Type /XRef /Root 1 0 R /W [1 4 2] /Size 14", rows) +
            "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    if (damaged) {
        // Everything from "13 0 obj" on moves back one byte while startxref keeps the old offset,
        // which now falls on the "3". Objects before it keep correct offsets.
        file.erase(xref - 1, 1);
    }
    return file;
}

std::string updatesWithoutRootAndPageUnderGeneration1000() {
    std::string file = "%PDF-1.4\n";
    std::map<int, std::size_t> offsets;
    // Adding a number again overwrites its offset, so the table for one version must be written
    // before the next version is added.
    auto add = [&](int number, const std::string& body) {
        offsets[number] = file.size();
        file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    // Writes one subsection per object and returns the table's own offset for the next /Prev.
    // Passing 0 as `generation1000` marks no object, because number 0 takes the free-entry branch.
    auto table = [&](const std::vector<int>& numbers, int generation1000, const std::string& trailer) {
        const std::size_t at = file.size();
        file += "xref\n";
        for (int number : numbers) {
            char line[64];
            if (number == 0) {
                std::snprintf(line, sizeof line, "0 1\n0000000000 65535 f \n");
            } else {
                std::snprintf(line, sizeof line, "%d 1\n%010zu %05d n \n", number, offsets[number],
                              number == generation1000 ? 1000 : 0);
            }
            file += line;
        }
        file += "trailer\n" + trailer + "\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        return at;
    };
    add(1, kCatalog);
    add(2, kOnePageTree);
    add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R /Contents 4 0 R >>");
    add(4, textContent("only page"));
    add(5, kFontResources);
    const std::size_t first = table({0, 1, 2, 3, 4, 5}, 3, "<< /Size 6 /Root 1 0 R >>");
    add(6, "<< /Producer (first update) >>");
    const std::size_t second =
        table({6}, 0, "<< /Size 7 /Root 1 0 R /Info 6 0 R /Prev " + std::to_string(first) + " >>");
    add(6, "<< /Producer (second update) >>");
    // A reader that follows /Prev from here still meets /Root in the two older trailers.
    table({6}, 0, "<< /Size 7 /Voot 1 0 R /Info 6 0 R /Prev " + std::to_string(second) + " >>");
    return file;
}

namespace {

std::string lengthZeroed(const std::string& pdf, std::size_t length) {
    std::string bytes = pdf;
    // Skips the 8 characters of "/Length " to reach the digits. `length` must be a position that
    // was found.
    const std::size_t at = length + 8;
    std::size_t end = at;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') {
        ++end;
    }
    bytes.replace(at, end - at, "0");
    return bytes;
}

}  // namespace

std::string firstLengthZeroed(const std::string& pdf) {
    return lengthZeroed(pdf, pdf.find("/Length "));
}

std::string lastObjectStreamLengthZeroed(const std::string& pdf) {
    // Searches forward from the last /ObjStm, so that stream's dictionary must write /Type before
    // /Length; otherwise the length of a later stream would be found.
    return lengthZeroed(pdf, pdf.find("/Length ", pdf.rfind("/ObjStm")));
}

std::string updateNamingAMissingPageTree(const std::string& pdf) {
    std::string bytes = pdf;
    const std::size_t startxref = bytes.rfind("startxref");
    const long long previous = std::atoll(bytes.c_str() + startxref + 9);
    const std::size_t size = bytes.rfind("/Size ");
    // /Size is one above the highest object number, so it serves as the number of the new catalog,
    // and the one after it is unused. With /Size 6 the catalog is object 6 and names object 7,
    // which nothing defines.
    const long long catalog = std::atoll(bytes.c_str() + size + 6);
    // Turns "/Length 58" into "/Length 0058": the same value, but the bytes after it move by two.
    // The old startxref value was read earlier and goes into /Prev unadjusted, while the offsets
    // taken below are measured after the shift and are right.
    bytes.insert(bytes.find("/Length ") + 8, "00");
    bytes += "\n";
    const std::size_t at = bytes.size();
    const std::string number = std::to_string(catalog);
    bytes += number + " 0 obj\n<< /Type /Catalog /Pages " + std::to_string(catalog + 1) + " 0 R >>\nendobj\n";
    const std::size_t xref = bytes.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    bytes += "xref\n0 1\n0000000000 65535 f \n" + number + " 1\n" + entry + "trailer\n<< /Size " +
             std::to_string(catalog + 1) + " /Root " + number + " 0 R /Prev " + std::to_string(previous) +
             " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return bytes;
}

std::string duplicatedKeyInAnObjectStream() {
    const std::string held =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R /Contents 4 0 R "
        "/Tabs /S /Tabs /S >>";
    const std::string header = "3 0 ";
    // The empty third body marks the page, which is held in the object stream: the first loop
    // writes nothing for it, and the second gives it a type 2 row pointing at stream 6, index 0.
    const std::vector<std::string> bodies = {
        kCatalog,
        kOnePageTree,
        "",
        textContent("twice"),
        kFontResources,
        stream("/Type /ObjStm /N 1 /First " + std::to_string(header.size()), header + held)};
    std::string file = "%PDF-1.7\n";
    std::vector<std::size_t> offsets(bodies.size(), 0);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (!bodies[i].empty()) {
            offsets[i] = file.size();
            file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
        }
    }
    const std::size_t xref = file.size();
    std::string rows = xrefRow(0, 0, 0xffff);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        rows += bodies[i].empty() ? xrefRow(2, 6, 0) : xrefRow(1, offsets[i], 0);
    }
    rows += xrefRow(1, xref, 0);
    return file + "7 0 obj\n" + stream("/Type /XRef /Root 1 0 R /W [1 4 2] /Size 8", rows) +
           "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

std::string pageInObjectStreamBomb(std::size_t decoded) {
    std::string array = "[";
    array.reserve(decoded + 2);
    while (array.size() < decoded) {
        array += "0 ";
    }
    array += "]";
    const std::string header = "3 0 ";
    const std::vector<std::string> direct = {
        kCatalog, kOnePageTree, pageContent("bomb"),
        stream("/Type /ObjStm /N 1 /First " + std::to_string(header.size()) + " /Filter /FlateDecode",
               deflate(header + page("/Bomb " + array)))};
    const int numbers[] = {1, 2, 4, 5};
    std::string file = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < direct.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(numbers[i]) + " 0 obj\n" + direct[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    const std::string rows = xrefRow(0, 0, 0xffff) + xrefRow(1, offsets[0], 0) + xrefRow(1, offsets[1], 0) +
                             xrefRow(2, 5, 0) + xrefRow(1, offsets[2], 0) + xrefRow(1, offsets[3], 0) +
                             xrefRow(1, xref, 0);
    return file + "6 0 obj\n" + stream("/Type /XRef /Root 1 0 R /W [1 4 2] /Size 7", rows) +
           "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace folimo::test
