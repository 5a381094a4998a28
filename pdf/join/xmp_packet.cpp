/*
 * Parses an XML packet into a flat list of elements that remember their byte offsets, and changes
 * the packet by replacing byte ranges of its text. The reader walks the text once with a stack of
 * open elements and gives up at the first thing it does not accept. Lookups over that list find
 * where a property is written: reads take the first place, edits work from the last place to the
 * first. Offsets fit just the text they were parsed from. That text is the only state kept between
 * calls, and a changed one must parse before it replaces the old.
 */
#include "pdf/join/xmp_packet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace folimo::pdf {

namespace {

constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
// Deeper nesting than any packet has; the reader's own stack is a vector.
constexpr std::size_t kMaxDepth = 256;

// The offsets let an edit cut or rewrite an attribute in place. For x="1" whose leading space is
// at offset 2, begin is 2, valueBegin 6 and valueEnd 7; cutting [2, 8) takes the space along, so
// no double gap stays behind.
struct Attribute {
    std::string qname;
    std::string ns;  // empty: no namespace (an unprefixed attribute)
    std::string local;
    std::size_t begin = 0;       // the white space before its name
    std::size_t valueBegin = 0;  // inside the quotes
    std::size_t valueEnd = 0;
    char quote = '"';
    std::string value;  // references resolved
};

// Offsets are into the parsed text. An element a holding the single character x, starting at 0,
// has begin 0, tagEnd 3, contentEnd 4 and end 8; written as an empty tag, its tagEnd, contentEnd
// and end are all 4.
struct Element {
    std::string qname;
    std::string prefix;
    std::string ns;
    std::string local;
    std::size_t begin = 0;       // its '<'
    std::size_t tagEnd = 0;      // after its start tag's '>'
    std::size_t contentEnd = 0;  // its end tag's '<' (tagEnd when empty)
    std::size_t end = 0;         // after its last '>'
    bool empty = false;          // written as <name/>
    // Index into the same vector, SIZE_MAX for the root. A parent is stored before its children,
    // so this index is smaller than the element's own.
    std::size_t parent = SIZE_MAX;
    std::vector<Attribute> attributes;
    std::vector<std::pair<std::string, std::string>> declarations;  // prefix ("" default), namespace
    std::string text;                                               // its own character data
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes from 0x80 up count as name characters, so non-ASCII names pass without being decoded. The
// colon passes too; split() later decides whether it stands in a valid place.
bool isNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool isXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects a code point isXmlChar() has accepted; the last branch does no range check of its own.
// 0xE9 becomes the bytes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Well-formed UTF-8 of characters XML allows.
bool isXmlUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t code = 0;
        std::size_t more = 0;
        if (c < 0x80) {
            // The lead byte gives the number of continuation bytes. 0xC0 and 0xC1 could only start
            // overlong forms, and bytes above 0xF4 only code points past 0x10FFFF, so both ranges
            // end in the refusal.
            code = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            code = c & 0x1F;
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            code = c & 0x0F;
            more = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            code = c & 0x07;
            more = 3;
        } else {
            return false;
        }
        // i + more is the index of the sequence's last byte; a sequence cut off by the end of the
        // text is refused before the loop below could read past it.
        if (i + more >= s.size() && more > 0) {
            return false;
        }
        for (std::size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code point that needs each length, indexed by the number of continuation
        // bytes. E0 80 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80 decodes
        // to the surrogate 0xD800 and fails isXmlChar().
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[more] || !isXmlChar(code)) {
            return false;
        }
        i += more + 1;
    }
    return true;
}

