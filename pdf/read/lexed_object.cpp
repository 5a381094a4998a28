/*
 * Lexes one PDF object out of a byte buffer in a single forward pass and later writes its text out
 * again with new object numbers. The lexer turns bytes into tokens, and a recursive descent over
 * them appends the accepted ones to the object's text, leaving a one-byte placeholder for each
 * reference. Top-level dictionary entries are recorded as offsets into that same text and into the
 * reference list, which is what lets an entry be skipped when the text is written. A read must run
 * header, value and ending in that order, since they share one position in the bytes. Failures
 * travel back as results, not exceptions, and may leave the object half filled.
 */
#include "pdf/read/lexed_object.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "pdf/base/pdf_characters.h"

namespace folimo::pdf {

namespace {

// The lexer recurses once per level of nesting; this bounds its stack. qpdf
// reads up to 500 levels: what nests deeper than this is left to it, so that
// both read the same.
constexpr int kLexedMaxNesting = 256;

bool isHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// End does double duty: it is also the token for one that touches the end of the bytes, because
// its real extent can't be known. The parsing code turns it into NeedMore, while Bad ends as
// Unsupported.
enum class Kind : std::uint8_t {
    End,  // the bytes end here
    Integer,
    Real,
    Name,
    String,  // literal or hexadecimal, kept as written
    ArrayOpen,
    ArrayClose,
    DictOpen,
    DictClose,
    Word,  // a run of regular characters that is no number
    Bad,
};

// The range [from, to) indexes the input bytes and includes delimiters: the slash of a name, the
// parentheses of a string. A Bad token may leave `to` at 0, so its range must not be read.
struct Token {
    Kind kind = Kind::End;
    std::size_t from = 0;
    std::size_t to = 0;
    long long value = 0;  // of an integer
};

// Borrows both the bytes and the object, so they must outlive it. It appends to the object without
// resetting it; lexObject and lexValue clear the object first.
class Lexer {
  public:
    Lexer(const char* bytes, std::size_t size, LexedObject& object)
        : b_(bytes), n_(size), object_(object), keys_(object.keysSeen) {
        // The views left by an earlier read that failed may point into a buffer that is gone. They
        // are dropped here before anything compares them.
        keys_.clear();
    }

    // The three tokens are read before any is judged, so bytes that end too early give NeedMore
    // even if the first number already differs. `obj` needs a byte after it: with `7 0 obj` as the
    // entire buffer, the word touches the end and comes back as End.
    LexResult header(int number, int generation) {
        Token n = next();
        Token g = next();
        Token obj = next();
        if (n.kind == Kind::End || g.kind == Kind::End || obj.kind == Kind::End) {
            return LexResult::NeedMore;
        }
        if (n.kind != Kind::Integer || g.kind != Kind::Integer || !isWord(obj, "obj") || n.value != number ||
            g.value != generation) {
            return LexResult::Unsupported;
        }
        return LexResult::Done;
    }

    // Depth 0 means that a leading integer is taken as the value itself, with no look for a
    // reference. In lexObject, a top-level `12 0 R` therefore stores 12, and ending then meets `0`
    // and returns Unsupported.
    LexResult value() {
        Token first = next();
        return value(first, 0);
    }

    // After the value: `endobj`, or `stream` and its line end after a dictionary.
    LexResult ending() {
        Token t = next();
        if (t.kind == Kind::End) {
            return LexResult::NeedMore;
        }
        if (isWord(t, "endobj")) {
            return LexResult::Done;
        }
        // The dictionary flag is set for a top-level dictionary only, so an array that contains
        // dictionaries can't pass as a stream.
        if (!isWord(t, "stream") || !object_.dictionary) {
            return LexResult::Unsupported;
        }
        // qpdf warns about any other line end, and may read the data from elsewhere.
        if (p_ + 1 >= n_) {
            // Two bytes are wanted even if the first is a line feed, so that a carriage return can
            // be checked with what follows it. The position is directly after the word, so a space
            // between `stream` and its line end is Unsupported.
            return LexResult::NeedMore;
        }
        if (b_[p_] == '\n') {
            p_ += 1;
        } else if (b_[p_] == '\r' && b_[p_ + 1] == '\n') {
            p_ += 2;
        } else {
            return LexResult::Unsupported;
        }
        object_.stream = true;
        object_.dataAt = p_;
        return LexResult::Done;
    }

