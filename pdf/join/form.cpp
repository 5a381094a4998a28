#include "pdf/join/form.h"
#include "pdf/base/new_objects.h"

#include <set>
#include <string>
#include <vector>

#include "pdf/base/object_access.h"
#include "pdf/base/pdf_characters.h"
#include "pdf/join/input_bridge.h"

namespace folimo::pdf {

namespace {

constexpr std::size_t kMaxFields = 1000000;

bool sameResource(QPDFObjectHandle a, QPDFObjectHandle b) {
    if (a.isIndirect() || b.isIndirect()) {
        return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen();
    }
    return a.unparse() == b.unparse();
}

// Adds the resources of `laterDr` to the output's /DR; a name the output
// gives to another object is renamed (name_2, name_3, ...). Returns the
// renamed fonts.
std::map<std::string, std::string> mergeResources(QPDFObjectHandle form, InputBridge& bridge,
                                                  QPDFObjectHandle laterDr) {
    std::map<std::string, std::string> fontRenames;
    if (!laterDr.isDictionary()) {
        return fontRenames;
    }
    QPDFObjectHandle dr = form.getKey("/DR");
    if (!dr.isDictionary()) {
        form.replaceKey("/DR", bridge.readableCopy(laterDr, 2));
        return fontRenames;
    }
    // Pages may share these dictionaries; the form gets copies of its own.
    dr = dr.shallowCopy();
    form.replaceKey("/DR", dr);
    for (auto& [category, resources] : laterDr.getDictAsMap()) {
        if (!resources.isDictionary()) {
            continue;
        }
        QPDFObjectHandle held = dr.getKey(category);
        if (!held.isDictionary()) {
            dr.replaceKey(category, bridge.readableCopy(resources, 1));
            continue;
        }
        held = held.shallowCopy();
        dr.replaceKey(category, held);
        for (auto& [name, laterValue] : resources.getDictAsMap()) {
            if (laterValue.isNull()) {
                continue;
            }
            QPDFObjectHandle value = bridge.toOutput(laterValue);
            if (!held.hasKey(name)) {
                held.replaceKey(name, value);
                continue;
            }
            if (sameResource(held.getKey(name), value)) {
                continue;
            }
            std::string fresh;
            for (int n = 2; fresh.empty() || held.hasKey(fresh); ++n) {
                fresh = name + "_" + std::to_string(n);
            }
            held.replaceKey(fresh, value);
            if (category == "/Font") {
                fontRenames.emplace(name, fresh);
            }
        }
    }
    return fontRenames;
}

// Every field below and including `fields`, each once.
std::vector<QPDFObjectHandle> allFields(const std::vector<QPDFObjectHandle>& fields) {
    std::vector<QPDFObjectHandle> found;
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> pending(fields.rbegin(), fields.rend());
    while (!pending.empty() && found.size() < kMaxFields) {
        QPDFObjectHandle field = pending.back();
        pending.pop_back();
        if (!field.isDictionary() || (field.isIndirect() && !seen.insert(field.getObjGen()).second)) {
            continue;
        }
        found.push_back(field);
        QPDFObjectHandle kids = field.getKey("/Kids");
        if (kids.isArray()) {
            for (int i = kids.getArrayNItems() - 1; i >= 0; --i) {
                pending.push_back(kids.getArrayItem(i));
            }
        }
    }
    return found;
}

// Readers look a field's /DA fonts up in its own /DR first: the names its
// /DA now uses must be there too, for the fonts they stood for.
void renameFontsInOwnResources(QPDFObjectHandle field, const std::map<std::string, std::string>& renames) {
    QPDFObjectHandle fonts = field.getKey("/DR");
    fonts = fonts.isDictionary() ? fonts.getKey("/Font") : fonts;
    if (!fonts.isDictionary()) {
        return;
    }
    for (const auto& [name, fresh] : renames) {
        if (fonts.hasKey(name) && !fonts.hasKey(fresh)) {
            fonts.replaceKey(fresh, fonts.getKey(name));
        }
    }
}

// The form's top-level fields, as mergeLaterForm takes them.
std::vector<QPDFObjectHandle> topLevelFields(QPDFObjectHandle form) {
    std::vector<QPDFObjectHandle> fields;
    if (!form.isDictionary() || !form.getKey("/Fields").isArray()) {
        return fields;
    }
    std::set<QPDFObjGen> taken;
    for (auto& listed : form.getKey("/Fields").aitems()) {
        if (!listed.isDictionary() || isDocumentStructure(listed)) {
            continue;
        }
        // Some writers list the kids of a field (a radio group's buttons)
        // here: the field that holds them is the top-level one. Its own
        // /Kids may be missing; a name or type still makes it a field.
        QPDFObjectHandle field = listed;
        std::set<QPDFObjGen> climbed;
        for (QPDFObjectHandle parent = field.getKey("/Parent");
             parent.isDictionary() &&
             (parent.getKey("/Kids").isArray() || parent.hasKey("/T") || parent.hasKey("/FT")) &&
             !isDocumentStructure(parent) &&
             (!field.isIndirect() || climbed.insert(field.getObjGen()).second);
             parent = field.getKey("/Parent")) {
            field = parent;
        }
        if (!field.isIndirect() || taken.insert(field.getObjGen()).second) {
            fields.push_back(field);
        }
    }
    return fields;
}

// The later fields go under one new top-level field, named by the number of
// top-level fields before it.
void addUnderNumberedField(InputBridge& bridge, QPDFObjectHandle fields,
                           const std::vector<QPDFObjectHandle>& laterFields) {
    QPDFObjectHandle holder = QPDFObjectHandle::newDictionary();
    holder.replaceKey("/T", QPDFObjectHandle::newUnicodeString(std::to_string(fields.getArrayNItems())));
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    holder = makeIndirect(bridge.output(), holder);
    for (auto field : laterFields) {
        field.replaceKey("/Parent", bridge.toInput(holder));
        kids.appendItem(bridge.toOutput(field));
    }
    holder.replaceKey("/Kids", kids);
    fields.appendItem(holder);
}

// The form's own entries: appearances still to make, the calculation order;
// signatures no longer cover the document.
void mergeFormEntries(InputBridge& bridge, QPDFObjectHandle form, QPDFObjectHandle laterForm) {
    if (laterForm.getKey("/NeedAppearances").isBool() &&
        laterForm.getKey("/NeedAppearances").getBoolValue()) {
        form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
    }
    form.removeKey("/SigFlags");
    QPDFObjectHandle laterCo = laterForm.getKey("/CO");
    if (laterCo.isArray()) {
        QPDFObjectHandle co = form.getKey("/CO");
        if (!co.isArray()) {
            co = QPDFObjectHandle::newArray();
            form.replaceKey("/CO", co);
        }
        for (auto& item : laterCo.aitems()) {
            co.appendItem(bridge.toOutput(item));
        }
    }
}

// The nodes of the later field trees (fields and their widgets) that take
// `key` from the form: neither they nor a field above them hold a value of
// their own (`own`).
template <typename Own>
std::vector<QPDFObjectHandle> inheritingFromForm(const std::vector<QPDFObjectHandle>& laterFields,
                                                 const std::string& key, Own own) {
    std::vector<QPDFObjectHandle> found;
    std::set<QPDFObjGen> seen;
    std::size_t visited = 0;
    std::vector<QPDFObjectHandle> pending(laterFields.rbegin(), laterFields.rend());
    while (!pending.empty() && visited < kMaxFields) {
        QPDFObjectHandle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second)) {
            continue;
        }
        ++visited;
        // Below a node with its own value, everything inherits that one.
        if (own(node.getKey(key))) {
            continue;
        }
        found.push_back(node);
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            for (int i = kids.getArrayNItems() - 1; i >= 0; --i) {
                pending.push_back(kids.getArrayItem(i));
            }
        }
    }
    return found;
}