// Character data or an attribute value from `s[begin, end)`, with the
// predefined entities and character references resolved; nothing when it
// holds any other reference or a '<'.
std::optional<std::string> resolveReferences(const std::string& s, std::size_t begin, std::size_t end) {
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end;) {
        const char c = s[i];
        // Only an attribute value can get here with a '<': character data is passed in up to the
        // next one.
        if (c == '<') {
            return std::nullopt;
        }
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        const std::size_t semicolon = s.find(';', i);
        // The search runs over the whole text, so a semicolon beyond `end` must not count. The
        // length limit leaves room for the largest character reference, whose semicolon is 9
        // characters after the '&' in decimal.
        if (semicolon == std::string::npos || semicolon >= end || semicolon - i > 12) {
            return std::nullopt;
        }
        const std::string name = s.substr(i + 1, semicolon - i - 1);
        if (name == "lt") {
            out += '<';
        } else if (name == "gt") {
            out += '>';
        } else if (name == "amp") {
            out += '&';
        } else if (name == "apos") {
            out += '\'';
        } else if (name == "quot") {
            out += '"';
        } else if (name.size() >= 2 && name[0] == '#') {
            // Only a lower-case x marks hexadecimal, as XML requires. With an upper-case X the
            // letter stays among the digits and is refused there.
            const bool hex = name[1] == 'x';
            const std::string digits = name.substr(hex ? 2 : 1);
            if (digits.empty()) {
                return std::nullopt;
            }
            std::uint32_t code = 0;
            for (char d : digits) {
                int v = -1;
                if (d >= '0' && d <= '9') {
                    v = d - '0';
                } else if (hex && d >= 'a' && d <= 'f') {
                    v = d - 'a' + 10;
                } else if (hex && d >= 'A' && d <= 'F') {
                    v = d - 'A' + 10;
                }
                if (v < 0) {
                    return std::nullopt;
                }
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
                // Tested after each digit so that the sum cannot wrap: a code of at most 0x10FFFF
                // times 16 plus 15 still fits in 32 bits. The digits 41 in hexadecimal give 4,
                // then 4 * 16 + 1 = 65, the letter A.
                if (code > 0x10FFFF) {
                    return std::nullopt;
                }
            }
            // The earlier check of the raw bytes saw only the reference's ASCII spelling, so the
            // character it stands for is checked here.
            if (!isXmlChar(code)) {
                return std::nullopt;
            }
            appendUtf8(out, code);
        } else {
            return std::nullopt;  // no document type declares any other
        }
        i = semicolon + 1;
    }
    return out;
}

// A single-pass parser for one text. It keeps a reference to the string, which must outlive it,
// and read() moves the element list out, so an instance serves for one read.
class Reader {
  public:
    explicit Reader(const std::string& s) : s_(s) {}

