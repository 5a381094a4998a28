/*
 * Tracks which PDF/A and PDF/UA claims the merged document may still make. `ofFirstInput` takes
 * the claims from the first input's XMP packet, `ofLaterInput` then drops or lowers them for each
 * further input, and `writeMetadata` finally brings the packet into line with what is left. After
 * the first input a claim can only shrink, and each loss or lowering is recorded in `changes_`
 * with the input that caused it. The calls therefore have to come in that order.
 */
#include "pdf/join/conformance_claims.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFCryptoProvider.hh>

#include <algorithm>
#include <cctype>
#include <new>
#include <stdexcept>

#include "pdf/base/object_access.h"
#include "pdf/join/document_info.h"
#include "pdf/join/input_bridge.h"

namespace folimo::pdf {

namespace {

// Real output profiles are a few hundred KiB; a larger one is not compared.
constexpr std::size_t kMaxProfileBytes = 8u << 20;

// Keeps the first `limit` bytes of what it is given and no more, so that a
// stream decoding to gigabytes costs time, not memory.
class BoundedSink : public Pipeline {
  public:
    BoundedSink(std::string& out, std::size_t limit, bool& tooLarge)
        : Pipeline("bounded", nullptr), out_(out), limit_(limit), tooLarge_(tooLarge) {}
    void write(unsigned char const* data, size_t length) override {
        // The subtraction cannot wrap, because `out_` starts empty and never grows past the limit.
        // A write that does not fit is dropped whole, as is all that follows: with a limit of 10,
        // two writes of 6 bytes leave 6 bytes and set the flag.
        if (tooLarge_ || length > limit_ - out_.size()) {
            tooLarge_ = true;
            return;
        }
        out_.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}

