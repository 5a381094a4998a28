#include "pdf/join/input_bridge.h"

#include "pdf/base/object_access.h"

namespace folimo::pdf {

QPDFObjectHandle InputBridge::toOutput(QPDFObjectHandle value) {
    return copyDirect(value, 0, 0);
}

QPDFObjectHandle InputBridge::readableCopy(QPDFObjectHandle value, int levels) {
    return copyDirect(value, levels, 0);
}

QPDFObjectHandle InputBridge::toInput(QPDFObjectHandle outputObject) {
    auto [it, fresh] = inInput_.emplace(outputObject.getObjGen(), QPDFObjectHandle());
    if (fresh) {
        it->second = writer_.standIn(input_, writer_.numberOf(outputObject));
    }
    return it->second;
}

// Scalars are made anew too: qpdf refuses to put a value read from one
// document into a container of another.
QPDFObjectHandle InputBridge::copyDirect(QPDFObjectHandle value, int levels, int depth) {
    if (value.isIndirect() && levels <= 0) {
        // Resolving an object reads it through qpdf; what the merge hands the
        // writer goes through qpdf's model in any case (ObjectWriter::copyFromBytes).
        if (value.isNull()) {
            return QPDFObjectHandle::newNull();
        }
        auto [it, fresh] = inOutput_.emplace(value.getObjGen(), QPDFObjectHandle());
        if (fresh) {
            it->second = writer_.standIn(output_, writer_.numberOf(value));
        }
        return it->second;
    }
    if (depth > kMaxNesting) {
        return QPDFObjectHandle::newNull();
    }
    switch (value.getTypeCode()) {
        case ::ot_boolean:
            return QPDFObjectHandle::newBool(value.getBoolValue());
        case ::ot_integer:
            return QPDFObjectHandle::newInteger(value.getIntValue());
        case ::ot_real:
            return QPDFObjectHandle::newReal(value.getRealValue());
        case ::ot_name:
            return QPDFObjectHandle::newName(value.getName());
        case ::ot_string:
            return QPDFObjectHandle::newString(value.getStringValue());
        case ::ot_array: {
            QPDFObjectHandle copy = QPDFObjectHandle::newArray();
            for (const auto& item : value.getArrayAsVector()) {
                copy.appendItem(copyDirect(item, levels - 1, depth + 1));
            }
            return copy;
        }
        case ::ot_dictionary: {
            QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
            for (const auto& [key, item] : value.getDictAsMap()) {
                QPDFObjectHandle brought = copyDirect(item, levels - 1, depth + 1);
                if (!brought.isNull()) {
                    copy.replaceKey(key, brought);
                }
            }
            return copy;
        }
        case ::ot_stream:
            // A stream is always indirect; asked for readably, it stays a reference.
            return value.isIndirect() ? copyDirect(value, 0, depth) : QPDFObjectHandle::newNull();
        default:
            return QPDFObjectHandle::newNull();
    }
}

}  // namespace folimo::pdf