    std::optional<std::vector<Element>> read() {
        // The size is tested first, which bounds the work of everything after it. Once the UTF-8
        // check has passed, names and text can be cut out bytewise.
        if (s_.size() > kMaxXmpBytes || !isXmlUtf8(s_)) {
            return std::nullopt;
        }
        // A byte order mark is skipped because step() allows only white space outside the root.
        // The offsets still count its three bytes, so they fit the unchanged text.
        if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            pos_ = 3;
        }
        // Each successful step moves pos_ forward, which is what ends this loop.
        while (pos_ < s_.size()) {
            if (!step()) {
                return std::nullopt;
            }
        }
        // Requires one complete root element. An empty text fails here, since rootClosed_ was
        // never set.
        if (!open_.empty() || !rootClosed_) {
            return std::nullopt;
        }
        return std::move(elements_);
    }

  private:
    bool startsWith(const char* text) const { return s_.compare(pos_, std::strlen(text), text) == 0; }

    // Handles one piece of markup or one run of text at pos_. The order of the tests matters:
    // comments and CDATA must be recognised before the general "<!" refusal, and "</" before the
    // start tag, which takes whatever is left.
    bool step() {
        if (s_[pos_] != '<') {
            // Without another '<' the run reaches to the end of the text; min() turns npos into
            // that end.
            const std::size_t next = std::min(s_.find('<', pos_), s_.size());
            std::optional<std::string> text = resolveReferences(s_, pos_, next);
            if (!text) {
                return false;
            }
            if (open_.empty()) {
                if (!std::all_of(text->begin(), text->end(), isSpace)) {
                    return false;
                }
            } else {
                // Text goes to the innermost open element. Runs separated by child elements or
                // comments are joined into one string.
                elements_[open_.back()].text += *text;
            }
            pos_ = next;
            return true;
        }
        if (startsWith("<?")) {
            return skipPast("?>", 2);
        }
        if (startsWith("<!--")) {
            return skipPast("-->", 4);
        }
        if (startsWith("<![CDATA[")) {
            // CDATA is taken literally, with no references resolved, and may only stand inside an
            // element. The 9 is the length of its opening mark.
            const std::size_t close = s_.find("]]>", pos_ + 9);
            if (open_.empty() || close == std::string::npos) {
                return false;
            }
            elements_[open_.back()].text += s_.substr(pos_ + 9, close - pos_ - 9);
            pos_ = close + 3;
            return true;
        }
        if (startsWith("<!")) {
            return false;  // a document type declaration, and with it entities: refused
        }
        if (startsWith("</")) {
            return endTag();
        }
        return startTag();
    }

    bool skipPast(const char* close, std::size_t openLength) {
        // The search starts after the opening mark so that the mark cannot supply part of its own
        // end: in "<!-->" the "-->" overlaps the opening and does not close the comment.
        const std::size_t at = s_.find(close, pos_ + openLength);
        if (at == std::string::npos) {
            return false;
        }
        pos_ = at + std::strlen(close);
        return true;
    }

    std::optional<std::string> name() {
        const std::size_t begin = pos_;
        if (pos_ >= s_.size() || !isNameStart(static_cast<unsigned char>(s_[pos_]))) {
            return std::nullopt;
        }
        while (pos_ < s_.size() && isNameChar(static_cast<unsigned char>(s_[pos_]))) {
            ++pos_;
        }
        return s_.substr(begin, pos_ - begin);
    }

    void skipSpace() {
        while (pos_ < s_.size() && isSpace(s_[pos_])) {
            ++pos_;
        }
    }

    // Called with pos_ on "</". The name must equal that of the innermost open element, as written
    // and prefix included, which is what enforces proper nesting.
    bool endTag() {
        pos_ += 2;
        std::optional<std::string> qname = name();
        skipSpace();
        if (!qname || pos_ >= s_.size() || s_[pos_] != '>' || open_.empty()) {
            return false;
        }
        Element& element = elements_[open_.back()];
        if (element.qname != *qname) {
            return false;
        }
        // pos_ is on the closing '>', and neither a name nor white space can hold "</", so
        // searching backwards finds the start of this very end tag.
        element.contentEnd = s_.rfind("</", pos_);
        element.end = ++pos_;
        open_.pop_back();
        rootClosed_ = open_.empty();
        return true;
    }

    bool startTag() {
        // Refuses a second root element, and any element inside kMaxDepth open ones.
        if (rootClosed_ || open_.size() >= kMaxDepth) {
            return false;
        }
        Element element;
        element.begin = pos_++;
        element.parent = open_.empty() ? SIZE_MAX : open_.back();
        std::optional<std::string> qname = name();
        if (!qname) {
            return false;
        }
        element.qname = *qname;
        for (;;) {
            // Remembered for two uses: it becomes the attribute's begin, and if skipSpace() does
            // not move past it, two attributes touch and the tag is refused.
            const std::size_t spaceBegin = pos_;
            skipSpace();
            if (pos_ >= s_.size()) {
                return false;
            }
            if (s_[pos_] == '>' || startsWith("/>")) {
                element.empty = s_[pos_] == '/';
                pos_ += element.empty ? 2 : 1;
                break;
            }
            if (spaceBegin == pos_) {
                return false;  // attributes are separated by white space
            }
            Attribute attribute;
            attribute.begin = spaceBegin;
            std::optional<std::string> attributeName = name();
            skipSpace();
            if (!attributeName || pos_ >= s_.size() || s_[pos_] != '=') {
                return false;
            }
            ++pos_;
            skipSpace();
            if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) {
                return false;
            }
            attribute.quote = s_[pos_];
            attribute.valueBegin = ++pos_;
            attribute.valueEnd = s_.find(attribute.quote, pos_);
            if (attribute.valueEnd == std::string::npos) {
                return false;
            }
            std::optional<std::string> value =
                resolveReferences(s_, attribute.valueBegin, attribute.valueEnd);
            if (!value) {
                return false;
            }
            pos_ = attribute.valueEnd + 1;
            attribute.qname = *attributeName;
            attribute.value = *value;
            for (const Attribute& other : element.attributes) {
                if (other.qname == attribute.qname) {
                    return false;
                }
            }
            // Namespace rules: a prefix cannot be bound to an empty name, though the default
            // namespace can be cleared that way; xmlns is not declarable; and the prefix xml and
            // its own namespace may only be declared together, hence the comparison of the two
            // conditions.
            if (attribute.qname == "xmlns" || attribute.qname.compare(0, 6, "xmlns:") == 0) {
                const std::string prefix = attribute.qname == "xmlns" ? "" : attribute.qname.substr(6);
                if ((!prefix.empty() && attribute.value.empty()) || prefix == "xmlns" ||
                    (prefix == "xml") != (attribute.value == kXmlNamespace)) {
                    return false;
                }
                element.declarations.emplace_back(prefix, attribute.value);
                continue;  // a declaration is no attribute of the data
            }
            element.attributes.push_back(std::move(attribute));
        }
        element.tagEnd = pos_;
        // Stored before its names are resolved, because namespaceOf() starts at the element
        // itself: declarations in a tag apply to that tag's own name and attributes. `element` is
        // moved from here on, so it is fetched again below.
        elements_.push_back(std::move(element));
        const std::size_t index = elements_.size() - 1;
        if (!resolveNames(index)) {
            return false;
        }
        Element& added = elements_[index];
        // An empty element has no end tag to fill in its offsets, so they are set now and it never
        // enters the stack. As the root it also ends the document.
        if (added.empty) {
            added.contentEnd = added.tagEnd;
            added.end = added.tagEnd;
            rootClosed_ = open_.empty();
        } else {
            open_.push_back(index);
        }
        return true;
    }

    // Walks from the element up through its ancestors, so the nearest declaration wins. No default
    // declaration means no namespace, while an unknown prefix gives nothing and fails the parse.
    std::optional<std::string> namespaceOf(std::size_t index, const std::string& prefix) const {
        if (prefix == "xml") {
            return std::string(kXmlNamespace);
        }
        for (std::size_t at = index; at != SIZE_MAX; at = elements_[at].parent) {
            for (const auto& [declared, ns] : elements_[at].declarations) {
                if (declared == prefix) {
                    return ns;
                }
            }
        }
        if (prefix.empty()) {
            return std::string();
        }
        return std::nullopt;
    }

    // Splits a qualified name; nothing when it has more than one colon or an empty part.
    static bool split(const std::string& qname, std::string& prefix, std::string& local) {
        const std::size_t colon = qname.find(':');
        if (colon == std::string::npos) {
            prefix.clear();
            local = qname;
            return true;
        }
        prefix = qname.substr(0, colon);
        local = qname.substr(colon + 1);
        return !prefix.empty() && !local.empty() && local.find(':') == std::string::npos;
    }

    bool resolveNames(std::size_t index) {
        Element& element = elements_[index];
        if (!split(element.qname, element.prefix, element.local)) {
            return false;
        }
        std::optional<std::string> ns = namespaceOf(index, element.prefix);
        if (!ns) {
            return false;
        }
        element.ns = *ns;
        for (Attribute& attribute : element.attributes) {
            std::string prefix;
            if (!split(attribute.qname, prefix, attribute.local)) {
                return false;
            }
            // The default namespace does not apply to attributes, so an unprefixed one keeps its
            // empty ns.
            if (!prefix.empty()) {
                std::optional<std::string> attributeNs = namespaceOf(index, prefix);
                if (!attributeNs) {
                    return false;
                }
                attribute.ns = *attributeNs;
            }
        }
        return true;
    }

    const std::string& s_;
    std::size_t pos_ = 0;
    std::vector<Element> elements_;
    // The open elements, innermost last, as indexes into elements_. Indexes stay valid when that
    // vector grows, where pointers would not.
    std::vector<std::size_t> open_;
    bool rootClosed_ = false;
};

