#include "pdf/write/shared_parts.h"

#include <qpdf/QPDFCryptoProvider.hh>

#include <algorithm>
#include <cstring>

namespace folimo::pdf {

namespace {

// Parts alike in text and size that are compared by their data. Each is
// compared with every later part alike, so that a run of same-sized scans
// that all differ costs a few comparisons a page, not one per earlier page;
// more are written as they come.
constexpr std::size_t kComparedPerKey = 4;
// The pieces in which written data is read back from the output: few reads, little memory held.
constexpr std::size_t kReadBackBytes = 1u << 20;
// Large data alike in size is first compared at its two ends, which tells
// apart nearly every pair of scanned pages (a JPEG's header and its last
// scan lines differ) before either is read whole to be digested.
constexpr std::size_t kEndBytes = 4096;

}  // namespace

SharedParts::SharedParts(FileOutput& file, SpareBuffers& spare)
    : file_(file), spare_(spare), crypto_(QPDFCryptoProvider::getImpl()) {}

int SharedParts::equalWrittenBefore(const InputObject& object, const PreparedObject& prepared,
                                    Alike*& alike) {
    crypto_->SHA2_init(256);
    crypto_->SHA2_update(reinterpret_cast<const unsigned char*>(prepared.stream ? "S" : "O"), 1);
    crypto_->SHA2_update(reinterpret_cast<const unsigned char*>(prepared.text.data()), prepared.text.size());
    if (prepared.stream) {
        const std::string size = std::to_string(prepared.dataSize());
        crypto_->SHA2_update(reinterpret_cast<const unsigned char*>(size.data()), size.size());
    }
    crypto_->SHA2_finalize();
    auto [found, fresh] = byKey_.try_emplace(crypto_->SHA2_digest());
    alike = &found->second;
    if (fresh) {
        return 0;
    }
    if (!prepared.stream) {
        return alike->front().number;  // the text is all there is
    }
    if (readBack_ && !prepared.byRange) {
        // Held data is compared byte for byte with what was written: cheaper than digesting it.
        for (const Written& candidate : *alike) {
            if (candidate.size == prepared.size() && writtenEquals(candidate, prepared.bytes())) {
                return candidate.number;
            }
        }
        return 0;
    }
    if (readBack_ && object.readsDataRanges() &&
        std::none_of(alike->begin(), alike->end(), [&](const Written& candidate) {
            return endsAgree(candidate, object, prepared.sizeHint);
        })) {
        return 0;
    }
    std::uint64_t size = 0;
    const std::string digest = object.dataDigest(prepared, *crypto_, size, spare_);
    for (Written& candidate : *alike) {
        if (candidate.size == size && !digest.empty() && writtenDigest(candidate) == digest) {
            return candidate.number;
        }
    }
    return 0;
}

SharedParts::Written SharedParts::beforeWriting(const InputObject& object, const PreparedObject& prepared,
                                                int number) {
    Written written;
    written.number = number;
    if (prepared.stream && !readBack_) {
        written.digest = object.dataDigest(prepared, *crypto_, written.size, spare_);
        written.digested = true;
    }
    return written;
}

void SharedParts::remember(Alike* alike, Written written, std::uint64_t dataAt, std::uint64_t size) {
    written.dataAt = dataAt;
    written.size = size;
    if (alike != nullptr && alike->size() < kComparedPerKey) {
        alike->push_back(std::move(written));
    }
}

// Whether a candidate's data as written, read back from the output, is the
// candidate's size of bytes at `data`.
bool SharedParts::writtenEquals(const Written& candidate, const unsigned char* data) {
    std::string chunk = spare_.take();
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(candidate.size, kReadBackBytes)));
    bool equal = true;
    for (std::uint64_t at = 0; at < candidate.size && equal;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), candidate.size - at));
        equal = file_.readBack(candidate.dataAt + at, chunk.data(), length) &&
                std::memcmp(chunk.data(), data + at, length) == 0;
        at += length;
    }
    spare_.giveBack(chunk);
    return equal;
}

// Whether a candidate's data, read back from the output, is `size` bytes
// long and starts and ends as `object`'s data.
bool SharedParts::endsAgree(const Written& candidate, const InputObject& object, std::uint64_t size) {
    if (candidate.size != size) {
        return false;
    }
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndBytes));
    std::string ours;
    std::string theirs(length, '\0');
    for (const std::uint64_t at : {std::uint64_t{0}, size - length}) {
        ours.clear();
        if (!object.dataRange(at, length, ours) || ours.size() != length ||
            !file_.readBack(candidate.dataAt + at, theirs.data(), length) || ours != theirs) {
            return false;
        }
    }
    return true;
}

// The digest of a candidate's data as written, read back from the output.
const std::string& SharedParts::writtenDigest(Written& candidate) {
    if (candidate.digested) {
        return candidate.digest;
    }
    candidate.digested = true;
    std::string chunk = spare_.take();
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(candidate.size, kReadBackBytes)));
    crypto_->SHA2_init(256);
    for (std::uint64_t at = 0; at < candidate.size;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), candidate.size - at));
        if (!file_.readBack(candidate.dataAt + at, chunk.data(), length)) {
            crypto_->SHA2_finalize();
            spare_.giveBack(chunk);
            return candidate.digest;  // empty: equal to nothing
        }
        crypto_->SHA2_update(reinterpret_cast<const unsigned char*>(chunk.data()), length);
        at += length;
    }
    crypto_->SHA2_finalize();
    candidate.digest = crypto_->SHA2_digest();
    spare_.giveBack(chunk);
    return candidate.digest;
}

}  // namespace folimo::pdf