  private:
    // Object and generation numbers are stored as int, so the lexer's wider values are checked
    // with this before they are narrowed.
    static bool fitsInt(long long v) {
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
    }

    bool isWord(const Token& t, std::string_view word) const {
        return t.kind == Kind::Word && std::string_view(b_ + t.from, t.to - t.from) == word;
    }

    // Skips white space and comments; false when the bytes end first.
    bool skipSpace() {
        while (p_ < n_) {
            const auto c = static_cast<unsigned char>(b_[p_]);
            if (isPdfSpace(c)) {
                ++p_;
            } else if (c == '%') {
                // Stops on the line end without taking it; the outer loop then skips it as white
                // space.
                while (p_ < n_ && b_[p_] != '\r' && b_[p_] != '\n') {
                    ++p_;
                }
            } else {
                return true;
            }
        }
        return false;
    }

    // A run of regular characters from p_; false when the bytes end inside it.
    bool regularRun(std::size_t& to) {
        // Reaching the end of the bytes counts as failure because the run might go on in bytes not
        // given: `12` at the very end could be the start of `125`.
        to = p_;
        while (to < n_ && isPdfRegular(static_cast<unsigned char>(b_[to]))) {
            ++to;
        }
        return to < n_;
    }

    // Moves past the token it returns, except for some Bad ones, where the position stays put.
    // That is harmless, as a Bad token either fails the read or, in integerOrReference, is
    // followed by a rewind.
    Token next() {
        Token t;
        if (!skipSpace()) {
            return t;
        }
        t.from = p_;
        const char c = b_[p_];
        switch (c) {
            case '[':
                ++p_;
                t.kind = Kind::ArrayOpen;
                break;
            case ']':
                ++p_;
                t.kind = Kind::ArrayClose;
                break;
            case '<':
                // A lone `<` as the last byte could open a hexadecimal string or a dictionary, so
                // more bytes are needed to decide. The same holds for `>` below.
                if (p_ + 1 >= n_) {
                    return Token{};
                }
                if (b_[p_ + 1] == '<') {
                    p_ += 2;
                    t.kind = Kind::DictOpen;
                } else {
                    return hexString();
                }
                break;
            case '>':
                if (p_ + 1 >= n_) {
                    return Token{};
                }
                if (b_[p_ + 1] != '>') {
                    t.kind = Kind::Bad;
                    return t;
                }
                p_ += 2;
                t.kind = Kind::DictClose;
                break;
            case '(':
                return literalString();
            case '/':
                return name();
            case ')':
            case '{':
            case '}':
                t.kind = Kind::Bad;
                return t;
            default:
                return word();
        }
        t.to = p_;
        return t;
    }

    // A string from `from` to its closing byte at `close`, which the
    // bytes may end before (then an End token).
    Token stringTo(std::size_t from, std::size_t close) {
        // The position moves only once the closing byte is found. `close` may be one past the
        // size, when a backslash was the last byte, hence the comparison with >=.
        if (close >= n_) {
            return Token{};
        }
        p_ = close + 1;
        Token t;
        t.from = from;
        t.kind = Kind::String;
        t.to = p_;
        return t;
    }

    Token hexString() {
        Token t;
        t.from = p_;
        std::size_t q = p_ + 1;
        // Only the characters are checked; an odd number of digits is accepted, since the string
        // is copied and not decoded.
        for (; q < n_ && b_[q] != '>'; ++q) {
            const auto c = static_cast<unsigned char>(b_[q]);
            if (!isHexDigit(c) && !isPdfSpace(c)) {
                t.kind = Kind::Bad;
                return t;
            }
        }
        return stringTo(t.from, q);
    }

