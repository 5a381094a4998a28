#pragma once
// What the merged document may claim of PDF/A and PDF/UA. The first input's
// metadata becomes the output's, and with it the first input's claims; a
// claim is kept only while every input keeps the promise it makes: each
// claims a part the output's claim covers, at a level no lower, and whatever
// the merge itself changes (the output's encryption, the form's appearances,
// the output intent, the structure tree, which keeps only the first input's
// tags) breaks none of its rules. Otherwise the claim is lowered (PDF/A
// level A to U or B) or removed, and the input that broke it is named.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pdf/base/claim_change.h"
#include "pdf/join/xmp_packet.h"
#include "pdf/write/object_writer.h"

namespace folimo::pdf {

// An input's metadata stream (the catalog's /Metadata), when it has one:
// its data decoded when that reads and is at most kMaxXmpBytes (else what
// came first).
struct MetadataBytes {
    std::string data;
    bool readable = false;
    bool tooLarge = false;
};
std::optional<MetadataBytes> readMetadataBytes(QPDFObjectHandle root);

// Which pages have /StructParents: taken before the merge touches a later
// input's pages, to tell afterwards whether they kept their tags.
std::vector<bool> taggedPages(const std::vector<QPDFObjectHandle>& pages);

class ConformanceClaims {
  public:
    // The first input's claims; `encryptedOutput`: the output will be
    // encrypted, which PDF/A forbids.
    void ofFirstInput(QPDF& first, bool encryptedOutput);

    // Under a PDF/A-1 claim (PDF 1.4 has neither object streams nor
    // cross-reference streams): the output needs a classic table.
    bool needsClassicXrefTable() const { return pdfa_ && pdfa_->part == 1; }

    // A later input, once its pages and layers have joined the output
    // (`pages`, as the input holds them; `taggedBefore` from taggedPages).
    void ofLaterInput(std::size_t index, QPDF& later, const std::vector<QPDFObjectHandle>& pages,
                      const std::vector<bool>& taggedBefore, QPDFObjectHandle outputCatalog);

    // The first input's metadata as the output's: with `infoWritten`, the
    // document information's entries mirrored in it; the claims as kept.
    // Written as a new object when it changes; a packet that cannot be read
    // is dropped when it would contradict the information or keep a claim.
    void writeMetadata(QPDF& output, ObjectWriter& writer, bool infoWritten);

    // Every lowered or removed claim, in the order of the inputs.
    const std::vector<ClaimChange>& changes() const { return changes_; }

  private:
    struct Pdfa {
        int part = 0;
        char level = 0;  // 'A', 'U', 'B'; of part 4 'E', 'F' or none
    };
    void losePdfa(std::size_t input, ClaimLoss loss, const std::string& inputClaim);
    void lowerPdfa(std::size_t input, ClaimLoss loss, char level, const std::string& inputClaim);
    void loseUa(std::size_t input, ClaimLoss loss, const std::string& inputClaim);

    std::optional<XmpPacket> packet_;     // the first input's
    bool packetUnreadable_ = false;       // it has one, and it could not be read
    std::optional<Pdfa> claimedPdfa_;     // as the first input claimed it
    std::optional<Pdfa> pdfa_;            // as the output still may
    std::optional<int> claimedUa_;        // the PDF/UA part
    std::optional<int> ua_;               // as the output still may
    std::optional<std::string> profile_;  // the digest of the first input's PDF/A output intent's profile
    std::vector<ClaimChange> changes_;
};

}  // namespace folimo::pdf
