/*
 * Walks the resources of a document's pages, finds for the indirect fonts and images there a
 * representative among equal ones, and rewrites the references that point elsewhere. keyOf turns
 * an object into a text that picks a bucket of candidates, and deepEqual decides within the
 * bucket. The candidates outlive each document, while visited objects, stream hashes and taken
 * references belong to the document being walked and are dropped by forgetDocument. A later input
 * needs a fixed order: prepareInput, copying its pages, then finishInput. The output's own pages
 * need only shareOutputPages, since their references can be replaced at once.
 */
#include "pdf/shared_resources.h"

#include "pdf/byte_hash.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>

#include <cstring>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace folimo::pdf {

namespace {

// The font or image itself is at depth 0, so a part 25 levels below it makes keyOf fail and the
// object stays unshared. The limit also ends cycles that run through streams alone, which onPath
// does not record.
constexpr int kMaxKeyDepth = 24;

struct ObjGenHash {
    std::size_t operator()(const QPDFObjGen& og) const {
        return std::hash<long long>()((static_cast<long long>(og.getObj()) << 16) ^ og.getGen());
    }
};

// Hashes a stream's data as it is read, without holding it.
class HashingPipeline final : public Pipeline {
  public:
    HashingPipeline() : Pipeline("hash", nullptr) {}
    void write(unsigned char const* data, size_t len) override { hash.add(data, len); }
    void finish() override {}

    ByteHasher hash;
};

// The stream's encoded data into `pipeline`; false when it cannot be read.
bool pipeRawData(QPDFObjectHandle stream, Pipeline& pipeline) {
    // With no decoding asked for, the filters stay applied and the hash covers the bytes as
    // stored. Running out of memory is passed on, so that it is not taken for damaged data.
    try {
        return stream.pipeStreamData(&pipeline, nullptr, 0, qpdf_dl_none);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

// Identity across documents: the same number in two documents is two objects.
bool sameObject(const QPDFObjectHandle& a, const QPDFObjectHandle& b) {
    return a.getOwningQPDF() == b.getOwningQPDF() && a.getObjGen() == b.getObjGen();
}

}  // namespace

struct ResourceSharer::State {
    explicit State(QPDF& pdf) : output(pdf) {}

    // A resources dictionary and the indirect object whose /Resources it is
    // (itself when it is indirect), by which its copy in the output is found.
    struct Place {
        QPDFObjectHandle resources;
        QPDFObjectHandle anchor;
    };
    // A reference taken out of an input before copying, to be put back.
    struct TakenOut {
        Place place;
        const char* kind;
        std::string name;
        QPDFObjectHandle target;  // the output's object
    };

    void walk(const std::vector<QPDFObjectHandle>& pages);
    void visitResources(const Place& place);
    QPDFObjectHandle representative(QPDFObjectHandle object);
    bool keyOf(QPDFObjectHandle object, int depth, std::string& key);
    bool rawData(QPDFObjectHandle stream, std::shared_ptr<Buffer>& data);
    bool deepEqual(QPDFObjectHandle a, QPDFObjectHandle b);
    QPDFObjectHandle resourcesInOutput(const Place& place);
    void forgetDocument();

    QPDF& output;
    bool walkingInput = false;  // a later input, not the output itself

    // Of the document being walked; object numbers are that document's.
    std::unordered_set<QPDFObjGen, ObjGenHash> visitedResources;
    std::unordered_map<QPDFObjGen, std::string, ObjGenHash> streamKeys;  // "" = unreadable
    std::unordered_map<QPDFObjGen, QPDFObjectHandle, ObjGenHash> chosen;
    std::set<QPDFObjGen> onPath;
    std::vector<Place> pendingResources;
    std::vector<TakenOut> takenOut;
    // Bucket and index of each candidate this input added. Pointers to the map's values survive
    // rehashing, but a bucket's own elements move when it grows, hence an index.
    std::vector<std::pair<std::vector<QPDFObjectHandle>*, std::size_t>> inputCandidates;

    // Representatives by description; the output's objects, and the walked input's.
    std::unordered_map<std::string, std::vector<QPDFObjectHandle>> candidates;
    long long redirected = 0;
};

void ResourceSharer::State::walk(const std::vector<QPDFObjectHandle>& pages) {
    for (QPDFObjectHandle page : pages) {
        if (!page.isDictionary()) {
            continue;
        }
        QPDFObjectHandle resources = page.getKey("/Resources");
        pendingResources.push_back({resources, resources.isIndirect() ? resources : page});
        while (!pendingResources.empty()) {
            Place place = pendingResources.back();
            pendingResources.pop_back();
            visitResources(place);
        }
    }
}

void ResourceSharer::State::visitResources(const Place& place) {
    QPDFObjectHandle resources = place.resources;
    if (!resources.isDictionary()) {
        return;
    }
    // Edits are made in place, so one visit to a shared dictionary serves all pages that use it,
    // and a reference taken out through it is recorded once.
    if (resources.isIndirect() && !visitedResources.insert(resources.getObjGen()).second) {
        return;
    }
    for (const char* kind : {"/Font", "/XObject"}) {
        QPDFObjectHandle dict = resources.getKey(kind);
        if (!dict.isDictionary()) {
            continue;
        }
        if (dict.isIndirect() && !visitedResources.insert(dict.getObjGen()).second) {
            continue;
        }
        // getKeys returns a set of its own, so removing entries from the dictionary below does not
        // disturb the loop.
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
                // A form; once, since direct resources can name their own form again.
                if (visitedResources.insert(object.getObjGen()).second) {
                    pendingResources.push_back({inner, inner.isIndirect() ? inner : object});
                }
                continue;
            }
            QPDFObjectHandle rep = representative(object);
            if (sameObject(rep, object)) {
                if (isFont && inner.isDictionary() && visitedResources.insert(object.getObjGen()).second) {
                    // A Type 3 font's glyph resources; those of a font shared
                    // away are the representative's already.
                    pendingResources.push_back({inner, inner.isIndirect() ? inner : object});
                }
                continue;
            }
            ++redirected;
            // Within one document the reference can be switched now. An object of the output does
            // not belong in an input's dictionary, so the entry is removed instead, which also
            // keeps the copy from bringing the duplicate along: if /F1 equals the output's 12 0,
            // /F1 goes away here and finishInput sets it to 12 0 in the copied dictionary.
            if (rep.getOwningQPDF() == object.getOwningQPDF()) {
                dict.replaceKey(name, rep);
            } else {
                dict.removeKey(name);
                takenOut.push_back({place, kind, name, rep});
            }
        }
    }
}