  private:
    std::string& out_;
    std::size_t limit_;
    bool& tooLarge_;
};

// The stream's decoded data, at most `limit` bytes; nothing when it does not
// decode or is longer (`start` then holds what came first).
std::optional<std::string> boundedData(QPDFObjectHandle stream, std::size_t limit,
                                       bool* tooLargeOut = nullptr, std::string* start = nullptr) {
    if (!stream.isStream()) {
        return std::nullopt;
    }
    std::string data;
    bool tooLarge = false;
    bool read = false;
    try {
        BoundedSink sink(data, limit, tooLarge);
        read = stream.pipeStreamData(&sink, 0, qpdf_dl_generalized, true, false);
    } catch (const std::bad_alloc&) {
        // Running out of memory must end the merge, not pass for a damaged stream.
        throw;
    } catch (const std::exception&) {
        read = false;
    }
    if (tooLargeOut != nullptr) {
        *tooLargeOut = tooLarge;
    }
    // What was decoded before the failure is still of use: `ofFirstInput` searches it for traces
    // of a claim.
    if (!read || tooLarge) {
        if (start != nullptr) {
            *start = std::move(data);
        }
        return std::nullopt;
    }
    return data;
}

std::string trimmed(const std::string& text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && space(text[begin])) {
        ++begin;
    }
    while (end > begin && space(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Accepts a single digit from 1 to `highest`, with white space around it. With a highest part of
// 4, " 3 " gives 3, while "5", "10" and "2b" give nothing, just as a missing value does.
std::optional<int> smallPart(const std::optional<std::string>& value, int highest) {
    if (!value) {
        return std::nullopt;
    }
    const std::string text = trimmed(*value);
    if (text.size() != 1 || text[0] < '1' || text[0] - '0' > highest) {
        return std::nullopt;
    }
    return text[0] - '0';
}

bool needsAppearances(QPDFObjectHandle root) {
    QPDFObjectHandle need = key(key(root, "/AcroForm"), "/NeedAppearances");
    return need.isBool() && need.getBoolValue();
}

// The digest is 32 raw bytes, not hexadecimal text, and so never equals the empty text that
// `pdfaProfile` returns for an unreadable profile.
std::string sha256(const std::string& data) {
    auto crypto = QPDFCryptoProvider::getImpl();
    crypto->SHA2_init(256);
    crypto->SHA2_update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    crypto->SHA2_finalize();
    return crypto->SHA2_digest();
}

// The digest of the profile of the document's PDF/A output intent (held
// through the merge, where the profile may be megabytes): nothing when it
// has none; an empty text when it cannot be read (which equals no other).
std::optional<std::string> pdfaProfile(QPDFObjectHandle root, bool& unreadable) {
    unreadable = false;
    QPDFObjectHandle intents = key(root, "/OutputIntents");
    if (!intents.isArray()) {
        return std::nullopt;
    }
    for (auto& intent : intents.aitems()) {
        // The first PDF/A intent decides; any after it are not looked at.
        if (key(intent, "/S").isNameAndEquals("/GTS_PDFA1")) {
            std::optional<std::string> data =
                boundedData(key(intent, "/DestOutputProfile"), kMaxProfileBytes);
            unreadable = !data;
            return data ? sha256(*data) : std::string();
        }
    }
    return std::nullopt;
}

// Every optional content configuration has a name and no automatic states,
// as PDF/A-2 and later ask (PDF/A-1 has none at all).
bool layersConform(QPDFObjectHandle catalog) {
    QPDFObjectHandle properties = key(catalog, "/OCProperties");
    if (!properties.isDictionary()) {
        return true;
    }
    // The default configuration is checked even when /D is missing: it is then null, no
    // dictionary, and the answer is false.
    std::vector<QPDFObjectHandle> configs{properties.getKey("/D")};
    QPDFObjectHandle more = properties.getKey("/Configs");
    if (more.isArray()) {
        for (auto& config : more.aitems()) {
            configs.push_back(config);
        }
    }
    for (auto& config : configs) {
        if (!config.isDictionary() || !config.getKey("/Name").isString() || config.hasKey("/AS")) {
            return false;
        }
    }
    return true;
}

// Orders the levels by what they promise: A above U above B. The levels E and F of part 4 have no
// rank, so `ofLaterInput` compares those for equality instead.
int levelRank(char level) {
    return level == 'A' ? 2 : level == 'U' ? 1 : 0;
}

}  // namespace

// Tells three cases apart: no metadata stream gives nothing, a decoded one is marked readable, and
// one that fails or is too long comes back unreadable with whatever was decoded first.
std::optional<MetadataBytes> readMetadataBytes(QPDFObjectHandle root) {
    QPDFObjectHandle stream = key(root, "/Metadata");
    if (!stream.isStream()) {
        return std::nullopt;
    }
    MetadataBytes bytes;
    std::optional<std::string> data = boundedData(stream, kMaxXmpBytes, &bytes.tooLarge, &bytes.data);
    if (data) {
        bytes.data = std::move(*data);
    }
    bytes.readable = data.has_value();
    return bytes;
}

// One flag for each page, in page order, so that `ofLaterInput` can compare by index whether a
// page still has the key.
std::vector<bool> taggedPages(const std::vector<QPDFObjectHandle>& pages) {
    std::vector<bool> tagged;
    tagged.reserve(pages.size());
    for (QPDFObjectHandle page : pages) {
        tagged.push_back(page.isDictionary() && page.hasKey("/StructParents"));
    }
    return tagged;
}

namespace {

// `part` may be set while `pdfa` is false: part 2 with an unknown level "X" is no claim. Code that
// uses `part` or `level` has to check `pdfa` first. A `level` of 0 means that no single letter was
// given.
struct Claims {
    std::optional<int> part;
    char level = 0;
    bool pdfa = false;
    std::optional<int> ua;
};

// A claim that does not parse (no part, an unknown level) claims nothing.
Claims claimsOf(const XmpPacket& packet) {
    Claims claims;
    claims.part = smallPart(packet.value(kPdfaIdNamespace, "part"), 4);
    if (claims.part) {
        const std::string level = trimmed(packet.value(kPdfaIdNamespace, "conformance").value_or(""));
        const char c =
            level.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(level[0]))) : 0;
        if (*claims.part == 4) {
            // Tests the text and not `c`, which is 0 both for no level and for one of several
            // letters: part 4 allows the first but not the second.
            claims.pdfa = level.empty() || c == 'E' || c == 'F';
        } else {
            // Level U came with part 2, so "U" on part 1 claims nothing, while "u" on part 2
            // counts as U.
            claims.pdfa = c == 'A' || c == 'B' || (c == 'U' && *claims.part > 1);
        }
        claims.level = c;
    }
    claims.ua = smallPart(packet.value(kPdfuaIdNamespace, "part"), 2);
    return claims;
}

std::string pdfaText(int part, char level) {
    return "PDF/A-" + std::to_string(part) + (level != 0 ? std::string(1, level) : std::string());
}

std::string uaText(int part) {
    return "PDF/UA-" + std::to_string(part);
}

// Which parts a part's claim covers: the later parts allow all the earlier
// did (PDF/A-4, on PDF 2.0, only itself).
bool covers(int outputPart, int inputPart) {
    // An output of part 3 covers an input of part 2, but part 2 does not cover part 3, nor part 4
    // any of the earlier ones.
    return outputPart == 4 ? inputPart == 4 : inputPart <= outputPart;
}

// Metadata that is missing, undecodable or unparsable counts as no claim, which costs the output
// its own claims.
Claims claimsOfInput(QPDFObjectHandle root) {
    std::optional<MetadataBytes> bytes = readMetadataBytes(root);
    if (!bytes || !bytes->readable) {
        return {};
    }
    std::optional<XmpPacket> packet = XmpPacket::parse(std::move(bytes->data));
    return packet ? claimsOf(*packet) : Claims{};
}

}  // namespace

void ConformanceClaims::losePdfa(std::size_t input, ClaimLoss loss, const std::string& inputClaim) {
    // The text is made before the reset, since it needs the claim. The caller must have checked
    // that `pdfa_` is set.
    changes_.push_back({input, loss, pdfaText(pdfa_->part, pdfa_->level), "", inputClaim});
    pdfa_.reset();
}

// Changes the level and keeps the part, so the record can read from "PDF/A-2A" to "PDF/A-2B".
// Needs `pdfa_` to be set.
void ConformanceClaims::lowerPdfa(std::size_t input, ClaimLoss loss, char level,
                                  const std::string& inputClaim) {
    const std::string before = pdfaText(pdfa_->part, pdfa_->level);
    pdfa_->level = level;
    changes_.push_back({input, loss, before, pdfaText(pdfa_->part, pdfa_->level), inputClaim});
}

void ConformanceClaims::loseUa(std::size_t input, ClaimLoss loss, const std::string& inputClaim) {
    changes_.push_back({input, loss, uaText(*ua_), "", inputClaim});
    ua_.reset();
}

void ConformanceClaims::ofFirstInput(QPDF& first, bool encryptedOutput) {
    QPDFObjectHandle root = first.getRoot();
    std::optional<MetadataBytes> bytes = readMetadataBytes(root);
    if (!bytes) {
        return;
    }
    if (bytes->readable) {
        // The bytes are not moved out here, because they are searched below when they do not
        // parse.
        packet_ = XmpPacket::parse(bytes->data);
    }
    if (!packet_) {
        packetUnreadable_ = true;
        // What it might have claimed is not kept: said as about PDF/A.
        if (bytes->data.find("pdfaid") != std::string::npos ||
            bytes->data.find("pdfuaid") != std::string::npos) {
            changes_.push_back({0, ClaimLoss::MetadataUnusable, "PDF/A", "", ""});
        }
        return;
    }
    const Claims claims = claimsOf(*packet_);
    if (claims.pdfa) {
        // `claimedPdfa_` stays as the packet states it while `pdfa_` may shrink; `writeMetadata`
        // compares the two to see what has to be rewritten.
        claimedPdfa_ = Pdfa{*claims.part, claims.level};
        pdfa_ = claimedPdfa_;
    }
    claimedUa_ = claims.ua;
    ua_ = claims.ua;
    // PDF/A forbids encryption; PDF/UA does not, so `ua_` is left alone.
    if (pdfa_ && encryptedOutput) {
        losePdfa(0, ClaimLoss::Encrypted, "");
    }
    if (pdfa_ && needsAppearances(root)) {
        losePdfa(0, ClaimLoss::NeedAppearances, "");
    }
    if (pdfa_) {
        bool unreadable = false;
        profile_ = pdfaProfile(root, unreadable);
    }
}

// Each PDF/A test asks for `pdfa_` again, since the one before may have dropped it; so a claim is
// lost once, with the first reason found.
void ConformanceClaims::ofLaterInput(std::size_t index, QPDF& later,
                                     const std::vector<QPDFObjectHandle>& pages,
                                     const std::vector<bool>& taggedBefore, QPDFObjectHandle outputCatalog) {
    if (!pdfa_ && !ua_) {
        return;
    }
    QPDFObjectHandle root = later.getRoot();
    const Claims theirs = claimsOfInput(root);
    bool structureKept = pages.empty();
    // Without a tagged page among them, the input's pages count as having no structure. Otherwise
    // each page tagged before must still have its /StructParents: for flags true, false, true the
    // first and third are checked.
    if (!structureKept && std::find(taggedBefore.begin(), taggedBefore.end(), true) != taggedBefore.end()) {
        structureKept = true;
        for (std::size_t i = 0; i < pages.size() && i < taggedBefore.size(); ++i) {
            structureKept =
                structureKept && (!taggedBefore[i] || QPDFObjectHandle(pages[i]).hasKey("/StructParents"));
        }
    }
    if (pdfa_) {
        const std::string theirText = theirs.pdfa ? pdfaText(*theirs.part, theirs.level) : std::string();
        if (!theirs.pdfa) {
            losePdfa(index, ClaimLoss::NotClaimed, "");
        } else if (!covers(pdfa_->part, *theirs.part) || (pdfa_->part == 4 && theirs.level != pdfa_->level)) {
            // An output of PDF/A-2B is lost to an input of PDF/A-3B. An output of PDF/A-2A with an
            // input of PDF/A-1B goes on to the next branch and becomes PDF/A-2B.
            losePdfa(index, ClaimLoss::PartNotCovered, theirText);
        } else if (pdfa_->part != 4 && levelRank(theirs.level) < levelRank(pdfa_->level)) {
            lowerPdfa(index, ClaimLoss::PartNotCovered, theirs.level, theirText);
        }
    }
    if (pdfa_ && needsAppearances(root)) {
        losePdfa(index, ClaimLoss::NeedAppearances, "");
    }
    if (pdfa_) {
        bool unreadable = false;
        const std::optional<std::string> theirProfile = pdfaProfile(root, unreadable);
        // An input without a PDF/A intent changes nothing. One with an intent needs the same
        // profile in the first input, and two unreadable profiles must not pass as equal merely
        // because both are empty texts.
        if (theirProfile && (!profile_ || unreadable || *theirProfile != *profile_ || profile_->empty())) {
            losePdfa(index, ClaimLoss::OutputIntent, "");
        }
    }
    // The test is made on the output's catalog, and only when this input has layers.
    if (pdfa_ && key(root, "/OCProperties").isDictionary() && !layersConform(outputCatalog)) {
        losePdfa(index, ClaimLoss::UnnamedLayers, "");
    }
    if (pdfa_ && pdfa_->level == 'A' && !structureKept) {
        // Part 1 has no level U, so PDF/A-1A falls to 1B, while 2A and 3A fall only to U.
        lowerPdfa(index, ClaimLoss::StructureLost, pdfa_->part == 1 ? 'B' : 'U', "");
    }
    if (ua_) {
        if (!theirs.ua) {
            loseUa(index, ClaimLoss::NotClaimed, "");
        } else if (*theirs.ua != *ua_) {
            // No PDF/UA part covers another: the parts have to be equal.
            loseUa(index, ClaimLoss::PartNotCovered, uaText(*theirs.ua));
        } else if (!structureKept) {
            loseUa(index, ClaimLoss::StructureLost, "");
        }
    }
}

void ConformanceClaims::writeMetadata(QPDF& output, ObjectWriter& writer, bool infoWritten) {
    QPDFObjectHandle root = output.getRoot();
    if (!root.getKey("/Metadata").isStream()) {
        return;
    }
    if (!packet_) {
        // Unreadable, it can neither be made to agree nor shed its claims.
        if (packetUnreadable_ && (infoWritten || !changes_.empty())) {
            root.removeKey("/Metadata");
        }
        return;
    }
    // Works on a copy, so that the text can be compared with the untouched packet at the end.
    XmpPacket packet = *packet_;
    if (infoWritten) {
        // Reads /Info from the output's trailer, so the information dictionary has to be in place
        // before this call.
        mirrorInformationInXmp(output.getTrailer().getKey("/Info"), packet);
    }
    if (claimedPdfa_ && !pdfa_) {
        packet.removeNamespace(kPdfaIdNamespace);
    } else if (claimedPdfa_ && pdfa_->level != claimedPdfa_->level) {
        // Only the level can differ here, as the part never changes while the claim lasts.
        packet.set(kPdfaIdNamespace, "conformance", "pdfaid", XmpValueForm::Simple,
                   std::string(1, pdfa_->level));
    }
    if (claimedUa_ && !ua_) {
        packet.removeNamespace(kPdfuaIdNamespace);
    }
    if (packet.text() == packet_->text()) {
        return;  // kept byte for byte
    }
    // A new object: the first input's own stream would be copied from its bytes.
    QPDF made;
    made.emptyPDF();
    QPDFObjectHandle stream = made.newStream(packet.text());
    stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    InputBridge bridge(writer, output, made);
    root.replaceKey("/Metadata", bridge.toOutput(stream));
    // `made` ends with this function, so its objects are written now, before the writer forgets
    // it.
    writer.writeReached(made);
    writer.forget(made);
}

}  // namespace folimo::pdf