    Token literalString() {
        Token t;
        t.from = p_;
        int open = 0;
        // Starts on the opening parenthesis, so the count is 1 after the first byte. For `(a(b)c)`
        // it goes 1, 2, 1, 0 and the loop stops at the last byte; escaped parentheses are stepped
        // over and don't count.
        std::size_t q = p_;
        for (; q < n_; ++q) {
            const char c = b_[q];
            if (c == '\\') {
                ++q;  // the escaped character, whatever it is
            } else if (c == '(') {
                ++open;
            } else if (c == ')' && --open == 0) {
                break;
            }
        }
        return stringTo(t.from, q);
    }

    Token name() {
        Token t;
        t.from = p_;
        ++p_;
        std::size_t to = 0;
        if (!regularRun(to)) {
            return Token{};
        }
        // An empty name, or one with escapes: qpdf's reading differs from the bytes.
        if (to == p_ || std::find(b_ + p_, b_ + to, '#') != b_ + to) {
            t.kind = Kind::Bad;
            return t;
        }
        p_ = to;
        t.kind = Kind::Name;
        t.to = p_;
        return t;
    }

    // The run holds at least one byte, as next has already sent white space, comments and
    // delimiters elsewhere. number relies on that when it looks at the first byte, and on `to`
    // being set before the call.
    Token word() {
        Token t;
        t.from = p_;
        std::size_t to = 0;
        if (!regularRun(to)) {
            return Token{};
        }
        p_ = to;
        t.to = to;
        t.kind = number(t);
        return t;
    }

    // Integer, Real, or Word when the run is no number qpdf reads as one.
    Kind number(Token& t) const {
        // One optional sign, then digits with at most one dot. So `-.5` is Real, while `.`, `+`,
        // `--5` and `1.2.3` are Words, which value then refuses.
        std::size_t q = t.from;
        bool negative = false;
        if (b_[q] == '+' || b_[q] == '-') {
            negative = b_[q] == '-';
            ++q;
        }
        bool digits = false;
        bool dot = false;
        unsigned long long value = 0;
        bool overflow = false;
        for (; q < t.to; ++q) {
            const char c = b_[q];
            if (c >= '0' && c <= '9') {
                digits = true;
                if (!dot) {
                    // The test is made before the multiplication and leaves room for the largest
                    // digit, so a value that passes can't wrap. Digits after a dot are not
                    // accumulated, and an overflow before one doesn't matter: a Real is copied as
                    // written.
                    if (value > (std::numeric_limits<unsigned long long>::max() - 9) / 10) {
                        overflow = true;
                    }
                    value = value * 10 + static_cast<unsigned long long>(c - '0');
                }
            } else if (c == '.' && !dot) {
                dot = true;
            } else {
                return Kind::Word;
            }
        }
        if (!digits) {
            return Kind::Word;
        }
        if (dot) {
            return Kind::Real;
        }
        // The negative range reaches one further: -9223372036854775808 is accepted, and the same
        // digits without the sign are Bad.
        const unsigned long long limit =
            static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + (negative ? 1 : 0);
        if (overflow || value > limit) {
            return Kind::Bad;  // qpdf gives up on the object
        }
        // The negation is done in unsigned arithmetic because the smallest long long has no
        // positive counterpart to negate.
        t.value = negative ? static_cast<long long>(0ULL - value) : static_cast<long long>(value);
        return Kind::Integer;
    }

    // Copies the token's bytes as they stand, so `+05` stays `+05`. The separator call comes first
    // because it looks at the end of the text so far and the first byte to be added.
    void put(const Token& t) {
        separatePdfToken(object_.text, b_[t.from]);
        object_.text.append(b_ + t.from, t.to - t.from);
    }