// Gives the earliest equal object, or the object itself if none is known. One that keyOf cannot
// describe represents itself but joins no bucket, so nothing later is pointed at it. The answer is
// kept in chosen: if 9 0 equals 7 0, the next reference to 9 0 gets 7 0 without another
// comparison.
QPDFObjectHandle ResourceSharer::State::representative(QPDFObjectHandle object) {
    const QPDFObjGen og = object.getObjGen();
    if (auto it = chosen.find(og); it != chosen.end()) {
        return it->second;
    }
    std::string key;
    onPath.clear();
    QPDFObjectHandle result = object;
    if (keyOf(object, 0, key)) {
        auto& bucket = candidates[key];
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
            if (walkingInput) {
                inputCandidates.emplace_back(&bucket, bucket.size() - 1);
            }
        }
    }
    chosen.emplace(og, result);
    return result;
}

QPDFObjectHandle ResourceSharer::State::resourcesInOutput(const Place& place) {
    QPDFObjectHandle anchor = output.copyForeignObject(place.anchor);  // copied already: found, not copied
    // An indirect resources dictionary is its own anchor; a direct one is reached through the page
    // or font dictionary, or through a form's stream dictionary.
    if (place.resources.isIndirect()) {
        return anchor;
    }
    return anchor.isStream() ? anchor.getDict().getKey("/Resources") : anchor.getKey("/Resources");
}

// Object numbers mean nothing in the next document, so leftovers would match the wrong objects.
// The candidates stay, being objects of the output by now.
void ResourceSharer::State::forgetDocument() {
    visitedResources.clear();
    streamKeys.clear();
    chosen.clear();
    takenOut.clear();
    inputCandidates.clear();
}

