#include "pdf/shared_resources.h"

#include "pdf/byte_hash.h"

#include <qpdf/Buffer.hh>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace folimo::pdf {

namespace {

constexpr int kMaxKeyDepth = 24;

struct ObjGenHash {
    std::size_t operator()(const QPDFObjGen& og) const {
        return std::hash<long long>()((static_cast<long long>(og.getObj()) << 16) ^ og.getGen());
    }
};

class Sharer {
  public:
    long long run(const std::vector<QPDFObjectHandle>& pages);

  private:
    void visitResources(QPDFObjectHandle resources);
    QPDFObjectHandle representative(QPDFObjectHandle object);
    bool keyOf(QPDFObjectHandle object, int depth, std::string& key);
    bool rawData(QPDFObjectHandle stream, std::shared_ptr<Buffer>& data);
    bool deepEqual(QPDFObjectHandle a, QPDFObjectHandle b);

    std::unordered_set<QPDFObjGen, ObjGenHash> visitedResources_;
    std::unordered_map<QPDFObjGen, std::string, ObjGenHash> streamKeys_;  // "" = unreadable
    std::unordered_map<QPDFObjGen, QPDFObjectHandle, ObjGenHash> chosen_;
    std::unordered_map<std::string, std::vector<QPDFObjectHandle>> candidates_;
    std::vector<QPDFObjectHandle> pendingResources_;
    std::set<QPDFObjGen> onPath_;
    long long redirected_ = 0;
};

long long Sharer::run(const std::vector<QPDFObjectHandle>& pages) {
    for (QPDFObjectHandle page : pages) {
        pendingResources_.push_back(page.isDictionary() ? page.getKey("/Resources")
                                                        : QPDFObjectHandle::newNull());
        while (!pendingResources_.empty()) {
            QPDFObjectHandle resources = pendingResources_.back();
            pendingResources_.pop_back();
            visitResources(resources);
        }
    }
    return redirected_;
}

void Sharer::visitResources(QPDFObjectHandle resources) {
    if (!resources.isDictionary()) {
        return;
    }
    if (resources.isIndirect() && !visitedResources_.insert(resources.getObjGen()).second) {
        return;
    }
    for (const char* kind : {"/Font", "/XObject"}) {
        QPDFObjectHandle dict = resources.getKey(kind);
        if (!dict.isDictionary()) {
            continue;
        }
        if (dict.isIndirect() && !visitedResources_.insert(dict.getObjGen()).second) {
            continue;
        }
        for (const auto& name : dict.getKeys()) {
            QPDFObjectHandle object = dict.getKey(name);
            if (!object.isIndirect()) {
                continue;
            }
            const bool isFont = kind[1] == 'F' && object.isDictionary();
            const bool isXObject = kind[1] == 'X' && object.isStream();
            if (!isFont && !isXObject) {
                continue;
            }
            QPDFObjectHandle inner =
                isFont ? object.getKey("/Resources") : object.getDict().getKey("/Resources");
            if (isXObject && !object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
                pendingResources_.push_back(inner);  // a form: its own resources
                continue;
            }
            if (isFont && inner.isDictionary()) {
                pendingResources_.push_back(inner);  // a Type 3 font's glyph resources
            }
            QPDFObjectHandle rep = representative(object);
            if (rep.getObjGen() != object.getObjGen()) {
                dict.replaceKey(name, rep);
                ++redirected_;
            }
        }
    }
}

QPDFObjectHandle Sharer::representative(QPDFObjectHandle object) {
    const QPDFObjGen og = object.getObjGen();
    if (auto it = chosen_.find(og); it != chosen_.end()) {
        return it->second;
    }
    std::string key;
    onPath_.clear();
    QPDFObjectHandle result = object;
    if (keyOf(object, 0, key)) {
        auto& bucket = candidates_[key];
        bool found = false;
        for (const auto& candidate : bucket) {
            if (deepEqual(candidate, object)) {
                result = candidate;
                found = true;
                break;
            }
        }
        if (!found) {
            bucket.push_back(object);
        }
    }
    chosen_.emplace(og, result);
    return result;
}

bool Sharer::rawData(QPDFObjectHandle stream, std::shared_ptr<Buffer>& data) {
    try {
        data = stream.getRawStreamData();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A text that equal objects share; indirect objects are described by their
// contents, streams by a hash of their encoded data. False when some part
// cannot be described (unreadable data, a cycle, too deep): never shared.
bool Sharer::keyOf(QPDFObjectHandle object, int depth, std::string& key) {
    if (depth > kMaxKeyDepth) {
        return false;
    }
    if (object.isIndirect()) {
        if (object.isStream()) {
            const QPDFObjGen og = object.getObjGen();
            auto it = streamKeys_.find(og);
            if (it == streamKeys_.end()) {
                std::shared_ptr<Buffer> data;
                std::string text;
                if (rawData(object, data)) {
                    // Appended piece by piece: GCC 12 at -O3 warns falsely on "S" + std::string.
                    text.push_back('S');
                    text += std::to_string(data->getSize());
                    text.push_back(':');
                    text += std::to_string(hashBytes(data->getBuffer(), data->getSize()));
                }
                it = streamKeys_.emplace(og, text).first;
            }
            if (it->second.empty()) {
                return false;
            }
            key += it->second;
            QPDFObjectHandle dict = object.getDict();
            key += "<<";
            for (const auto& name : dict.getKeys()) {
                if (name == "/Length") {
                    continue;
                }
                key += name;
                key += ' ';
                if (!keyOf(dict.getKey(name), depth + 1, key)) {
                    return false;
                }
            }
            key += ">>";
            return true;
        }
        if (!onPath_.insert(object.getObjGen()).second) {
            return false;
        }
    }
    bool ok = true;
    if (object.isDictionary()) {
        key += "<<";
        for (const auto& name : object.getKeys()) {
            key += name;
            key += ' ';
            if (!keyOf(object.getKey(name), depth + 1, key)) {
                ok = false;
                break;
            }
        }
        key += ">>";
    } else if (object.isArray()) {
        key += "[";
        const int n = object.getArrayNItems();
        for (int i = 0; i < n && ok; ++i) {
            ok = keyOf(object.getArrayItem(i), depth + 1, key);
            key += ' ';
        }
        key += "]";
    } else {
        key += object.unparseResolved();
    }
    if (object.isIndirect()) {
        onPath_.erase(object.getObjGen());
    }
    return ok;
}

// Full comparison, pair by pair, stream data byte by byte.
bool Sharer::deepEqual(QPDFObjectHandle a, QPDFObjectHandle b) {
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> pending{{a, b}};
    std::set<std::pair<QPDFObjGen, QPDFObjGen>> compared;
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x.isIndirect() && y.isIndirect()) {
            if (x.getObjGen() == y.getObjGen()) {
                continue;
            }
            if (!compared.insert({x.getObjGen(), y.getObjGen()}).second) {
                continue;
            }
        }
        if (x.getTypeCode() != y.getTypeCode()) {
            return false;
        }
        if (x.isStream()) {
            std::shared_ptr<Buffer> dx;
            std::shared_ptr<Buffer> dy;
            if (!rawData(x, dx) || !rawData(y, dy) || dx->getSize() != dy->getSize() ||
                std::memcmp(dx->getBuffer(), dy->getBuffer(), dx->getSize()) != 0) {
                return false;
            }
            QPDFObjectHandle xd = x.getDict();
            QPDFObjectHandle yd = y.getDict();
            auto xk = xd.getKeys();
            auto yk = yd.getKeys();
            xk.erase("/Length");
            yk.erase("/Length");
            if (xk != yk) {
                return false;
            }
            for (const auto& k : xk) {
                pending.emplace_back(xd.getKey(k), yd.getKey(k));
            }
        } else if (x.isDictionary()) {
            auto xk = x.getKeys();
            if (xk != y.getKeys()) {
                return false;
            }
            for (const auto& k : xk) {
                pending.emplace_back(x.getKey(k), y.getKey(k));
            }
        } else if (x.isArray()) {
            const int n = x.getArrayNItems();
            if (n != y.getArrayNItems()) {
                return false;
            }
            for (int i = 0; i < n; ++i) {
                pending.emplace_back(x.getArrayItem(i), y.getArrayItem(i));
            }
        } else if (x.unparseResolved() != y.unparseResolved()) {
            return false;
        }
    }
    return true;
}

}  // namespace

long long shareIdenticalResources(const std::vector<QPDFObjectHandle>& pages) {
    Sharer sharer;
    return sharer.run(pages);
}

}  // namespace folimo::pdf