    // Takes the token already read, since array and dictionary must look at it first to find their
    // closing bracket. Inside a container a stray closing token, as in `<< /A >>`, falls to the
    // default and fails the read.
    LexResult value(const Token& t, int depth) {
        switch (t.kind) {
            case Kind::End:
                return LexResult::NeedMore;
            case Kind::Integer:
                if (depth > 0) {
                    return integerOrReference(t);
                }
                put(t);
                return LexResult::Done;
            case Kind::Real:
            case Kind::Name:
            case Kind::String:
                put(t);
                return LexResult::Done;
            case Kind::Word:
                if (isWord(t, "true") || isWord(t, "false") || isWord(t, "null")) {
                    put(t);
                    return LexResult::Done;
                }
                return LexResult::Unsupported;
            case Kind::ArrayOpen:
                return array(depth);
            case Kind::DictOpen:
                return dictionary(depth);
            default:
                return LexResult::Unsupported;
        }
    }

    // Whether the bytes after an integer certainly do not make it a
    // reference: white space, a run of digits, white space, then anything
    // but `R`. Most integers (widths, coordinates) are told so without
    // reading the two tokens after them.
    bool surelyNoReference() const {
        // A false answer only costs the slower path, so doubtful cases give false: a comment, the
        // end of the bytes, a sign or a dot. In `[0 500 250]`, after `0` the digits `500` are
        // followed by `2`, giving true; after `12` in `12 0 R` the `R` gives false. A delimiter
        // straight after the integer, as in `500]`, gives true.
        std::size_t q = p_;
        const auto skip = [&] {
            while (q < n_ && isPdfSpace(static_cast<unsigned char>(b_[q]))) {
                ++q;
            }
            return q < n_ && b_[q] != '%';
        };
        if (!skip()) {
            return false;
        }
        if (b_[q] < '0' || b_[q] > '9') {
            return !isPdfRegular(static_cast<unsigned char>(b_[q]));  // a delimiter: no second integer
        }
        while (q < n_ && isPdfRegular(static_cast<unsigned char>(b_[q]))) {
            if (b_[q] < '0' || b_[q] > '9') {
                return false;
            }
            ++q;
        }
        return skip() && b_[q] != 'R';
    }

    LexResult integerOrReference(const Token& t) {
        if (surelyNoReference()) {
            put(t);
            return LexResult::Done;
        }
        // Remembers the place right after the integer. When the next two tokens make no reference,
        // they are given back and read again as values of their own; a Bad one is then reported on
        // that second reading.
        const std::size_t back = p_;
        Token g = next();
        if (g.kind == Kind::End) {
            return LexResult::NeedMore;
        }
        if (g.kind == Kind::Integer) {
            Token r = next();
            if (r.kind == Kind::End) {
                return LexResult::NeedMore;
            }
            if (isWord(r, "R")) {
                // qpdf takes numbers beyond int as the nearest int, and 0 as no reference.
                if (!fitsInt(t.value) || !fitsInt(g.value) || t.value <= 0 || g.value < 0) {
                    return LexResult::Unsupported;
                }
                // The separator must go in before the offset is taken, so that `at` names the
                // placeholder byte itself. renumberedText replaces exactly that one byte.
                separatePdfToken(object_.text, 'R');
                object_.references.push_back(LexedReference{object_.text.size(), static_cast<int>(t.value),
                                                            static_cast<int>(g.value)});
                object_.text += 'R';  // stands for the reference until it is renumbered
                return LexResult::Done;
            }
        }
        p_ = back;
        put(t);
        return LexResult::Done;
    }

    LexResult array(int depth) {
        // Arrays and dictionaries share one depth count, starting at 0, so 256 containers may be
        // nested and the next one inside them is refused.
        if (depth >= kLexedMaxNesting) {
            return LexResult::Unsupported;
        }
        object_.text += '[';
        for (;;) {
            Token t = next();
            if (t.kind == Kind::ArrayClose) {
                object_.text += ']';
                return LexResult::Done;
            }
            if (LexResult r = value(t, depth + 1); r != LexResult::Done) {
                return r;
            }
        }
    }

