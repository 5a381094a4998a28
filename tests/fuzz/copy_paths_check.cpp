/*
 * Merges the same inputs once by copying bytes and once through qpdf's objects, then describes in
 * words where the two results part. The outcomes are compared first, and the files are opened only
 * if both merges succeeded, or if just the object merge ran out of memory. A walker then goes
 * through both documents in step: its stack holds pairs still to compare, its sets record pairs
 * already queued, and its step list can rebuild the route to a mismatch. An empty string means
 * agreement throughout, so callers test for emptiness.
 */
#include "tests/fuzz/copy_paths_check.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pdf/merge_engine.h"

namespace folimo::test {
namespace {

// Runs one merge into a fresh file and closes it before returning, so the finished output can then
// be reopened by its path.
Outcome<pdf::MergeStats> mergeInto(const std::vector<std::string>& inputs, const std::string& path,
                                   const platform::LocalTime& time, bool copyFromInputBytes) {
    // Mode w+b empties a file left by an earlier run, permits reading back through the same
    // handle, and keeps line endings untranslated on Windows.
    std::FILE* out = std::fopen(path.c_str(), "w+b");
    if (out == nullptr) {
        return {{}, Failure("cannot create " + path, FailureKind::Output)};
    }
    pdf::WriteRequest request;
    request.inputs = inputs;
    request.out = out;
    request.outDescription = path;
    request.timeOfWriting = time;
    request.copyFromInputBytes = copyFromInputBytes;
    Outcome<pdf::MergeStats> merged = pdf::writeMergedDocument(request);
    std::fclose(out);
    return merged;
}

// With no default label, compilers that check enum switches can point out a kind added later. The
// return after the switch serves Other and any value not listed.
const char* kindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::Cancelled:
            return "Cancelled";
        case FailureKind::ChooseAgain:
            return "ChooseAgain";
        case FailureKind::CancelOperation:
            return "CancelOperation";
        case FailureKind::Input:
            return "Input";
        case FailureKind::Output:
            return "Output";
        case FailureKind::Memory:
            return "Memory";
        case FailureKind::Password:
            return "Password";
        case FailureKind::Other:
            break;
    }
    return "Other";
}

// Gives for example "merged 3 pages, repaired inputs [ 0 2 ]" or "failed (Input, input 1): ..."
// followed by the failure's text. An outcome that is not ok must carry a failure, since it is
// dereferenced here.
std::string describe(const Outcome<pdf::MergeStats>& merged) {
    if (merged.ok()) {
        std::string text = "merged " + std::to_string(merged.value.pageCount) + " pages, repaired inputs [";
        for (std::size_t index : merged.value.repairedInputs) {
            text += " " + std::to_string(index);
        }
        return text + " ]";
    }
    const Failure& failure = *merged.failure;
    std::string text = std::string("failed (") + kindName(failure.kind());
    if (failure.inputIndex()) {
        text += ", input " + std::to_string(*failure.inputIndex());
    }
    return text + "): " + failure.text();
}

// Failure texts are left out of the comparison because they can name the output path, which
// differs between the two merges. For successes, the repaired inputs must match as well as the
// page count.
bool sameOutcome(const Outcome<pdf::MergeStats>& a, const Outcome<pdf::MergeStats>& b) {
    if (a.ok() != b.ok()) {
        return false;
    }
    if (a.ok()) {
        return a.value.pageCount == b.value.pageCount && a.value.repairedInputs == b.value.repairedInputs;
    }
    return a.failure->kind() == b.failure->kind() && a.failure->inputIndex() == b.failure->inputIndex();
}

// The logger and the suppression are set before processFile, because parsing can already raise
// warnings. Throws when qpdf cannot read the file, so callers wrap it in a try. Handles taken from
// the document depend on it, so it has to outlive them.
std::unique_ptr<QPDF> readDocument(const std::string& path) {
    auto pdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    logger->setWarn(logger->discard());
    pdf->setLogger(logger);
    pdf->setSuppressWarnings(true);
    pdf->processFile(path.c_str(), "");
    return pdf;
}

// A short printable form of a scalar for messages.
std::string shown(QPDFObjectHandle object) {
    std::string text = object.unparse();
    // 77 bytes plus the three dots make 80, so the cut form is never longer than the longest uncut
    // one.
    return text.size() > 80 ? text.substr(0, 77) + "..." : text;
}

