#include "pdf/write/object_stream.h"

#include <utility>

namespace folimo::pdf {

void ObjectStreamPacker::add(int number, const std::string& text) {
    header_ += std::to_string(number);
    header_ += ' ';
    header_ += std::to_string(body_.size());
    header_ += ' ';
    body_ += text;
    body_ += '\n';
    members_.push_back(number);
}

ObjectStreamPacker::Packed ObjectStreamPacker::take() {
    Packed packed;
    const std::string first = std::to_string(header_.size());
    std::string all = std::move(header_);
    all += body_;
    packed.data = std::move(all);
    packed.dict =
        "/Type/ObjStm/N " + std::to_string(members_.size()) + "/First " + first + "/Filter/FlateDecode";
    packed.members = std::move(members_);
    header_.clear();
    body_.clear();
    members_.clear();
    return packed;
}

}  // namespace folimo::pdf
