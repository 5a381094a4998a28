/*
 * Joins a later input's form to the output's. An output without fields takes the copied form
 * whole; otherwise the copied fields go under one new holder field, and the form-wide settings are
 * combined so that the output's own stay in force for its fields.
 */
#include "pdf/form.h"

#include <string>

namespace folimo::pdf {

std::vector<QPDFObjectHandle> topLevelFields(QPDFObjectHandle form) {
    std::vector<QPDFObjectHandle> fields;
    if (form.isDictionary() && form.getKey("/Fields").isArray()) {
        for (auto& field : form.getKey("/Fields").aitems()) {
            if (field.isDictionary()) {
                fields.push_back(field);
            }
        }
    }
    return fields;
}

void mergeForm(QPDF& output, QPDFObjectHandle laterForm, const std::vector<QPDFObjectHandle>& copiedFields,
               QPDFObjectHandle copiedForm, QPDFObjectHandle copiedCo, QPDFObjectHandle copiedDr) {
    QPDFObjectHandle catalog = output.getRoot();
    QPDFObjectHandle form = catalog.getKey("/AcroForm");
    QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle::newNull();
    // The copied form brings its own defaults, calculation order and resources, so nothing is left
    // to combine.
    if (!fields.isArray() || fields.getArrayNItems() == 0) {
        catalog.replaceKey("/AcroForm", copiedForm);
        return;
    }
    QPDFObjectHandle holder = QPDFObjectHandle::newDictionary();
    // The count is taken before the holder is appended: with three entries in /Fields it is named
    // "3", and the next input's holder "4".
    holder.replaceKey("/T", QPDFObjectHandle::newUnicodeString(std::to_string(fields.getArrayNItems())));
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    // Made indirect before the loop, so that each field's /Parent is a reference to this one
    // object, which gets its /Kids afterwards.
    holder = output.makeIndirectObject(holder);
    for (auto field : copiedFields) {
        field.replaceKey("/Parent", holder);
        kids.appendItem(field);
    }
    holder.replaceKey("/Kids", kids);
    fields.appendItem(holder);

    if (laterForm.getKey("/NeedAppearances").isBool() &&
        laterForm.getKey("/NeedAppearances").getBoolValue()) {
        form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
    }
    form.removeKey("/SigFlags");
    if (copiedCo.isArray()) {
        QPDFObjectHandle co = form.getKey("/CO");
        if (!co.isArray()) {
            co = QPDFObjectHandle::newArray();
            form.replaceKey("/CO", co);
        }
        // Appended, so the output's earlier calculations keep their place before the new ones.
        for (auto& item : copiedCo.aitems()) {
            co.appendItem(item);
        }
    }
    if (!form.getKey("/DR").isDictionary() && copiedDr.isDictionary()) {
        form.replaceKey("/DR", copiedDr);
    }
    QPDFObjectHandle da = laterForm.getKey("/DA");
    if (da.isString() && !da.getStringValue().empty()) {
        if (form.getKey("/DA").isString()) {
            for (auto field : copiedFields) {
                if (field.getKey("/FT").isNameAndEquals("/Tx") && !field.hasKey("/DA")) {
                    field.replaceKey("/DA", QPDFObjectHandle::newString(da.getStringValue()));
                }
            }
        } else {
            form.replaceKey("/DA", QPDFObjectHandle::newString(da.getStringValue()));
        }
    }
    QPDFObjectHandle q = laterForm.getKey("/Q");
    if (q.isInteger()) {
        // With /Q 0 in the output and 2 in the later form, the form keeps 0 and copied text fields
        // without a /Q get 2. /DA above follows the same pattern.
        if (form.getKey("/Q").isInteger()) {
            for (auto field : copiedFields) {
                if (field.getKey("/FT").isNameAndEquals("/Tx") && !field.hasKey("/Q")) {
                    field.replaceKey("/Q", QPDFObjectHandle::newInteger(q.getIntValue()));
                }
            }
        } else {
            form.replaceKey("/Q", QPDFObjectHandle::newInteger(q.getIntValue()));
        }
    }
    // XFA describes the form a second time, and that description would not have the added fields.
    form.removeKey("/XFA");
}

}  // namespace folimo::pdf
