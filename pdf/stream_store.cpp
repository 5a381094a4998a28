#include "pdf/stream_store.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "pdf/byte_hash.h"

namespace folimo::pdf {

namespace {

// Keeps what is written while it stays below a limit; beyond, only that it was more.
class CollectUpTo final : public Pipeline {
  public:
    explicit CollectUpTo(std::size_t limit) : Pipeline("collect", nullptr), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        if (over_) {
            return;
        }
        if (bytes_.size() + len >= limit_) {
            over_ = true;
            std::string().swap(bytes_);
            return;
        }
        bytes_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool over() const { return over_; }
    const std::string& bytes() const { return bytes_; }

  private:
    std::size_t limit_;
    bool over_ = false;
    std::string bytes_;
};

}  // namespace

std::shared_ptr<Buffer> StreamStore::shared(std::shared_ptr<Buffer> data) {
    const std::size_t size = data->getSize();
    auto& bucket = byHash_[hashBytes(data->getBuffer(), size)];
    for (const auto& held : bucket) {
        // An empty Buffer has no storage: memcmp must not see its null pointer.
        if (held->getSize() == size &&
            (size == 0 || std::memcmp(held->getBuffer(), data->getBuffer(), size) == 0)) {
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
        // Copied streams have no /Length any more; only reading tells the size.
        CollectUpTo collected(kLargeStream);
        try {
            if (!stream.pipeStreamData(&collected, nullptr, 0, qpdf_dl_none)) {
                continue;  // damaged data: the writer deals with it as before
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            continue;
        }
        if (collected.over()) {
            continue;
        }
        auto data = std::make_shared<Buffer>(collected.bytes().size());
        if (!collected.bytes().empty()) {
            std::memcpy(data->getBuffer(), collected.bytes().data(), collected.bytes().size());
        }
        QPDFObjectHandle dict = stream.getDict();
        stream.replaceStreamData(shared(std::move(data)), dict.getKey("/Filter"),
                                 dict.getKey("/DecodeParms"));
    }
}

}  // namespace folimo::pdf
