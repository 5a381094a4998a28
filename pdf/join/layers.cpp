#include "pdf/join/layers.h"
#include "pdf/base/new_objects.h"

#include <qpdf/QUtil.hh>

#include <set>
#include <vector>

#include "pdf/join/input_bridge.h"

namespace folimo::pdf {

namespace {

// The entry as an array of the output's, created (or made a direct copy of
// its own, since other configurations may share it) on first use.
QPDFObjectHandle ownArray(QPDFObjectHandle dict, const char* entry) {
    QPDFObjectHandle array = dict.getKey(entry);
    array = array.isArray() ? array.shallowCopy() : QPDFObjectHandle::newArray();
    dict.replaceKey(entry, array);
    return array;
}

// Direct dictionaries are skipped, because the sets below identify a group by its object number. A
// missing or non-array entry gives an empty list.
std::vector<QPDFObjectHandle> groupsIn(QPDFObjectHandle array) {
    std::vector<QPDFObjectHandle> groups;
    if (array.isArray()) {
        for (auto& item : array.aitems()) {
            if (item.isDictionary() && item.isIndirect()) {
                groups.push_back(item);
            }
        }
    }
    return groups;
}

}  // namespace

void mergeLayers(QPDF& output, InputBridge& bridge, QPDFObjectHandle laterProperties,
                 const std::string& label) {
    if (!laterProperties.isDictionary()) {
        return;
    }
    // Checked before the output is touched, so an input without usable groups leaves its catalog
    // unchanged.
    const std::vector<QPDFObjectHandle> groups = groupsIn(laterProperties.getKey("/OCGs"));
    if (groups.empty()) {
        return;
    }
    QPDFObjectHandle catalog = output.getRoot();
    QPDFObjectHandle properties = catalog.getKey("/OCProperties");
    if (!properties.isDictionary()) {
        properties = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle config = QPDFObjectHandle::newDictionary();
        // The empty /Order lets the sub-list step below run, since that step requires an array.
        config.replaceKey("/Order", QPDFObjectHandle::newArray());
        properties.replaceKey("/D", config);
        catalog.replaceKey("/OCProperties", makeIndirect(output, properties));
    }
    QPDFObjectHandle all = ownArray(properties, "/OCGs");
    std::set<QPDFObjGen> held;
    for (const auto& item : all.getArrayAsVector()) {
        if (item.isIndirect()) {
            held.insert(item.getObjGen());
        }
    }
    for (const auto& group : groups) {
        QPDFObjectHandle brought = bridge.toOutput(group);
        if (held.insert(brought.getObjGen()).second) {
            all.appendItem(brought);
        }
    }

    QPDFObjectHandle config = properties.getKey("/D");
    if (!config.isDictionary()) {
        config = QPDFObjectHandle::newDictionary();
        properties.replaceKey("/D", config);
    }
    QPDFObjectHandle laterConfig = laterProperties.getKey("/D");
    if (!laterConfig.isDictionary()) {
        laterConfig = QPDFObjectHandle::newDictionary();
    }
    // Which of the input's groups are off by default.
    std::set<QPDFObjGen> off;
    // With base state /OFF, a group is off unless /ON lists it: groups A, B, C with /ON [B] give
    // off = {A, C}.
    if (laterConfig.getKey("/BaseState").isNameAndEquals("/OFF")) {
        std::set<QPDFObjGen> on;
        for (const auto& group : groupsIn(laterConfig.getKey("/ON"))) {
            on.insert(group.getObjGen());
        }
        for (const auto& group : groups) {
            if (on.count(group.getObjGen()) == 0) {
                off.insert(group.getObjGen());
            }
        }
    } else {
        for (const auto& group : groupsIn(laterConfig.getKey("/OFF"))) {
            off.insert(group.getObjGen());
        }
    }
    const bool outputBaseOff = config.getKey("/BaseState").isNameAndEquals("/OFF");
    QPDFObjectHandle states = ownArray(config, outputBaseOff ? "/ON" : "/OFF");
    for (const auto& group : groups) {
        // Only groups that differ from the output's base state are listed. With A and C off and B
        // on, /OFF gains A and C, or, under an /OFF base, /ON gains B.
        if ((off.count(group.getObjGen()) != 0) != outputBaseOff) {
            states.appendItem(bridge.toOutput(group));
        }
    }

    if (config.getKey("/Order").isArray()) {
        QPDFObjectHandle order = ownArray(config, "/Order");
        QPDFObjectHandle sub = QPDFObjectHandle::newArray();
        sub.appendItem(QPDFObjectHandle::newString(QUtil::utf8_to_utf16(label)));
        QPDFObjectHandle laterOrder = laterConfig.getKey("/Order");
        if (laterOrder.isArray()) {
            for (auto& item : laterOrder.aitems()) {
                sub.appendItem(bridge.toOutput(item));
            }
        } else {
            // Without an /Order of its own, the input has its groups listed flat under the label.
            for (const auto& group : groups) {
                sub.appendItem(bridge.toOutput(group));
            }
        }
        order.appendItem(sub);
    }
    for (const char* entry : {"/RBGroups", "/Locked"}) {
        QPDFObjectHandle later = laterConfig.getKey(entry);
        // Empty arrays are passed over so that no empty entry is created in the output.
        if (later.isArray() && later.getArrayNItems() > 0) {
            QPDFObjectHandle into = ownArray(config, entry);
            for (auto& item : later.aitems()) {
                into.appendItem(bridge.toOutput(item));
            }
        }
    }
}

}  // namespace folimo::pdf
