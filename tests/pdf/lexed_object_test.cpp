// The lexer of objects copied straight from an input's bytes: what it copies
// as written, what it leaves to qpdf. Merges that copy from bytes are
// compared with merges through qpdf in copy_paths_test.cpp.

#include "pdf/read/lexed_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {
namespace {

using pdf::LexedObject;
using pdf::LexResult;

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

}  // namespace
}  // namespace folimo::test