bool is(const Element& element, const char* ns, const char* local) {
    return element.ns == ns && element.local == local;
}

// The parent must be rdf:RDF, so a description nested inside a property as a structured value does
// not qualify, and its fields are not taken for properties of the document.
bool isDescription(const std::vector<Element>& elements, std::size_t index) {
    const Element& element = elements[index];
    return is(element, kRdfNamespace, "Description") && element.parent != SIZE_MAX &&
           is(elements[element.parent], kRdfNamespace, "RDF");
}

// One place a property is written: an attribute of a description, or a child element of one.
struct Occurrence {
    std::size_t element = 0;           // the description, or the property element
    std::size_t attribute = SIZE_MAX;  // of the description, when an attribute
};

// Collects the matching places in document order: elements are stored in the order of their start
// tags, and a description's attributes come before its children. The callers rely on this order to
// edit from back to front.
template <typename Matches>
std::vector<Occurrence> occurrences(const std::vector<Element>& elements, Matches matches) {
    std::vector<Occurrence> found;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (isDescription(elements, i)) {
            for (std::size_t a = 0; a < elements[i].attributes.size(); ++a) {
                const Attribute& attribute = elements[i].attributes[a];
                if (matches(attribute.ns, attribute.local)) {
                    found.push_back({i, a});
                }
            }
        } else if (elements[i].parent != SIZE_MAX && isDescription(elements, elements[i].parent) &&
                   matches(elements[i].ns, elements[i].local)) {
            found.push_back({i, SIZE_MAX});
        }
    }
    return found;
}