// The fields of every input keep the default appearance and alignment they
// had: the output's form keeps the first input's, and where a later form's
// differ, each later field or widget that relied on its form gets the later
// form's value (the default alignment 0 where it had none). Readers fill a
// field's missing or empty appearance in from the form, so a later form
// without one cannot be matched field by field: then the output form's goes
// down to the earlier fields that relied on it, and the form keeps none.
void carryTextDefaults(QPDFObjectHandle form, QPDFObjectHandle laterForm,
                       const std::vector<QPDFObjectHandle>& earlierFields,
                       const std::vector<QPDFObjectHandle>& laterFields,
                       const std::map<std::string, std::string>& fontRenames) {
    auto appearance = [](QPDFObjectHandle da) { return da.isString() ? da.getStringValue() : std::string(); };
    auto ownAppearance = [](QPDFObjectHandle da) { return da.isString(); };
    const std::string laterDa = renameFontsInAppearance(appearance(laterForm.getKey("/DA")), fontRenames);
    const std::string outputDa = appearance(form.getKey("/DA"));
    if (laterDa != outputDa) {
        const std::vector<QPDFObjectHandle> relying = inheritingFromForm(laterFields, "/DA", ownAppearance);
        if (!laterDa.empty()) {
            for (auto node : relying) {
                node.replaceKey("/DA", QPDFObjectHandle::newString(laterDa));
            }
        } else if (!relying.empty()) {
            for (auto node : inheritingFromForm(earlierFields, "/DA", ownAppearance)) {
                node.replaceKey("/DA", QPDFObjectHandle::newString(outputDa));
            }
            form.removeKey("/DA");
        }
    }
    auto alignment = [](QPDFObjectHandle q) { return q.isInteger() ? q.getIntValue() : 0; };
    const long long laterQ = alignment(laterForm.getKey("/Q"));
    if (laterQ != alignment(form.getKey("/Q"))) {
        for (auto node :
             inheritingFromForm(laterFields, "/Q", [](QPDFObjectHandle q) { return q.isInteger(); })) {
            node.replaceKey("/Q", QPDFObjectHandle::newInteger(laterQ));
        }
    }
}

}  // namespace