// Where two stream data first differ, for messages.
std::string dataDifference(const std::string& a, const std::string& b) {
    // Offsets count from 0. If one string is a prefix of the other, the loop stops at the shorter
    // length: "abc" and "abcd" first differ at byte 3.
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        ++at;
    }
    return "stream data differ: " + std::to_string(a.size()) + " vs " + std::to_string(b.size()) +
           " bytes, first difference at byte " + std::to_string(at);
}

// The raw data of a stream, or why qpdf could not give it.
std::pair<bool, std::string> rawData(QPDFObjectHandle stream) {
    // The bytes are taken before any stream filter is decoded, so equal content compressed
    // differently counts as a difference. An exception becomes a value here, which lets compare
    // weigh a failure on one side against the other.
    try {
        std::shared_ptr<Buffer> data = stream.getRawStreamData();
        return {true, std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())};
    } catch (const std::exception& error) {
        return {false, error.what()};
    }
}

// qpdf's getKeys leaves out entries whose value is null, so a null entry and a missing one count
// as the same.
std::set<std::string> keysOf(QPDFObjectHandle dictionary, bool ofStream) {
    std::set<std::string> keys = dictionary.getKeys();
    if (ofStream) {
        keys.erase("/Length");  // follows from the data, which are compared
    }
    return keys;
}

// Names bring their own slash, so they need no separator: "/Kids/Type". The set keeps them sorted,
// which makes two lists easy to compare by eye.
std::string keyList(const std::set<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) {
        text += key;
    }
    return text.empty() ? "(none)" : text;
}

// The paired walk. Pairs wait on an explicit stack, since chains of objects
// can be far longer than the call stack allows; each remembers its parent so
// that the path to a difference is built only when one is found.
class PairedWalk {
  public:
    // Pairs are recorded when queued, not when compared, so a pair of indirect objects never waits
    // twice. This ends cycles such as a page's /Parent leading through /Kids back to that page.
    void add(QPDFObjectHandle a, QPDFObjectHandle b, std::string step, std::size_t parent = kNoParent) {
        const bool aIndirect = a.isIndirect();
        const bool bIndirect = b.isIndirect();
        // Direct objects form trees below their holder, so only a pairing that
        // involves an indirect object can recur; each is walked once. An object
        // paired with a direct one is walked once that way, whatever the partner.
        if (aIndirect && bIndirect) {
            if (!pairs_.insert({a.getObjGen(), b.getObjGen()}).second) {
                return;
            }
        } else if (aIndirect) {
            if (!aWithDirect_.insert(a.getObjGen()).second) {
                return;
            }
        } else if (bIndirect) {
            if (!bWithDirect_.insert(b.getObjGen()).second) {
                return;
            }
        }
        // Steps are only ever appended, so an index stays valid while the vector grows and after
        // its pair has left the stack. Descendants rely on this for their parent.
        steps_.push_back({std::move(step), parent});
        pending_.push_back({a, b, steps_.size() - 1});
    }

    // Empty when every pair agrees; else the first difference.
    std::string run() {
        while (!pending_.empty()) {
            // Copied out before the pop, because compare calls add, which can reallocate the
            // stack. The last pair queued is taken first, so the difference reported is the first
            // in that order, not necessarily in document order.
            Pending next = pending_.back();
            pending_.pop_back();
            std::string difference = compare(next.a, next.b, next.step);
            if (!difference.empty()) {
                return pathTo(next.step) + ": " + difference;
            }
        }
        return "";
    }

  private:
    static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

    // A parent's index is smaller than its child's, as the parent was appended earlier, so
    // following parents ends at a root.
    struct Step {
        std::string name;
        std::size_t parent;
    };
    struct Pending {
        QPDFObjectHandle a;
        QPDFObjectHandle b;
        std::size_t step;
    };

    static std::string objectNumbers(QPDFObjectHandle a, QPDFObjectHandle b) {
        const auto number = [](QPDFObjectHandle object) {
            return object.isIndirect() ? object.getObjGen().unparse(' ') : std::string("direct");
        };
        return " (objects " + number(a) + " and " + number(b) + ")";
    }