std::size_t beginOf(const std::vector<Element>& elements, const Occurrence& o) {
    return o.attribute == SIZE_MAX ? elements[o.element].begin
                                   : elements[o.element].attributes[o.attribute].begin;
}

// The + 1 takes in the closing quote, as beginOf() takes in the white space before the name.
std::size_t endOf(const std::vector<Element>& elements, const Occurrence& o) {
    return o.attribute == SIZE_MAX ? elements[o.element].end
                                   : elements[o.element].attributes[o.attribute].valueEnd + 1;
}

// Escapes both kinds of quotes, so the result fits into element text and into an attribute with
// either quote. Bytes from 0x80 up pass unchanged; if they are not valid UTF-8, the parse in
// splice() refuses the edit.
std::string escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Control characters XML cannot carry are left out.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
                    out += c;
                }
        }
    }
    return out;
}

// Descendants directly follow their parent in the list, so the scan can stop at the first element
// that starts at or after the parent's end. Grandchildren are passed over by the parent test.
std::vector<std::size_t> childrenOf(const std::vector<Element>& elements, std::size_t parent) {
    std::vector<std::size_t> children;
    for (std::size_t i = parent + 1; i < elements.size() && elements[i].begin < elements[parent].end; ++i) {
        if (elements[i].parent == parent) {
            children.push_back(i);
        }
    }
    return children;
}

// The value of a property element: its text, or of a container its items.
std::string elementValue(const std::vector<Element>& elements, std::size_t index) {
    for (const Attribute& attribute : elements[index].attributes) {
        if (attribute.ns == kRdfNamespace && attribute.local == "resource") {
            return attribute.value;
        }
    }
    for (std::size_t container : childrenOf(elements, index)) {
        const Element& c = elements[container];
        if (c.ns != kRdfNamespace || (c.local != "Alt" && c.local != "Seq" && c.local != "Bag")) {
            continue;
        }
        std::vector<std::string> items;
        for (std::size_t item : childrenOf(elements, container)) {
            if (!is(elements[item], kRdfNamespace, "li")) {
                continue;
            }
            // The x-default item is returned wherever it stands in the list; without one, the
            // first item is used below.
            if (c.local == "Alt") {
                for (const Attribute& attribute : elements[item].attributes) {
                    if (attribute.ns == kXmlNamespace && attribute.local == "lang" &&
                        attribute.value == "x-default") {
                        return elements[item].text;
                    }
                }
            }
            items.push_back(elements[item].text);
        }
        if (c.local == "Alt") {
            return items.empty() ? std::string() : items.front();
        }
        std::string joined;
        for (const std::string& item : items) {
            // Items "a" and "b" give "a; b". The separator depends on what has been joined so far,
            // so empty items at the start leave none behind.
            joined += (joined.empty() ? "" : "; ") + item;
        }
        return joined;
    }
    return elements[index].text;
}

