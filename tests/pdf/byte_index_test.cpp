// The byte index: where each object of an input is, which of them qpdf may
// have read, and reading one from the file's bytes, in the file or in an
// object stream; documents it cannot trust are left to qpdf whole.

#include "pdf/read/byte_index.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <string>
#include <vector>

#include "pdf/read/input_files.h"
#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {
namespace {

using pdf::LexResult;

std::string writeFixture(const TempDir& dir, const std::string& name, const std::string& bytes) {
    writeFile(dir.file(name), bytes);
    return dir.file(name);
}

// Catalog, page tree and a page that pads the first kilobyte (qpdf looks at
// every object there when it opens a file), then `more`, which the page
// names under /Extra so that they are reachable but not read.
std::vector<std::string> pageThen(const std::vector<std::string>& more) {
    std::string extra;
    for (std::size_t i = 0; i < more.size(); ++i) {
        extra += std::to_string(4 + i) + " 0 R ";
    }
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Extra [" + extra + "] /Pad (" +
            std::string(1024, '.') + ") >>",
    };
    bodies.insert(bodies.end(), more.begin(), more.end());
    return bodies;
}

TEST(ByteIndex, ReadsWhatQpdfHasNotReadFromTheBytesAndSeesWhenItDoes) {
    TempDir dir;
    const std::string path = writeFixture(dir, "in.pdf",
                                          pdfFromObjects(pageThen({
                                              "<< /Zeta (a\\051b) /Alpha 1 >>",
                                              "<< /Length 6 0 R >>\nstream\nabc\nendstream",
                                              "3",
                                          })));
    pdf::InputDocument input = pdf::openInput(path);
    ASSERT_TRUE(input.index);
    pdf::ByteIndex& index = *input.index;
    EXPECT_FALSE(index.closed());
    EXPECT_TRUE(index.listed(QPDFObjGen(4, 0)));
    EXPECT_FALSE(index.listed(QPDFObjGen(4, 1)));  // another generation is another object
    EXPECT_FALSE(index.listed(QPDFObjGen(99, 0)));
    EXPECT_FALSE(index.unread(QPDFObjGen(3, 0)));  // the page: read when the page tree was

    pdf::ByteIndex::Read read;
    ASSERT_TRUE(index.unread(QPDFObjGen(4, 0)));
    ASSERT_EQ(index.read(QPDFObjGen(4, 0), read), LexResult::Done);
    EXPECT_EQ(read.object.text, "<</Zeta(a\\051b)/Alpha 1>>");
    EXPECT_TRUE(index.lacksKey(QPDFObjGen(4, 0), "/Type"));
    EXPECT_FALSE(index.lacksKey(QPDFObjGen(4, 0), "/Zeta"));

    // A stream's data is found through a /Length in an object of its own.
    ASSERT_EQ(index.read(QPDFObjGen(5, 0), read), LexResult::Done);
    ASSERT_TRUE(read.object.stream);
    std::string data;
    ASSERT_TRUE(index.appendBytes(read.data, read.length, data));
    EXPECT_EQ(data, "abc");
    EXPECT_FALSE(index.lacksKey(QPDFObjGen(5, 0), "/Type"));  // a stream is no dictionary here

    // Once qpdf has read an object, it may have been changed in qpdf's model.
    ASSERT_TRUE(input.pdf->getObject(4, 0).isDictionary());
    EXPECT_FALSE(index.unread(QPDFObjGen(4, 0)));
    EXPECT_FALSE(index.lacksKey(QPDFObjGen(4, 0), "/Type"));
    EXPECT_EQ(index.read(QPDFObjGen(4, 0), read), LexResult::Done);  // still readable, by request
    EXPECT_TRUE(index.unread(QPDFObjGen(5, 0)));
}

// qpdf reads objects in any order: forwards, backwards, far and near, and
// the same one again. Whatever the order, the objects it read are the ones
// seen as read, and no other.
TEST(ByteIndex, SeesWhatQpdfReadInAnyOrder) {
    TempDir dir;
    std::vector<std::string> more;
    for (int i = 0; i < 40; ++i) {
        more.push_back("<< /N " + std::to_string(i) + " >>");
    }
    const std::string path = writeFixture(dir, "in.pdf", pdfFromObjects(pageThen(more)));
    pdf::InputDocument input = pdf::openInput(path);
    ASSERT_TRUE(input.index);
    std::vector<bool> resolved(4 + more.size(), false);
    for (const int number : {20, 21, 22, 22, 19, 4, 43, 5, 30, 29, 6, 31, 43, 7, 42, 8, 25}) {
        ASSERT_TRUE(input.pdf->getObject(number, 0).isDictionary());
        resolved[static_cast<std::size_t>(number)] = true;
        for (int n = 4; n < static_cast<int>(resolved.size()); ++n) {
            EXPECT_EQ(input.index->unread(QPDFObjGen(n, 0)), !resolved[static_cast<std::size_t>(n)])
                << "object " << n << " after reading " << number;
        }
    }
}

// qpdf reads an object stream whole, so its members are read from it
// together: one read by qpdf makes every member read.
TEST(ByteIndex, MembersOfAnObjectStreamAreReadFromItsDecodedData) {
    TempDir dir;
    // More objects than one object stream holds, so that the last ones are in
    // a stream of their own that opening the file does not read.
    std::vector<std::string> more;
    for (int i = 0; i < 150; ++i) {
        more.push_back("<< /Member " + std::to_string(i) + " /Name /N" + std::to_string(i) + " >>");
    }
    const std::string plain = writeFixture(dir, "plain.pdf", pdfFromObjects(pageThen(more)));
    const std::string packed = dir.file("packed.pdf");
    {
        QPDF pdf;
        pdf.processFile(plain.c_str());
        QPDFWriter writer(pdf, packed.c_str());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
    }
    pdf::InputDocument input = pdf::openInput(packed);
    ASSERT_TRUE(input.index);
    pdf::ByteIndex& index = *input.index;
    ASSERT_FALSE(index.closed());

    // The members of the object stream that does not hold the catalog.
    const std::map<QPDFObjGen, QPDFXRefEntry> table = input.pdf->getXRefTable();
    const int catalogStream = table.at(input.pdf->getRoot().getObjGen()).getObjStreamNumber();
    std::vector<QPDFObjGen> members;
    for (const auto& [object, entry] : table) {
        if (entry.getType() == 2 && entry.getObjStreamNumber() != catalogStream) {
            members.push_back(object);
        }
    }
    ASSERT_GE(members.size(), 2u);
    for (const QPDFObjGen& member : members) {
        SCOPED_TRACE(member.unparse());
        EXPECT_TRUE(index.unread(member));
        pdf::ByteIndex::Read read;
        ASSERT_EQ(index.read(member, read), LexResult::Done);
        EXPECT_FALSE(read.object.stream);
        // Each number finds its own member: the header's offsets were read right.
        const pdf::LexedEntry* number = read.object.entry("/Member");
        const pdf::LexedEntry* name = read.object.entry("/Name");
        ASSERT_TRUE(number != nullptr && name != nullptr);
        EXPECT_EQ(name->name, "/N" + std::to_string(number->integerValue));
    }
    // What qpdf reads of a member equals what the bytes held.
    pdf::ByteIndex::Read read;
    ASSERT_EQ(index.read(members.back(), read), LexResult::Done);
    const long long value = read.object.entry("/Member")->integerValue;
    EXPECT_EQ(input.pdf->getObject(members.back()).getKey("/Member").getIntValue(), value);
    for (const QPDFObjGen& member : members) {
        EXPECT_FALSE(index.unread(member)) << member.unparse();
    }
}

// A document whose bytes may not be what qpdf reads goes through qpdf alone.
TEST(ByteIndex, WhatItCannotTrustIsLeftToQpdf) {
    TempDir dir;
    const std::string page = pdfFromObjects(pageThen({"<< /A 1 >>"}));
    // A table that names a place where its object is not: qpdf rebuilds it once it reads there.
    std::string misplaced = page;
    const std::size_t entry = misplaced.find(" 00000 n \n", misplaced.find("xref")) - 10;  // object 1's
    const std::size_t object1 = misplaced.find("1 0 obj");
    misplaced.replace(entry, 10, [&] {
        char text[11];
        std::snprintf(text, sizeof text, "%010zu", object1 + 1);
        return std::string(text);
    }());
    std::string key;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a misplaced object", misplaced},
        {"an encrypted document", encryptedOnePage(4, "E", true, key)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        pdf::InputDocument input = pdf::openInput(writeFixture(dir, "in.pdf", bytes));
        ASSERT_TRUE(input.index);
        EXPECT_TRUE(input.index->closed());
        pdf::ByteIndex::Read read;
        EXPECT_EQ(input.index->read(QPDFObjGen(2, 0), read), LexResult::Unsupported);
        EXPECT_FALSE(input.index->unread(QPDFObjGen(2, 0)));
    }

    // A stream whose length does not end at `endstream`: qpdf looks for its end itself.
    const std::string path =
        writeFixture(dir, "long.pdf", pdfFromObjects(pageThen({"<< /Length 2 >>\nstream\nabc\nendstream"})));
    pdf::InputDocument input = pdf::openInput(path);
    pdf::ByteIndex::Read read;
    EXPECT_EQ(input.index->read(QPDFObjGen(4, 0), read), LexResult::Unsupported);
    EXPECT_FALSE(input.index->closed());
}

}  // namespace
}  // namespace folimo::test
