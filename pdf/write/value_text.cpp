/*
 * Turns qpdf values into PDF syntax, appending to one growing string. serialize walks a value
 * recursively and hands names, strings, numbers and references to the put functions. The same
 * context goes down unchanged, so strings at every depth are encrypted under the number of the
 * object that holds them. Numbers and words first pass their opening character to
 * separatePdfToken, while names, strings, arrays and dictionaries open with a delimiter of their
 * own.
 */
#include "pdf/write/value_text.h"

#include <charconv>

#include "pdf/base/object_access.h"
#include "pdf/base/pdf_characters.h"

namespace folimo::pdf {

namespace {

void putNumber(long long value, std::string& out) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion always fits;
    // it writes no terminator, hence the append up to end.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    separatePdfToken(out, text[0]);
    out.append(text, end);
}

void putNull(std::string& out) {
    separatePdfToken(out, 'n');
    out += "null";
}

}  // namespace

void putName(const std::string& name, std::string& out) {
    static const char hex[] = "0123456789ABCDEF";
    out += '/';
    if (name.size() <= 1) {
        out += ' ';  // the empty name: what follows must not read as its characters
        return;
    }
    // A leading slash is skipped because one is already written. The name "/A B" comes out as
    // /A#20B: the space, 0x20, is below 0x21 and gives the digits 2 and 0.
    for (std::size_t i = name.empty() || name[0] != '/' ? 0 : 1; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == 0) {
            out += '#';  // qpdf's mark of a '#' that began no valid escape: written back as it was read
        } else if (c < 0x21 || c > 0x7e || c == '#' || isPdfDelimiter(c)) {
            out += '#';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

void putHex(const std::string& bytes, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out += '<';
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    out += '>';
}

void putReference(int number, std::string& out) {
    putNumber(number, out);
    out += " 0 R";
}

void putString(const std::string& value, std::string& out, const ValueContext& context) {
    if (context.encryption != nullptr) {
        // Encrypted bytes can have any value, so they are written in hex whatever hexStrings says.
        putHex(context.encryption->encryptString(context.number, value), out);
        return;
    }
    bool printable = !context.hexStrings;
    for (unsigned char c : value) {
        if (!printable) {
            break;
        }
        // A carriage return forces hex, since readers take a bare one in a literal string as a
        // line feed: "a" followed by it becomes <610d>.
        if ((c < 0x20 && c != '\n' && c != '\t') || c > 0x7e) {
            printable = false;
            break;
        }
    }
    if (!printable) {
        putHex(value, out);
        return;
    }
    out += '(';
    for (char c : value) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += ')';
}

// Recursive, within kMaxNesting: deeper values are written as null.
void serialize(QPDFObjectHandle value, std::string& out, const ValueContext& context,
               const ReferenceNumber& referenceNumber, int depth) {
    // Checked before the nesting limit, so a reference below that limit is still written as one.
    // References are not followed, which keeps cycles between objects from recursing.
    if (depth > 0 && value.isIndirect()) {
        const int target = referenceNumber(value);
        if (target == 0) {
            putNull(out);
        } else {
            putReference(target, out);
        }
        return;
    }
    if (depth > kMaxNesting) {
        putNull(out);
        return;
    }
    switch (value.getTypeCode()) {
        case ::ot_boolean:
            separatePdfToken(out, 't');
            out += value.getBoolValue() ? "true" : "false";
            break;
        case ::ot_integer:
            putNumber(value.getIntValue(), out);
            break;
        case ::ot_real: {
            std::string text = value.getRealValue();
            // Without this, a dictionary key could be left with no value after it.
            if (text.empty()) {
                text.push_back('0');
            }
            separatePdfToken(out, text[0]);
            out += text;
            break;
        }
        case ::ot_name:
            putName(value.getName(), out);
            break;
        case ::ot_string:
            putString(value.getStringValue(), out, context);
            break;
        case ::ot_array: {
            // Item by item: a copy of the whole array for each would cost an
            // allocation and a count for every item of every array written.
            out += '[';
            const int count = value.getArrayNItems();
            for (int i = 0; i < count; ++i) {
                // A null item is written out here, unlike a dictionary's entry, because dropping
                // it would shift the items after it.
                serialize(value.getArrayItem(i), out, context, referenceNumber, depth + 1);
            }
            out += ']';
            break;
        }
        case ::ot_dictionary:
            out += "<<";
            for (auto& [key, item] : value.getDictAsMap()) {
                if (!item.isIndirect() && item.isNull()) {  // a reference is not resolved here
                    continue;
                }
                putName(key, out);
                serialize(item, out, context, referenceNumber, depth + 1);
            }
            out += ">>";
            break;
        default:  // null, and what cannot stand here (a stream inside another object)
            putNull(out);
            break;
    }
}

}  // namespace folimo::pdf
