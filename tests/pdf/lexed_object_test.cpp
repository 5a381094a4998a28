// Copying objects straight from an input's bytes: the lexer on its own (what
// it copies as written, what it leaves to qpdf), and merges that copy from
// bytes compared with merges that read every object through qpdf: the two
// must write the same document.

#include "pdf/read/lexed_object.h"

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pdf/read/input_files.h"
#include "pdf/write/object_writer.h"
#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {
namespace {

using pdf::LexedObject;
using pdf::LexResult;

std::string writeFixture(const TempDir& dir, const std::string& name, const std::string& bytes) {
    writeFile(dir.file(name), bytes);
    return dir.file(name);
}

// Reads `7 0 obj <value> endobj` and writes it back with reference i as
// object 100 + i.
struct Lexed {
    LexResult read;
    std::string text;
    bool stream = false;
};

Lexed lex(const std::string& value) {
    const std::string bytes = "7 0 obj\n" + value + "\nendobj\n";
    LexedObject object;
    Lexed lexed{pdf::lexObject(bytes.data(), bytes.size(), 7, 0, object), "", object.stream};
    if (lexed.read == LexResult::Done) {
        std::vector<int> numbers;
        for (std::size_t i = 0; i < object.references.size(); ++i) {
            numbers.push_back(100 + static_cast<int>(i));
        }
        lexed.text = pdf::renumberedText(object, numbers, {"/Length"});
    }
    return lexed;
}

TEST(ObjectLexer, CopiesWhatItUnderstandsAndLeavesTheRestToQpdf) {
    struct Case {
        const char* value;
        LexResult read;
        const char* text;  // when Done
    };
    const Case cases[] = {
        // Copied as written, references renumbered, white space made minimal.
        {"<< /Z 1  /A [ 1 2 0 R 3 4 R ] >>", LexResult::Done, "<</Z 1/A[1 100 0 R 101 0 R]>>"},
        {"[ /a /b 1 -2 +3 4. -.5 true false null ]", LexResult::Done,
         "[/a/b 1 -2 +3 4. -.5 true false null]"},
        {"<< /S (a\\)b(c)) /H <0a 1B> /E () >>", LexResult::Done, "<</S(a\\)b(c))/H<0a 1B>/E()>>"},
        {"% a comment\n<< /K % another\n/V >>", LexResult::Done, "<</K/V>>"},
        {"<< /Gone null /Kept 5 0 R /N [null] >>", LexResult::Done, "<</Kept 100 0 R/N[null]>>"},
        {"<</A<</B[[]]>>>>", LexResult::Done, "<</A<</B[[]]>>>>"},
        {"42", LexResult::Done, "42"},
        {"(top)", LexResult::Done, "(top)"},
        // Integers told from references by what follows them.
        {"[ 500 600 700 1 2 ]", LexResult::Done, "[500 600 700 1 2]"},
        {"[1 2/N 3 4]5 6 R]", LexResult::Unsupported, ""},
        {"[1 2/N 3 4 5 6 R]", LexResult::Done, "[1 2/N 3 4 100 0 R]"},
        {"[ 1 2 % a comment\n R 3 ]", LexResult::Done, "[100 0 R 3]"},
        {"[ 1\n2\rR 3 4(s)5 6<00>]", LexResult::Done, "[100 0 R 3 4(s)5 6<00>]"},
        {"[ 1 +2 R ]", LexResult::Done, "[100 0 R]"},
        {"[ 1 2 RG ]", LexResult::Unsupported, ""},
        {"[ 1 2.5 R ]", LexResult::Unsupported, ""},
        // The lexer stops; qpdf reads these.
        {"<< /K /A#20B >>", LexResult::Unsupported, ""},           // a name with an escape
        {"<< /A#42 1 >>", LexResult::Unsupported, ""},             // a key with one
        {"<< /A 1 /A 2 >>", LexResult::Unsupported, ""},           // a duplicate key
        {"[ 99999999999999999999 ]", LexResult::Unsupported, ""},  // beyond 64 bits
        {"[ 1 2 3 ] garbage", LexResult::Unsupported, ""},         // no endobj
        {"<< /K bogus >>", LexResult::Unsupported, ""},            // an unknown keyword
        {"[ 0 0 R ]", LexResult::Unsupported, ""},                 // a reference to object 0
        {"[ 1 -1 R ]", LexResult::Unsupported, ""},                // a negative generation
        {"[ 3000000000 0 R ]", LexResult::Unsupported, ""},        // a number beyond int
        {"<< /K / >>", LexResult::Unsupported, ""},                // the empty name
        {"<< 1 2 >>", LexResult::Unsupported, ""},                 // a key that is no name
        {"<< /K <zz> >>", LexResult::Unsupported, ""},             // a damaged hex string
        {"1 0 R", LexResult::Unsupported, ""},                     // a reference as the whole object
        {"{ }", LexResult::Unsupported, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Lexed lexed = lex(c.value);
        EXPECT_EQ(lexed.read, c.read);
        if (c.read == LexResult::Done) {
            EXPECT_EQ(lexed.text, c.text);
        }
    }
    // Nesting deeper than qpdf reads.
    EXPECT_EQ(lex(std::string(300, '[') + std::string(300, ']')).read, LexResult::Unsupported);
    EXPECT_EQ(lex(std::string(200, '[') + std::string(200, ']')).read, LexResult::Done);
}

TEST(ObjectLexer, TruncatedBytesAskForMore) {
    const std::string whole = "7 0 obj\n<< /A (x) /B [1 2 0 R] /C <00> >>\nendobj\n";
    for (std::size_t cut = 0; cut + 1 < whole.size(); ++cut) {
        LexedObject object;
        EXPECT_EQ(pdf::lexObject(whole.data(), cut, 7, 0, object), LexResult::NeedMore) << cut;
    }
    LexedObject object;
    EXPECT_EQ(pdf::lexObject(whole.data(), whole.size(), 8, 0, object),
              LexResult::Unsupported);  // another number
}

TEST(ObjectLexer, StreamsAndTheirEnd) {
    const std::string bytes = "7 0 obj\n<< /Length 3 /Filter [] >>\nstream\r\nabc\nendstream\nendobj\n";
    LexedObject object;
    ASSERT_EQ(pdf::lexObject(bytes.data(), bytes.size(), 7, 0, object), LexResult::Done);
    EXPECT_TRUE(object.stream);
    EXPECT_EQ(bytes.substr(object.dataAt, 3), "abc");
    EXPECT_TRUE(pdf::endsStream(bytes.data(), bytes.size(), object.dataAt + 3));
    EXPECT_FALSE(pdf::endsStream(bytes.data(), bytes.size(), object.dataAt + 2));
    const std::string misspelt = "abc\nendstream\neniobj\n";  // qpdf warns: copied through it
    EXPECT_FALSE(pdf::endsStream(misspelt.data(), misspelt.size(), 3));
    EXPECT_EQ(pdf::renumberedText(object, {}, {"/Length"}), "/Filter[]");
    // A carriage return alone after `stream`: qpdf warns and guesses; so does the lexer not.
    const std::string cr = "7 0 obj\n<< /Length 3 >>\nstream\rabc\nendstream\nendobj\n";
    EXPECT_EQ(pdf::lexObject(cr.data(), cr.size(), 7, 0, object), LexResult::Unsupported);
}

// Decoded where qpdf can, else as stored.
std::string streamData(QPDFObjectHandle stream) {
    std::shared_ptr<Buffer> data;
    try {
        data = stream.getStreamData(qpdf_dl_generalized);
    } catch (const std::exception&) {
        data = stream.getRawStreamData();
    }
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// Every object of a document from its catalog, in an order and with
// numbers of its own, so that two writings of one document compare equal
// whatever numbers and key order each gave.
std::string canonical(QPDF& pdf) {
    std::map<QPDFObjGen, int> ids;
    std::deque<QPDFObjectHandle> queue;
    auto idOf = [&](QPDFObjectHandle object) {
        auto [it, fresh] = ids.emplace(object.getObjGen(), static_cast<int>(ids.size()) + 1);
        if (fresh) {
            queue.push_back(object);
        }
        return it->second;
    };
    std::string out;
    // An object's value, its references as the numbers of this walk.
    auto put = [&](QPDFObjectHandle value) {
        struct Item {
            QPDFObjectHandle value;
            std::string before;
            bool top = false;
        };
        std::vector<Item> todo{{value, "", true}};
        while (!todo.empty()) {
            Item item = todo.back();
            todo.pop_back();
            out += item.before;
            QPDFObjectHandle v = item.value;
            if (!v.isInitialized()) {
                continue;
            }
            if (v.isIndirect() && !item.top) {
                out += v.isNull() ? "null " : "#" + std::to_string(idOf(v)) + " ";
            } else if (v.isArray()) {
                out += "[";
                todo.push_back({QPDFObjectHandle(), "]", false});
                auto items = v.getArrayAsVector();
                for (auto it = items.rbegin(); it != items.rend(); ++it) {
                    todo.push_back({*it, "", false});
                }
            } else if (v.isDictionary() || v.isStream()) {
                QPDFObjectHandle dict = v.isStream() ? v.getDict() : v;
                out += "<<";
                todo.push_back({QPDFObjectHandle(), ">>", false});
                auto entries = dict.getDictAsMap();
                for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                    const bool streamPart =
                        v.isStream() &&
                        (it->first == "/Length" || it->first == "/Filter" || it->first == "/DecodeParms");
                    if (!streamPart && !(it->second.isNull() && !it->second.isIndirect())) {
                        todo.push_back({it->second, it->first + " ", false});
                    }
                }
                if (v.isStream()) {
                    out += "data(" + streamData(v) + ")";
                }
            } else {
                out += v.unparseResolved() + " ";
            }
        }
    };
    idOf(pdf.getRoot());
    while (!queue.empty()) {
        QPDFObjectHandle object = queue.front();
        queue.pop_front();
        out += std::to_string(ids.at(object.getObjGen())) + ": ";
        put(object);
        out += "\n";
    }
    return out;
}

std::string merged(const std::vector<std::string>& inputs, const std::string& output, bool fromBytes) {
    std::FILE* file = std::fopen(output.c_str(), "w+b");
    pdf::WriteRequest request;
    request.inputs = inputs;
    request.out = file;
    request.outDescription = output;
    request.timeOfWriting = testTime();
    request.copyFromInputBytes = fromBytes;
    Outcome<pdf::MergeStats> outcome = pdf::writeMergedDocument(request);
    std::fclose(file);
    if (!outcome.ok()) {
        return "failed: " + outcome.failure->text();
    }
    return canonical(*readBack(output));
}

void expectSameBothWays(TempDir& dir, const std::vector<std::string>& inputs) {
    const std::string fromBytes = merged(inputs, dir.file("bytes.pdf"), true);
    const std::string throughQpdf = merged(inputs, dir.file("qpdf.pdf"), false);
    EXPECT_EQ(fromBytes, throughQpdf);
    EXPECT_LE(std::filesystem::file_size(dir.file("bytes.pdf")),
              std::filesystem::file_size(dir.file("qpdf.pdf")) + 64);
}

// What the merge changes in a later input (a renamed field under a new
// parent, dropped structure parents, rewritten destinations, bookmarks)
// must be written from qpdf's model, never from the file's bytes; objects
// it never reads, damaged ones and references to nothing come out as qpdf
// reads them.
TEST(RawCopy, MergesWriteTheSameDocumentAsThroughQpdf) {
    TempDir dir;
    const std::string content = "BT /F1 12 Tf 20 100 Td (hello) Tj ET";
    const std::string padded = content + std::string(200, ' ');
    const std::string later = pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 19 0 R /DR << /Font 18 0 R >> >> /Outlines 8 0 "
        "R "
        "/Names << /Dests << /Names [(here) [3 0 R /Fit]] >> >> /StructTreeRoot 10 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /StructParents 4 /Annots [5 0 R 6 0 R] "
        "/Contents [4 0 R 11 0 R 12 0 R] /Resources << /Font << /F1 7 0 R >> /Properties << /P 13 0 R >> >> "
        ">>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (value) /Rect [0 0 10 10] /P 3 0 R "
        "/StructParent 5 >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /Dest (here) >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
        "<< /Title (mark) /Parent 8 0 R /Dest (here) >>",
        "<< /Type /StructTreeRoot /K [] >>",
        // A damaged length: qpdf finds the data's end itself.
        "<< /Length 5 >>\nstream\n" + content + "\nendstream",
        // Unfiltered and long enough to be compressed, with an indirect length.
        "<< /Length 14 0 R >>\nstream\n" + padded + "\nendstream",
        "<< /Z 1 /A [15 0 R 99 0 R 16 0 R 3 0 R] /Gone null /Str (a\\051b) /Deep [[<< /K 17 0 R >>]] >>",
        std::to_string(padded.size()),
        "<< /Leaf true >>",
        "null",
        "[1 2 3]",
        "<< /F1 7 0 R >>",  // the form's fonts and fields, which merging forms adds to
        "[5 0 R]",
    });
    const std::string laterPath = writeFixture(dir, "later.pdf", later);
    const std::string plainPath = writeFixture(dir, "plain.pdf", onePagePdf({.content = pageContent("P")}));
    {
        SCOPED_TRACE("later");
        expectSameBothWays(dir, {plainPath, laterPath, laterPath});
    }
    {
        SCOPED_TRACE("first");
        expectSameBothWays(dir, {laterPath, plainPath});
    }
    // The same objects in object streams, which are decoded here too.
    QPDF packed;
    packed.setSuppressWarnings(true);
    packed.processFile(laterPath.c_str());
    const std::string packedPath = dir.file("packed.pdf");  // the writer keeps the pointer
    QPDFWriter writer(packed, packedPath.c_str());
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
    // qpdf reads every object of a stream it reads one of: what the merge
    // changes sits beside fonts and widths, which are still copied from the bytes.
    {
        SCOPED_TRACE("in object streams");
        expectSameBothWays(dir, {plainPath, packedPath});
    }
    {
        SCOPED_TRACE("in object streams, twice, and first");
        expectSameBothWays(dir, {packedPath, plainPath, packedPath, packedPath});
    }
}

