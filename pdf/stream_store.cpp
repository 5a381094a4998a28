#include "pdf/stream_store.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstring>
#include <new>
#include <stdexcept>

#include "pdf/byte_hash.h"

namespace folimo::pdf {

std::shared_ptr<Buffer> StreamStore::shared(std::shared_ptr<Buffer> data) {
    const std::size_t size = data->getSize();
    auto& bucket = byHash_[hashBytes(data->getBuffer(), size)];
    for (const auto& held : bucket) {
        if (held->getSize() == size && std::memcmp(held->getBuffer(), data->getBuffer(), size) == 0) {
            return held;
        }
    }
    bucket.push_back(data);
    return data;
}

void StreamStore::takeOver(QPDF& pdf, int firstObject, int lastObject) {
    for (int id = firstObject; id <= lastObject; ++id) {
        QPDFObjectHandle stream = pdf.getObjectByID(id, 0);
        if (!stream.isStream()) {
            continue;
        }
        std::shared_ptr<Buffer> data;
        try {
            data = stream.getRawStreamData();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            continue;  // damaged data: the writer deals with it as before
        }
        // Copied streams have no /Length any more; the data tells the size.
        if (data->getSize() >= kLargeStream) {
            continue;
        }
        QPDFObjectHandle dict = stream.getDict();
        stream.replaceStreamData(shared(std::move(data)), dict.getKey("/Filter"),
                                 dict.getKey("/DecodeParms"));
    }
}

}  // namespace folimo::pdf
