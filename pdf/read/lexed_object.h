#pragma once
// One object of an input file read straight from its bytes, for copying to
// the output without building qpdf's object model: `N G obj`, one value
// (numbers, names, strings, arrays, dictionaries, booleans, null and
// references; comments skipped), then `endobj` or a stream's dictionary and
// the place of its data. The text is kept as written (key order, strings,
// numbers) with minimal white space, direct null entries of dictionaries
// dropped; references are kept apart for the caller to renumber.
//
// Anything the lexer does not fully understand (another keyword, an
// integer beyond 64 bits, nesting deeper than the lexer's limit (which is
// below qpdf's), a name with '#', a
// duplicate key, a value cut off by the end of the bytes) makes the read
// fail, and the caller reads the object through qpdf instead.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folimo::pdf {

struct LexedReference {
    std::size_t at = 0;  // where the reference goes in the text
    int number = 0;
    int generation = 0;
};

// A top-level entry of a dictionary: its key and where the key and its value
// are in the text, so that an entry can be left out.
struct LexedEntry {
    std::string key;  // as written, with its '/'
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t firstReference = 0;  // its references: [firstReference, endReference)
    std::size_t endReference = 0;
    std::string name;  // the value when it is a name, else empty
    bool emptyArray = false;
    bool reference = false;  // the value is one reference
    bool integer = false;
    long long integerValue = 0;
};

struct LexedObject {
    std::string text;  // the value; of a stream, its dictionary (renumberedText leaves out the << >>)
    std::vector<LexedReference> references;
    bool dictionary = false;
    std::vector<LexedEntry> entries;  // of a dictionary or a stream's dictionary
    bool stream = false;
    std::size_t dataAt = 0;  // of a stream: where its data starts, from the start of the bytes
    // The lexer's own scratch (the keys of the dictionaries it is in), kept
    // with the object so that reading into the same object again allocates nothing.
    std::vector<std::string_view> keysSeen;

    const LexedEntry* entry(const char* key) const;
};

enum class LexResult : std::uint8_t {
    Done,
    NeedMore,    // the bytes end before the object does
    Unsupported  // read it through qpdf
};

// Reads the object that `bytes` starts with (white space first allowed),
// expecting it to be object `number` `generation`. A stream's data is not
// read: `dataAt` says where it starts.
LexResult lexObject(const char* bytes, std::size_t size, int number, int generation, LexedObject& object);

// Whether `bytes` start with `number generation obj`, as lexObject
// expects them to (white space and comments before allowed).
bool startsObjectHeader(const char* bytes, std::size_t size, int number, int generation);

// Reads the value that `bytes` starts with and nothing after it but white
// space up to `size`, as in an object stream.
LexResult lexValue(const char* bytes, std::size_t size, LexedObject& object);

// Whether the bytes at `at` are white space, `endstream`, white space and
// `endobj` (what follows a stream's data).
bool endsStream(const char* bytes, std::size_t size, std::size_t at);

// The parts of `object` but the listed top-level entries, with its
// references written as `N 0 R` or `null` as `numbers` (one per reference,
// 0 for null) say; `omit` lists keys to leave out.
std::string renumberedText(const LexedObject& object, const std::vector<int>& numbers,
                           const std::vector<std::string>& omit);

}  // namespace folimo::pdf
