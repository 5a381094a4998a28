/*
 * Gathers number and offset pairs in one string and the objects' text in another, then joins them
 * as one object stream's content.
 */
#include "pdf/write/object_stream.h"

#include <charconv>
#include <utility>

namespace folimo::pdf {

namespace {

void putNumber(std::size_t value, std::string& out) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
    out += ' ';
}

}  // namespace

void ObjectStreamPacker::add(int number, const std::string& text) {
    putNumber(static_cast<std::size_t>(number), header_);
    // Counted from the body's start, so taken before the text is appended: after a first object
    // `null`, the second's offset is 5.
    putNumber(body_.size(), header_);
    body_ += text;
    body_ += '\n';
    members_.push_back(number);
}

// The header and body are kept with their room for the next stream.
ObjectStreamPacker::Packed ObjectStreamPacker::take() {
    Packed packed;
    packed.data.reserve(header_.size() + body_.size());
    packed.data += header_;
    packed.data += body_;
    packed.dict = "/Type/ObjStm/N " + std::to_string(members_.size()) + "/First " +
                  std::to_string(header_.size()) + "/Filter/FlateDecode";
    packed.members = std::move(members_);
    header_.clear();
    body_.clear();
    // A moved-from vector's content is unspecified, so it is cleared; its storage went with
    // `packed`, hence the new reserve.
    members_.clear();
    members_.reserve(kMostObjects);
    return packed;
}

}  // namespace folimo::pdf
