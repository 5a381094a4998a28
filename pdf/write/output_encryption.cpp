#include "pdf/write/output_encryption.h"

#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QUtil.hh>

#include <cstring>
#include <optional>

#include "pdf/base/merge_failure.h"

namespace folimo::pdf {

namespace {

const char* const kDamagedText = "The file's encryption dictionary is damaged (";
const char* const kDamagedTextEnd = "): the merged file cannot be protected as this file is.";

bool stringOfLength(QPDFObjectHandle dict, const char* key, std::size_t least, std::size_t most) {
    QPDFObjectHandle value = dict.getKey(key);
    return value.isString() && value.getStringValue().size() >= least &&
           value.getStringValue().size() <= most;
}

// A key length as readers take it: in bits, a number below 40 counting
// bytes; nothing when it is no integer.
std::optional<long long> lengthInBits(QPDFObjectHandle value) {
    if (!value.isInteger()) {
        return std::nullopt;
    }
    const long long length = value.getIntValue();
    return length < 40 && length > -(1LL << 59) ? length * 8 : length;
}

// Whether other readers take the key to be as long as qpdf does. Without
// crypt filters qpdf takes an RC4 key's length from /Length when it is 40
// to 128 bits in whole bytes, else 128 bits; below crypt filters the key has
// 128 bits (256 for AES-256), whatever a /Length says. Readers take the
// filter's /Length, or without one the dictionary's (40 bits when it has
// none), and refuse a key of another length or read the file wrongly.
bool keyLengthAsReadersTakeIt(QPDFObjectHandle dict, int v) {
    QPDFObjectHandle length = dict.getKey("/Length");
    const auto wholeBytes = [](long long bits, long long least, long long most) {
        return bits % 8 == 0 && bits >= least && bits <= most;
    };
    if (v == 2) {
        return length.isInteger() && wholeBytes(length.getIntValue(), 40, 128);
    }
    if (v != 4 && v != 5) {
        return true;
    }
    // Some readers check the dictionary's own /Length below AES-256 even
    // where the filters give one.
    if (v == 4 && lengthInBits(length) && !wholeBytes(*lengthInBits(length), 40, 128)) {
        return false;
    }
    const long long bits = v == 4 ? 128 : 256;
    QPDFObjectHandle filters = dict.getKey("/CF");
    for (const char* use : {"/StmF", "/StrF"}) {
        QPDFObjectHandle name = dict.getKey(use);
        if (!name.isName() || name.getName() == "/Identity") {
            continue;
        }
        QPDFObjectHandle filter =
            filters.isDictionary() ? filters.getKey(name.getName()) : QPDFObjectHandle();
        const std::optional<long long> own =
            filter.isDictionary() ? lengthInBits(filter.getKey("/Length")) : std::nullopt;
        if (own) {
            // A length beyond the key is taken as the whole key by some readers, as itself by others.
            if (*own != bits) {
                return false;
            }
        } else if (!length.isInteger() ||
                   (v == 4 ? length.getIntValue() != bits
                           : length.getIntValue() / 8 < bits / 8 && length.getIntValue() / 8 >= 0)) {
            // Without the filter's, readers differ on the dictionary's: one
            // takes a number below 40 as bytes, another takes whole bytes
            // beyond the key (or fewer than none) as the whole key, and
            // below AES-256 one wants it exact.
            return false;
        }
    }
    return true;
}

// What in the dictionary other readers cannot use, or nothing. qpdf reads
// past such damage (it pads short keys, takes an unknown crypt filter as
// one it cannot use); the dictionary is written as it is, and a reader that
// takes it as written could not open the output.
std::string damageOf(QPDFObjectHandle dict, int v, QPDF::encryption_method_e streams,
                     QPDF::encryption_method_e strings) {
    if (!dict.isDictionary()) {
        return "no dictionary";
    }
    // Short keys of revisions 2 to 4 are padded by every reader alike.
    if (v == 5 && (!stringOfLength(dict, "/O", 48, 127) || !stringOfLength(dict, "/U", 48, 127) ||
                   !stringOfLength(dict, "/OE", 32, 32) || !stringOfLength(dict, "/UE", 32, 32))) {
        return "a key of the wrong length";
    }
    if (v >= 4 && dict.hasKey("/CF") && !dict.getKey("/CF").isDictionary()) {
        return "crypt filters that are no dictionary";
    }
    if (v >= 4 && (streams == QPDF::e_unknown || strings == QPDF::e_unknown)) {
        return "a crypt filter that is missing or of an unknown method";
    }
    if (!keyLengthAsReadersTakeIt(dict, v)) {
        return "a key length that other readers take otherwise";
    }
    return "";
}

constexpr std::size_t kBlock = 16;  // AES's block, in bytes

// AES in CBC mode with a random initialization vector written first and the
// usual padding (a whole block when the data fills its last one).
std::string aesCbc(const std::string& key, const std::string& plain) {
    unsigned char iv[kBlock];
    QUtil::initializeWithRandomBytes(iv, kBlock);
    std::string out(reinterpret_cast<const char*>(iv), kBlock);
    const std::size_t pad = kBlock - plain.size() % kBlock;
    std::string padded = plain;
    padded.append(pad, static_cast<char>(pad));
    out.resize(kBlock + padded.size());
    auto crypto = QPDFCryptoProvider::getImpl();
    crypto->rijndael_init(true, reinterpret_cast<const unsigned char*>(key.data()), key.size(), true, iv);
    unsigned char in[kBlock];
    for (std::size_t at = 0; at < padded.size(); at += kBlock) {
        std::memcpy(in, padded.data() + at, kBlock);
        crypto->rijndael_process(in, reinterpret_cast<unsigned char*>(&out[kBlock + at]));
    }
    crypto->rijndael_finalize();
    return out;
}

std::string rc4(const std::string& key, const std::string& plain) {
    std::string out(plain.size(), '\0');
    auto crypto = QPDFCryptoProvider::getImpl();
    crypto->RC4_init(reinterpret_cast<const unsigned char*>(key.data()), static_cast<int>(key.size()));
    if (!plain.empty()) {
        crypto->RC4_process(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                            reinterpret_cast<unsigned char*>(&out[0]));
    }
    crypto->RC4_finalize();
    return out;
}

}  // namespace

std::optional<OutputEncryption> OutputEncryption::of(QPDF& first) {
    OutputEncryption e;
    int permissions = 0;
    QPDF::encryption_method_e file = QPDF::e_none;
    if (!first.isEncrypted(e.r_, permissions, e.v_, e.streams_, e.strings_, file)) {
        return std::nullopt;
    }
    if (e.v_ < 4) {
        // Before crypt filters there is one method, RC4; qpdf names none.
        e.streams_ = QPDF::e_rc4;
        e.strings_ = QPDF::e_rc4;
    }
    e.dictionary_ = first.getTrailer().getKey("/Encrypt");
    const std::string damage = damageOf(e.dictionary_, e.v_, e.streams_, e.strings_);
    if (!damage.empty()) {
        throw MergeFailure{Failure(kDamagedText + damage + kDamagedTextEnd)};
    }
    e.key_ = first.getEncryptionKey();
    if (e.r_ < 5) {
        // The value qpdf derived the key from: the first of exactly two
        // identifiers, or the empty string when the trailer has no such pair.
        QPDFObjectHandle id = first.getTrailer().getKey("/ID");
        const bool pair = id.isArray() && id.getArrayNItems() == 2 && id.getArrayItem(0).isString();
        e.identifierOfKey_ = pair ? id.getArrayItem(0).getStringValue() : std::string();
    }
    QPDFObjectHandle metadata =
        e.dictionary_.isDictionary() ? e.dictionary_.getKey("/EncryptMetadata") : QPDFObjectHandle::newNull();
    e.encryptMetadata_ = e.v_ < 4 || !metadata.isBool() || metadata.getBoolValue();
    return e;
}

bool OutputEncryption::encryptsStream(QPDFObjectHandle streamDict) const {
    if (streams_ == QPDF::e_none) {
        return false;
    }
    // Readers take a cross-reference stream's data as it is, wherever it is
    // met (qpdf read it so from the input, too).
    QPDFObjectHandle type = streamDict.getKey("/Type");
    if (type.isNameAndEquals("/XRef")) {
        return false;
    }
    return encryptMetadata_ || !type.isNameAndEquals("/Metadata");
}

std::string OutputEncryption::encrypt(int object, const std::string& plain,
                                      QPDF::encryption_method_e method) const {
    const bool aes = method == QPDF::e_aes || method == QPDF::e_aesv3;
    const std::string key = QPDF::compute_data_key(key_, object, 0, aes, v_, r_);
    return aes ? aesCbc(key, plain) : rc4(key, plain);
}

std::string OutputEncryption::encryptString(int object, const std::string& plain) const {
    return encrypt(object, plain, strings_);
}

std::string OutputEncryption::encryptStream(int object, const std::string& plain) const {
    return encrypt(object, plain, streams_);
}

void OutputEncryption::declareExtension(QPDFObjectHandle catalog, bool pdf20) const {
    if (r_ < 5 || pdf20) {
        return;
    }
    // AES-256 in a 1.7 file is extension level 8 of 1.7; readers look for it.
    QPDFObjectHandle extensions = catalog.getKey("/Extensions");
    extensions = extensions.isDictionary() ? extensions.shallowCopy() : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle adbe = QPDFObjectHandle::newDictionary();
    adbe.replaceKey("/BaseVersion", QPDFObjectHandle::newName("/1.7"));
    adbe.replaceKey("/ExtensionLevel", QPDFObjectHandle::newInteger(8));
    extensions.replaceKey("/ADBE", adbe);
    catalog.replaceKey("/Extensions", extensions);
}

}  // namespace folimo::pdf
