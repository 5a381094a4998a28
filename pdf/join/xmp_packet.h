#pragma once
// An XMP metadata packet, read and changed in place. The packet is an
// input's stream and so hostile: it is parsed by a small XML reader of our
// own that refuses what XMP never needs and an attacker would use (a
// document type declaration, and with it every entity beyond the five
// predefined ones and character references), bounds its size and nesting,
// and checks well-formedness and namespaces. Edits splice the packet's own
// bytes, so whatever they do not touch stays byte for byte, and each edit is
// checked by parsing the result again.
//
// Properties are found by namespace and local name, in either of RDF's
// forms: an attribute of an rdf:Description, or a child element of one.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace folimo::pdf {

inline constexpr const char* kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr const char* kDcNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* kXmpNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr const char* kPdfNamespace = "http://ns.adobe.com/pdf/1.3/";
inline constexpr const char* kPdfaIdNamespace = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr const char* kPdfuaIdNamespace = "http://www.aiim.org/pdfua/ns/id/";

// Larger packets are not read: real ones, thumbnails included, are far smaller.
inline constexpr std::size_t kMaxXmpBytes = 4u << 20;

// The shape of a property's value.
enum class XmpValueForm {
    Simple,   // text
    LangAlt,  // rdf:Alt of rdf:li with xml:lang, the value being the x-default one
    Seq,      // rdf:Seq holding the one value
};

class XmpPacket {
  public:
    // The packet, or nothing when it is not well-formed XML, holds a
    // document type declaration, is not UTF-8, is larger than kMaxXmpBytes
    // or has no rdf:RDF element.
    static std::optional<XmpPacket> parse(std::string text);

    const std::string& text() const { return text_; }

    // The property's value (for LangAlt the x-default item, else the first;
    // for Seq and Bag the items joined with "; " as they would be in the
    // document information), or nothing when it is absent.
    std::optional<std::string> value(const char* ns, const char* local) const;

    // Gives the property this value: its first occurrence is rewritten in
    // its own form and place, any others are removed; without one, it is
    // added to the first rdf:Description with `preferredPrefix` declared on
    // it. Nothing changes when it already has exactly this value once.
    void set(const char* ns, const char* local, const char* preferredPrefix, XmpValueForm form,
             const std::string& value);

    // Removes every property of the namespace.
    void removeNamespace(const char* ns);

  private:
    explicit XmpPacket(std::string text) : text_(std::move(text)) {}
    // Replaces [begin, end) with `with` if the result parses; true if it did.
    bool splice(std::size_t begin, std::size_t end, const std::string& with);

    std::string text_;
};

}  // namespace folimo::pdf