// Whether `prefix` means `ns` inside the element `scope`.
bool bound(const std::vector<Element>& elements, std::size_t scope, const std::string& prefix,
           const std::string& ns) {
    // The nearest declaration of the prefix decides, even when an outer one would match, since it
    // hides that one. A scope of SIZE_MAX skips the loop, so nothing counts as bound.
    for (std::size_t at = scope; at != SIZE_MAX; at = elements[at].parent) {
        for (const auto& [declared, uri] : elements[at].declarations) {
            if (declared == prefix) {
                return uri == ns;
            }
        }
    }
    return false;
}

// A whole property element to go inside the element `scope`, declaring the
// namespaces it uses that are not declared there already.
std::string propertyElement(const std::vector<Element>& elements, std::size_t scope,
                            const std::string& prefix, const std::string& local, const std::string& ns,
                            XmpValueForm form, const std::string& value) {
    const std::string qname = prefix.empty() ? local : prefix + ":" + local;
    std::string out = "<" + qname;
    if (!bound(elements, scope, prefix, ns)) {
        out += (prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"") + escaped(ns) + "\"";
    }
    if (form == XmpValueForm::Simple) {
        return out + ">" + escaped(value) + "</" + qname + ">";
    }
    // A property that itself uses the prefix rdf might bind it to another namespace, so its
    // container gets a different prefix, which is then declared in any case. Otherwise rdf is
    // declared unless it already has the right meaning at `scope`.
    const std::string rdf = prefix == "rdf" ? "folimo-rdf" : "rdf";
    if (prefix == "rdf" || !bound(elements, scope, rdf, kRdfNamespace)) {
        out += " xmlns:" + rdf + "=\"" + kRdfNamespace + "\"";
    }
    out += ">";
    if (form == XmpValueForm::LangAlt) {
        out += "<" + rdf + ":Alt><" + rdf + ":li xml:lang=\"x-default\">" + escaped(value) + "</" + rdf +
               ":li></" + rdf + ":Alt>";
    } else {
        out += "<" + rdf + ":Seq><" + rdf + ":li>" + escaped(value) + "</" + rdf + ":li></" + rdf + ":Seq>";
    }
    return out + "</" + qname + ">";
}

}  // namespace

std::optional<XmpPacket> XmpPacket::parse(std::string text) {
    // The element list owns its strings and otherwise holds offsets, so `text` can still be moved
    // into the packet afterwards.
    std::optional<std::vector<Element>> elements = Reader(text).read();
    if (!elements) {
        return std::nullopt;
    }
    for (const Element& element : *elements) {
        if (is(element, kRdfNamespace, "RDF")) {
            return XmpPacket(std::move(text));
        }
    }
    return std::nullopt;
}

// A property that is present but empty gives an empty string, which differs from the nothing
// returned for an absent one.
std::optional<std::string> XmpPacket::value(const char* ns, const char* local) const {
    std::optional<std::vector<Element>> elements = Reader(text_).read();
    if (!elements) {
        return std::nullopt;
    }
    const auto found = occurrences(
        *elements, [&](const std::string& n, const std::string& l) { return n == ns && l == local; });
    if (found.empty()) {
        return std::nullopt;
    }
    const Occurrence& first = found.front();
    if (first.attribute != SIZE_MAX) {
        return (*elements)[first.element].attributes[first.attribute].value;
    }
    return elementValue(*elements, first.element);
}

// The offsets must come from the current text_, or from one that differs only behind `end`. A
// result that does not parse, or that has grown beyond kMaxXmpBytes, leaves the packet as it was.
bool XmpPacket::splice(std::size_t begin, std::size_t end, const std::string& with) {
    std::string changed = text_.substr(0, begin) + with + text_.substr(end);
    if (!Reader(changed).read()) {
        return false;
    }
    text_ = std::move(changed);
    return true;
}