    LexResult dictionary(int depth) {
        if (depth >= kLexedMaxNesting) {
            return LexResult::Unsupported;
        }
        const bool top = depth == 0;
        if (top) {
            object_.dictionary = true;
        }
        // The keys of every open dictionary, this one's from `first` on.
        const std::size_t first = keys_.size();
        object_.text += "<<";
        for (;;) {
            Token key = next();
            if (key.kind == Kind::DictClose) {
                break;
            }
            if (key.kind == Kind::End) {
                return LexResult::NeedMore;
            }
            if (key.kind != Kind::Name) {
                return LexResult::Unsupported;
            }
            // Recorded before the null test, so a key given once with null and once with a value
            // still counts as a duplicate.
            keys_.emplace_back(b_ + key.from, key.to - key.from);
            Token item = next();
            if (item.kind == Kind::End) {
                return LexResult::NeedMore;
            }
            if (isWord(item, "null")) {
                continue;  // a direct null is no entry
            }
            LexedEntry entry;
            entry.from = object_.text.size();
            entry.firstReference = object_.references.size();
            // No separator is needed: the key starts with a slash, which is a delimiter. The
            // entry's range starts at that slash, so leaving it out removes key and value
            // together.
            object_.text.append(b_ + key.from, key.to - key.from);
            const std::size_t valueAt = object_.text.size();
            if (LexResult r = value(item, depth + 1); r != LexResult::Done) {
                return r;
            }
            if (top) {
                entry.key.assign(b_ + key.from, key.to - key.from);
                entry.to = object_.text.size();
                entry.endReference = object_.references.size();
                // An integer token that added exactly one reference was the start of `N G R`. An
                // array holding a single reference also adds one, but its token is ArrayOpen, so
                // it isn't taken for a reference.
                entry.reference =
                    item.kind == Kind::Integer && entry.endReference == entry.firstReference + 1;
                if (item.kind == Kind::Name) {
                    entry.name.assign(b_ + item.from, item.to - item.from);
                } else if (item.kind == Kind::Integer && entry.endReference == entry.firstReference) {
                    entry.integer = true;
                    entry.integerValue = item.value;
                } else if (item.kind == Kind::ArrayOpen) {
                    // Compares the text written and not the input, so `[ ]` and an array with just
                    // a comment in it count as empty too.
                    entry.emptyArray = object_.text.compare(valueAt, std::string::npos, "[]") == 0;
                }
                object_.entries.push_back(std::move(entry));
            }
        }
        object_.text += ">>";
        // Nested dictionaries have removed their keys by now, so the range from `first` holds this
        // dictionary's keys alone. Sorting brings equal keys together for adjacent_find; the
        // entries are not touched and keep the file's order.
        const auto from = keys_.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(from, keys_.end());
        const bool duplicate = std::adjacent_find(from, keys_.end()) != keys_.end();
        // Hands the vector back as the enclosing dictionary left it, which its own duplicate check
        // depends on.
        keys_.resize(first);
        if (duplicate) {
            return LexResult::Unsupported;  // which one qpdf keeps is its own choice
        }
        return LexResult::Done;
    }