    // Compares one level only: scalars by value at once, while the children of containers are
    // queued through add with this step as parent. Returns empty when this level agrees, even
    // though queued children may still differ.
    std::string compare(QPDFObjectHandle a, QPDFObjectHandle b, std::size_t step) {
        const qpdf_object_type_e type = a.getTypeCode();
        if (type != b.getTypeCode()) {
            return std::string(a.getTypeName()) + " vs " + b.getTypeName() + ": " + shown(a) + " vs " +
                   shown(b) + objectNumbers(a, b);
        }
        bool same = true;
        switch (type) {
            case ::ot_boolean:
                same = a.getBoolValue() == b.getBoolValue();
                break;
            case ::ot_integer:
                same = a.getIntValue() == b.getIntValue();
                break;
            case ::ot_real:
                // Compared as numbers, so 1.50 and 1.5 agree. An integer 1 against a real 1.0 has
                // already been reported as a type mismatch.
                same = a.getNumericValue() == b.getNumericValue();
                break;
            case ::ot_string:
                // The decoded bytes are compared, so (AB) and <4142> agree.
                same = a.getStringValue() == b.getStringValue();
                break;
            case ::ot_name:
                same = a.getName() == b.getName();
                break;
            case ::ot_operator:
                same = a.getOperatorValue() == b.getOperatorValue();
                break;
            case ::ot_inlineimage:
                same = a.getInlineImageValue() == b.getInlineImageValue();
                break;
            case ::ot_array: {
                const int size = a.getArrayNItems();
                // Equal lengths are settled first, so the loop's index is valid in both arrays.
                if (size != b.getArrayNItems()) {
                    return "arrays of " + std::to_string(size) + " and " +
                           std::to_string(b.getArrayNItems()) + " items" + objectNumbers(a, b);
                }
                for (int i = 0; i < size; ++i) {
                    add(a.getArrayItem(i), b.getArrayItem(i), "[" + std::to_string(i) + "]", step);
                }
                break;
            }
            case ::ot_dictionary:
            case ::ot_stream: {
                const bool ofStream = type == ::ot_stream;
                QPDFObjectHandle dictionaryA = ofStream ? a.getDict() : a;
                QPDFObjectHandle dictionaryB = ofStream ? b.getDict() : b;
                const std::set<std::string> keys = keysOf(dictionaryA, ofStream);
                const std::set<std::string> keysB = keysOf(dictionaryB, ofStream);
                // Once the key sets match, the loop below can use one set to look up both
                // dictionaries.
                if (keys != keysB) {
                    return "keys " + keyList(keys) + " vs " + keyList(keysB) + objectNumbers(a, b);
                }
                if (ofStream) {
                    const auto dataA = rawData(a);
                    const auto dataB = rawData(b);
                    // Two streams that both fail to give their data agree here, whatever their
                    // error texts; a failure on one side only is a difference.
                    if (dataA.first != dataB.first || (dataA.first && dataA.second != dataB.second)) {
                        return (dataA.first && dataB.first
                                    ? dataDifference(dataA.second, dataB.second)
                                    : "stream data: " + (dataA.first ? "read" : dataA.second) + " vs " +
                                          (dataB.first ? "read" : dataB.second)) +
                               objectNumbers(a, b);
                    }
                }
                for (const std::string& key : keys) {
                    add(dictionaryA.getKey(key), dictionaryB.getKey(key), key, step);
                }
                break;
            }
            default:  // null, and the types qpdf uses for objects it could not read
                break;
        }
        return same ? "" : shown(a) + " vs " + shown(b) + objectNumbers(a, b);
    }

    // The steps from the root to `step`; the middle of a very long one is left out.
    std::string pathTo(std::size_t step) const {
        // Collected from the difference up to the root, then read backwards: "/Font",
        // "/Resources", "page 2" becomes "page 2/Resources/Font".
        std::vector<const std::string*> names;
        for (std::size_t at = step; at != kNoParent; at = steps_[at].parent) {
            names.push_back(&steps_[at].name);
        }
        std::string path;
        const std::size_t shownAtEachEnd = 12;
        const std::size_t count = names.size();  // the last is the root's step
        for (std::size_t fromRoot = 0; fromRoot < count; ++fromRoot) {
            // With 30 steps, the first 12 are written, then "/(6 steps)", and the index jumps to
            // 18 so that the last 12 follow. Up to 24 steps are written in full.
            if (count > 2 * shownAtEachEnd && fromRoot == shownAtEachEnd) {
                path += "/(" + std::to_string(count - 2 * shownAtEachEnd) + " steps)";
                fromRoot = count - shownAtEachEnd;
            }
            path += *names[count - 1 - fromRoot];
        }
        return path;
    }