bool ResourceSharer::State::rawData(QPDFObjectHandle stream, std::shared_ptr<Buffer>& data) {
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
bool ResourceSharer::State::keyOf(QPDFObjectHandle object, int depth, std::string& key) {
    if (depth > kMaxKeyDepth) {
        return false;
    }
    if (object.isIndirect()) {
        if (object.isStream()) {
            const QPDFObjGen og = object.getObjGen();
            // Only the data part is cached; the dictionary is described again each time. 1200
            // bytes of data give S1200: and the hash. A failed read stores an empty text, so that
            // it is not tried again.
            auto it = streamKeys.find(og);
            if (it == streamKeys.end()) {
                std::string text;
                HashingPipeline hasher;
                if (pipeRawData(object, hasher)) {
                    // Appended piece by piece: GCC 12 at -O3 warns falsely on "S" + std::string.
                    text.push_back('S');
                    text += std::to_string(hasher.hash.size());
                    text.push_back(':');
                    text += std::to_string(hasher.hash.value());
                }
                it = streamKeys.emplace(og, text).first;
            }
            if (it->second.empty()) {
                return false;
            }
            key += it->second;
            QPDFObjectHandle dict = object.getDict();
            key += "<<";
            for (const auto& name : dict.getKeys()) {
                // Left out because the data's size is in the key already and copied streams have
                // no /Length, which would set an input's image apart from its equal in the output.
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
        // onPath holds the indirect objects between the root and this one, so meeting one again is
        // a cycle. Each is erased on the way out, so the same object used twice side by side is no
        // obstacle.
        if (!onPath.insert(object.getObjGen()).second) {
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
            // The space keeps [1 23] and [12 3] from both reading as [123].
            key += ' ';
        }
        key += "]";
    } else {
        // The value rather than the reference, so a number stored as its own object reads the same
        // as one written in place.
        key += object.unparseResolved();
    }
    if (object.isIndirect()) {
        onPath.erase(object.getObjGen());
    }
    return ok;
}

// Full comparison, pair by pair, stream data byte by byte.
bool ResourceSharer::State::deepEqual(QPDFObjectHandle a, QPDFObjectHandle b) {
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> pending{{a, b}};
    std::set<std::pair<QPDFObjGen, QPDFObjGen>> compared;
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x.isIndirect() && y.isIndirect()) {
            if (sameObject(x, y)) {
                continue;
            }
            // A pair met before is already compared or still has its parts waiting; taking it as
            // equal ends cycles, and a real difference still returns false where it lies. The
            // numbers suffice without their documents, since the first always comes from a's and
            // the second from b's.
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

ResourceSharer::ResourceSharer(QPDF& output) : state_(std::make_unique<State>(output)) {}

ResourceSharer::~ResourceSharer() = default;

void ResourceSharer::shareOutputPages(const std::vector<QPDFObjectHandle>& pages) {
    state_->walkingInput = false;
    state_->walk(pages);
    // The rewriting is complete here and the representatives are the output's own, so no finishing
    // step follows.
    state_->forgetDocument();
}

void ResourceSharer::prepareInput(const std::vector<QPDFObjectHandle>& pages) {
    state_->walkingInput = true;
    // What the walk recorded is kept: finishInput needs it, and must run before another input is
    // prepared.
    state_->walk(pages);
}

void ResourceSharer::finishInput() {
    State& s = *state_;
    for (const auto& taken : s.takenOut) {
        QPDFObjectHandle dict = s.resourcesInOutput(taken.place).getKey(taken.kind);
        if (dict.isDictionary()) {
            dict.replaceKey(taken.name, taken.target);
        }
    }
    // Replaces each new candidate by its copy: a font 7 0 copied as 41 0 is held as 41 0 from here
    // on, so later inputs are pointed at the output's object.
    for (const auto& [bucket, index] : s.inputCandidates) {
        (*bucket)[index] = s.output.copyForeignObject((*bucket)[index]);
    }
    s.walkingInput = false;
    s.forgetDocument();
}

long long ResourceSharer::redirected() const {
    return state_->redirected;
}

}  // namespace folimo::pdf