std::string renameFontsInAppearance(const std::string& da,
                                    const std::map<std::string, std::string>& renames) {
    std::string result;
    std::size_t i = 0;
    while (i < da.size()) {
        if (da[i] != '/') {
            result += da[i++];
            continue;
        }
        std::size_t end = i + 1;
        while (end < da.size() && isPdfRegular(static_cast<unsigned char>(da[end]))) {
            ++end;
        }
        const std::string name = da.substr(i, end - i);
        auto it = renames.find(name);
        result += it != renames.end() ? it->second : name;
        i = end;
    }
    return result;
}

void mergeLaterForm(InputBridge& bridge) {
    QPDFObjectHandle laterForm = bridge.input().getRoot().getKey("/AcroForm");
    const std::vector<QPDFObjectHandle> laterFields = topLevelFields(laterForm);
    if (laterFields.empty()) {
        return;
    }
    laterForm.replaceKey("/Fields", QPDFObjectHandle::newArray(laterFields));
    QPDF& output = bridge.output();
    QPDFObjectHandle catalog = output.getRoot();
    QPDFObjectHandle form = catalog.getKey("/AcroForm");
    QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle::newNull();
    if (!fields.isArray() || fields.getArrayNItems() == 0) {
        QPDFObjectHandle taken = bridge.readableCopy(laterForm, 1);
        if (laterForm.getKey("/DR").isDictionary()) {
            taken.replaceKey("/DR", bridge.readableCopy(laterForm.getKey("/DR"), 2));
        }
        catalog.replaceKey("/AcroForm", makeIndirect(output, taken));
        return;
    }
    const std::vector<QPDFObjectHandle> earlierFields = topLevelFields(form);
    addUnderNumberedField(bridge, fields, laterFields);
    mergeFormEntries(bridge, form, laterForm);
    const std::map<std::string, std::string> fontRenames =
        mergeResources(form, bridge, laterForm.getKey("/DR"));
    if (!fontRenames.empty()) {
        for (auto field : allFields(laterFields)) {
            renameFontsInOwnResources(field, fontRenames);
            QPDFObjectHandle fieldDa = field.getKey("/DA");
            if (fieldDa.isString()) {
                field.replaceKey("/DA", QPDFObjectHandle::newString(
                                            renameFontsInAppearance(fieldDa.getStringValue(), fontRenames)));
            }
        }
    }
    carryTextDefaults(form, laterForm, earlierFields, laterFields, fontRenames);
    form.removeKey("/XFA");
}

}  // namespace folimo::pdf