    // Keyed by both partners, so object 5 paired with 7 and later with 9 is compared both times.
    std::set<std::pair<QPDFObjGen, QPDFObjGen>> pairs_;
    std::set<QPDFObjGen> aWithDirect_;
    std::set<QPDFObjGen> bWithDirect_;
    std::vector<Step> steps_;
    std::vector<Pending> pending_;
};

}  // namespace

std::string documentDifference(const std::string& pathA, const std::string& pathB) {
    // Declared outside the try blocks so that both documents live until the walk ends. Each is
    // read in its own block so that the message can say which one failed.
    std::unique_ptr<QPDF> a;
    std::unique_ptr<QPDF> b;
    try {
        a = readDocument(pathA);
    } catch (const std::exception& error) {
        return std::string("qpdf cannot read the first: ") + error.what();
    }
    try {
        b = readDocument(pathB);
    } catch (const std::exception& error) {
        return std::string("qpdf cannot read the second: ") + error.what();
    }
    try {
        const std::vector<QPDFObjectHandle> pagesA = a->getAllPages();
        const std::vector<QPDFObjectHandle> pagesB = b->getAllPages();
        // Checked before the walk so that one index serves both page lists.
        if (pagesA.size() != pagesB.size()) {
            return std::to_string(pagesA.size()) + " pages vs " + std::to_string(pagesB.size());
        }
        PairedWalk walk;
        QPDFObjectHandle trailerA = a->getTrailer();
        QPDFObjectHandle trailerB = b->getTrailer();
        // A missing key reads as null, so two files without /Info agree, while one with and one
        // without differ in type.
        walk.add(trailerA.getKey("/Root"), trailerB.getKey("/Root"), "/Root");
        walk.add(trailerA.getKey("/Info"), trailerB.getKey("/Info"), "/Info");
        for (std::size_t i = 0; i < pagesA.size(); ++i) {
            // Queued last, pages are walked first. As indirect page pairs are recorded here
            // already, meeting the same pair again through /Kids adds nothing, and a difference
            // inside it is reported under its page number.
            walk.add(pagesA[i], pagesB[i], "page " + std::to_string(i + 1));
        }
        return walk.run();
    } catch (const std::exception& error) {
        return std::string("qpdf failed while walking them: ") + error.what();
    }
}

namespace {

// Empty when qpdf reads the file with `pages` pages.
std::string pageCountDifference(const std::string& path, std::int64_t pages) {
    try {
        const auto pdf = readDocument(path);
        const auto read = static_cast<std::int64_t>(pdf->getAllPages().size());
        return read == pages ? ""
                             : "copied from the input's bytes: qpdf reads " + std::to_string(read) +
                                   " pages of " + std::to_string(pages);
    } catch (const std::exception& error) {
        return std::string("copied from the input's bytes: qpdf cannot read the file: ") + error.what();
    }
}

}  // namespace

std::string copyPathsDifference(const std::vector<std::string>& inputs, const std::string& outputStem,
                                const platform::LocalTime& time) {
    // Separate names keep the second merge from overwriting the first, whose file is still needed
    // for the comparison.
    const std::string fromBytes = outputStem + "-bytes.pdf";
    const std::string throughObjects = outputStem + "-objects.pdf";
    const Outcome<pdf::MergeStats> bytesMerge = mergeInto(inputs, fromBytes, time, true);
    const Outcome<pdf::MergeStats> objectsMerge = mergeInto(inputs, throughObjects, time, false);
    // Copying from the bytes holds far less than qpdf's objects do, so it may
    // merge what those cannot fit (an object stream packed with numbers); its
    // file must still be sound.
    if (bytesMerge.ok() && !objectsMerge.ok() && objectsMerge.failure->kind() == FailureKind::Memory) {
        return pageCountDifference(fromBytes, bytesMerge.value.pageCount);
    }
    if (!sameOutcome(bytesMerge, objectsMerge)) {
        return "copied from the input's bytes: " + describe(bytesMerge) +
               "; through qpdf's objects: " + describe(objectsMerge);
    }
    // The outcomes match by now, so one check covers both merges. When both failed alike, there
    // are no finished documents to compare.
    if (!bytesMerge.ok()) {
        return "";
    }
    const std::string difference = documentDifference(fromBytes, throughObjects);
    return difference.empty() ? "" : "copied from the input's bytes vs through qpdf's objects: " + difference;
}

}  // namespace folimo::test