    const char* b_;
    std::size_t n_;
    // The next byte to read; it moves back only in integerOrReference.
    std::size_t p_ = 0;
    LexedObject& object_;
    std::vector<std::string_view>& keys_;  // the object's: kept from read to read
};

// keysSeen is left out because the Lexer's constructor empties it. Strings and vectors are cleared
// in place instead of being replaced, so their storage can serve the next read.
void clear(LexedObject& object) {
    object.text.clear();
    object.references.clear();
    object.dictionary = false;
    object.entries.clear();
    object.stream = false;
    object.dataAt = 0;
}

}  // namespace

// `key` needs its leading slash, as in `/Type`. At most one entry can match after a successful
// read, since duplicates make it fail. The pointer holds until the object is read into again or
// its entries change.
const LexedEntry* LexedObject::entry(const char* key) const {
    for (const auto& e : entries) {
        if (e.key == key) {
            return &e;
        }
    }
    return nullptr;
}

bool startsObjectHeader(const char* bytes, std::size_t size, int number, int generation) {
    LexedObject scratch;
    return Lexer(bytes, size, scratch).header(number, generation) == LexResult::Done;
}

// Starts afresh at each call: after NeedMore, pass a longer buffer beginning at the same place,
// not just the additional bytes. Use the object's contents only on Done, as other results leave
// whatever was read up to the failure.
LexResult lexObject(const char* bytes, std::size_t size, int number, int generation, LexedObject& object) {
    clear(object);
    Lexer lexer(bytes, size, object);
    LexResult r = lexer.header(number, generation);
    if (r == LexResult::Done) {
        r = lexer.value();
    }
    if (r == LexResult::Done) {
        r = lexer.ending();
    }
    return r;
}

LexResult lexValue(const char* bytes, std::size_t size, LexedObject& object) {
    clear(object);
    Lexer lexer(bytes, size, object);
    return lexer.value();
}

namespace {

// Whether `word` stands at `at` after white space, as a whole word; moves past it.
bool wordFollows(const char* bytes, std::size_t size, std::size_t& at, std::string_view word) {
    while (at < size && isPdfSpace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
    }
    // The min keeps the unsigned subtraction from wrapping when `at` is already beyond the size.
    if (size - std::min(size, at) < word.size() || std::string_view(bytes + at, word.size()) != word) {
        return false;
    }
    at += word.size();
    // The end of the bytes counts as the end of the word here, unlike in the lexer, so a buffer
    // that stops right after `endobj` is enough. Comments are not skipped either.
    return at >= size || !isPdfRegular(static_cast<unsigned char>(bytes[at]));
}

}  // namespace

// `at` is the function's own copy; the first call moves it past `endstream` and the second goes on
// from there. Bytes cut off before `endobj` is complete give false, the same answer as for wrong
// bytes.
bool endsStream(const char* bytes, std::size_t size, std::size_t at) {
    // qpdf warns (and counts the file as repaired) without either word.
    return wordFollows(bytes, size, at, "endstream") && wordFollows(bytes, size, at, "endobj");
}

// `numbers` runs parallel to the object's references, including those inside omitted entries, so
// it must be at least as long. Keys in `omit` carry their slash and match top-level entries only;
// the same key in a nested dictionary stays.
std::string renumberedText(const LexedObject& object, const std::vector<int>& numbers,
                           const std::vector<std::string>& omit) {
    std::string out;
    out.reserve(object.text.size() + object.references.size() * 8);
    // A stream's dictionary is written as its entries.
    std::size_t from = object.stream ? 2 : 0;
    const std::size_t end = object.stream ? object.text.size() - 2 : object.text.size();
    std::size_t reference = 0;
    // Copies the text from `from` up to `to`, swapping each placeholder on the way. With number 3
    // the `R` becomes `3 0 R`, with 0 it becomes `null`; the generation is written as 0 whatever
    // it was in the input.
    auto copyTo = [&](std::size_t to) {
        while (from < to) {
            if (reference < object.references.size() && object.references[reference].at < to) {
                const std::size_t at = object.references[reference].at;
                out.append(object.text, from, at - from);
                const int number = numbers[reference];
                if (number == 0) {
                    out += "null";
                } else {
                    out += std::to_string(number);
                    out += " 0 R";
                }
                from = at + 1;
                ++reference;
            } else {
                out.append(object.text, from, to - from);
                from = to;
            }
        }
    };
    // Works because the entries stand in text order, so `from` only moves forward. Entries that
    // stay need no step of their own: the next copyTo takes them along.
    for (const auto& entry : object.entries) {
        if (std::find(omit.begin(), omit.end(), entry.key) == omit.end()) {
            continue;
        }
        copyTo(entry.from);
        from = entry.to;
        // The omitted entry's references must be skipped with its text. Otherwise `reference`
        // would point at a placeholder behind `from`, and the length `at - from` would wrap.
        reference = entry.endReference;
    }
    copyTo(end);
    return out;
}

}  // namespace folimo::pdf