// Real documents, first and later, with object streams and without.
TEST(RawCopy, CorpusDocumentsComeOutTheSameBothWays) {
    TempDir dir;
    const std::filesystem::path corpus = FOLIMO_CORPUS_DIR;
    if (!std::filesystem::exists(corpus)) {
        GTEST_SKIP() << "no corpus";
    }
    const std::string plainPath = writeFixture(dir, "plain.pdf", onePagePdf({.content = pageContent("P")}));
    int compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".pdf") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        expectSameBothWays(dir, {plainPath, entry.path().string()});
        expectSameBothWays(dir, {entry.path().string(), plainPath});
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// With a classic table the output's text can be read: an object the merge
// never read keeps its key order and its strings as written; the same
// object read through qpdf does not.
TEST(RawCopy, UnreadObjectsAreCopiedAsWritten) {
    TempDir dir;
    // The page's own entries are qpdf's; the object it refers to is not read.
    const std::string input = pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        // qpdf looks at every object of the first kilobyte when it opens a file.
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Extra 4 0 R /Pad (" + std::string(1024, '.') +
            ") >>",
        "<< /Zeta (a\\051b) /Alpha 1 >>",
    });
    const std::string inputPath = writeFixture(dir, "probe.pdf", input);
    for (bool fromBytes : {true, false}) {
        SCOPED_TRACE(fromBytes ? "from bytes" : "through qpdf");
        pdf::InputDocument document = pdf::openInput(inputPath);
        std::FILE* file = std::tmpfile();
        pdf::OutputLayout layout;
        layout.classicXrefTable = true;
        {
            pdf::ObjectWriter writer(file, layout);
            writer.begin();
            if (fromBytes) {
                writer.copyFromBytes(*document.pdf, document.raw);
            }
            QPDFObjectHandle root = document.pdf->getRoot();
            writer.keepOutsideObjectStreams(root);
            writer.numberOf(root);
            writer.writeReached(*document.pdf);
            writer.finish({root, QPDFObjectHandle::newNull(), "", std::string(16, 'i')});
        }
        std::rewind(file);
        std::string bytes;
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
        EXPECT_EQ(bytes.find("<</Zeta(a\\051b)/Alpha 1>>") != std::string::npos, fromBytes) << bytes;
    }
}

}  // namespace
}  // namespace folimo::test