void XmpPacket::set(const char* ns, const char* local, const char* preferredPrefix, XmpValueForm form,
                    const std::string& value) {
    std::optional<std::vector<Element>> parsed = Reader(text_).read();
    if (!parsed) {
        return;
    }
    const std::vector<Element>& elements = *parsed;
    const auto found = occurrences(
        elements, [&](const std::string& n, const std::string& l) { return n == ns && l == local; });
    // Compares what value() reads, not the form: a Seq of "a" and "b" already equals "a; b" and
    // stays a list. With several occurrences the work goes on even if the first one matches, so
    // that the extra ones are removed.
    if (found.size() == 1 && this->value(ns, local) == value) {
        return;
    }
    // The later ones go first, so that the offsets of the earlier stay right.
    for (std::size_t i = found.size(); i-- > 1;) {
        splice(beginOf(elements, found[i]), endOf(elements, found[i]), "");
    }
    if (!found.empty()) {
        const Occurrence& first = found.front();
        if (first.attribute != SIZE_MAX) {
            const Attribute& attribute = elements[first.element].attributes[first.attribute];
            // An attribute can hold plain text only, so a simple value is exchanged between the
            // existing quotes. For the other forms the attribute is removed and the property is
            // added again below as an element.
            if (form == XmpValueForm::Simple) {
                splice(attribute.valueBegin, attribute.valueEnd, escaped(value));
                return;
            }
            splice(beginOf(elements, first), endOf(elements, first), "");
        } else {
            // The scope is the parent, because declarations on the old element disappear with it;
            // propertyElement() then repeats those still needed. The element keeps its own prefix,
            // not `preferredPrefix`.
            const Element& element = elements[first.element];
            splice(element.begin, element.end,
                   propertyElement(elements, element.parent, element.prefix, element.local, ns, form, value));
            return;
        }
    }
    // Added to the first description (parsed again: the removals moved it).
    std::optional<std::vector<Element>> now = Reader(text_).read();
    if (!now) {
        return;
    }
    for (std::size_t i = 0; i < now->size(); ++i) {
        const Element& description = (*now)[i];
        if (!isDescription(*now, i)) {
            continue;
        }
        const std::string added = propertyElement(*now, i, preferredPrefix, local, ns, form, value);
        // An empty description has to be opened first: the last two characters of its tag, "/>",
        // give way to ">", the new element and an end tag. Otherwise the element is inserted just
        // before the existing end tag.
        if (description.empty) {
            splice(description.tagEnd - 2, description.tagEnd, ">" + added + "</" + description.qname + ">");
        } else {
            splice(description.contentEnd, description.contentEnd, added);
        }
        return;
    }
    // No description exists yet. The property will sit in one that is not in the parsed list, so
    // SIZE_MAX makes it declare each prefix it needs itself.
    const std::string added = propertyElement(*now, SIZE_MAX, preferredPrefix, local, ns, form, value);
    for (const Element& rdf : *now) {
        if (is(rdf, kRdfNamespace, "RDF")) {
            // Declares rdf itself, since the packet may use another prefix for that namespace.
            const std::string description = std::string("<rdf:Description xmlns:rdf=\"") + kRdfNamespace +
                                            "\" rdf:about=\"\">" + added + "</rdf:Description>";
            if (rdf.empty) {
                splice(rdf.tagEnd - 2, rdf.tagEnd, ">" + description + "</" + rdf.qname + ">");
            } else {
                splice(rdf.contentEnd, rdf.contentEnd, description);
            }
            return;
        }
    }
}

void XmpPacket::removeNamespace(const char* ns) {
    std::optional<std::vector<Element>> parsed = Reader(text_).read();
    if (!parsed) {
        return;
    }
    const auto found =
        occurrences(*parsed, [&](const std::string& n, const std::string&) { return n == ns; });
    // Runs back to front down to index 0, so one parse serves for all the removals. Namespace
    // declarations are not among the occurrences and stay in the packet.
    for (std::size_t i = found.size(); i-- > 0;) {
        splice(beginOf(*parsed, found[i]), endOf(*parsed, found[i]), "");
    }
}

}  // namespace folimo::pdf
