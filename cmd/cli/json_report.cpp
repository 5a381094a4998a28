/*
 * Builds the JSON text by appending to a string, with no JSON library. The report's optional error
 * decides its shape: page, byte, warning and sharing figures appear on success, the error object
 * on failure, and the output and inputs in both. Text whose content varies goes through
 * jsonString, which keeps quotes, line ends and malformed bytes from breaking the one-line object.
 */
#include "cmd/cli/json_report.h"

#include "cmd/cli/utf8_text.h"

namespace folimo::cli {

std::string jsonString(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8SequenceAt(text, i);
        // Length 0 marks a malformed byte. Only that byte is replaced and the scan resumes at the
        // next one, so valid text after it survives.
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        // A multi-byte character is copied whole; its bytes must not reach the switch one by one.
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string jsonReport(const JsonReport& report) {
    // Success is the absence of an error, so even an empty error string counts as a failure.
    const bool ok = !report.error;
    std::string out = std::string("{\"ok\":") + (ok ? "true" : "false");
    out += ",\"output\":" + jsonString(report.output);
    if (ok) {
        out += ",\"pages\":" + std::to_string(report.pages);
        out += ",\"bytes\":" + std::to_string(report.bytes);
    }
    out += ",\"inputs\":[";
    for (std::size_t i = 0; i < report.inputs.size(); ++i) {
        const JsonInput& input = report.inputs[i];
        out += i == 0 ? "{" : ",{";
        out += "\"path\":" + jsonString(input.path) + ",\"name\":" + jsonString(input.name);
        // The key is left out, not set to null, when the page count is unknown.
        if (input.pages) {
            out += ",\"pages\":" + std::to_string(*input.pages);
        }
        out += "}";
    }
    out += "]";
    if (ok) {
        out += ",\"warnings\":[";
        for (std::size_t i = 0; i < report.warnings.size(); ++i) {
            const JsonWarning& warning = report.warnings[i];
            out += i == 0 ? "{" : ",{";
            out += "\"input\":" + std::to_string(warning.input) + ",\"kind\":" + jsonString(warning.kind) +
                   ",\"message\":" + jsonString(warning.message) + "}";
        }
        out += "],\"shared\":{\"objects\":" + std::to_string(report.sharedObjects) +
               ",\"bytes\":" + std::to_string(report.sharedBytes) + "}";
    } else {
        // The index counts from 0, as in `inputs`, while the messages count from 1: trouble with
        // the second input gives "input":1. It is null when the failure concerns no single input.
        out += ",\"error\":{\"input\":" + (report.errorInput ? std::to_string(*report.errorInput) : "null") +
               ",\"message\":" + jsonString(*report.error) + "}";
    }
    out += "}";
    return out;
}

}  // namespace folimo::cli
