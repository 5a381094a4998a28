#pragma once
// The encryption of the merged document: the first input's, with its key.
// qpdf decrypts what it reads; what is written is encrypted again here with
// the same key and methods, through qpdf's crypto provider.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <optional>
#include <string>

namespace folimo::pdf {

class OutputEncryption {
  public:
    // The first input's encryption, or none when it is not encrypted.
    static std::optional<OutputEncryption> of(QPDF& first);

    // The first input's encryption dictionary: written as it is, never encrypted.
    QPDFObjectHandle dictionary() const { return dictionary_; }
    int revision() const { return r_; }
    // The first file identifier the key was made from, when it was: below
    // revision 5 the key depends on it, so the output must carry it unchanged
    // (possibly empty) as its first identifier.
    const std::optional<std::string>& identifierOfKey() const { return identifierOfKey_; }

    bool encryptsStrings() const { return strings_ != QPDF::e_none; }
    // Streams typed /Metadata stay plain when the dictionary says so, and
    // those typed /XRef always, as readers never decrypt them.
    bool encryptsStream(QPDFObjectHandle streamDict) const;

    // `plain` encrypted for the object numbered `object` (generation 0).
    std::string encryptString(int object, const std::string& plain) const;
    std::string encryptStream(int object, const std::string& plain) const;

    // Declares in the output's catalog the extension of PDF 1.7 that the
    // encryption needs, if any.
    void declareExtension(QPDFObjectHandle catalog, bool pdf20) const;

  private:
    std::string encrypt(int object, const std::string& plain, QPDF::encryption_method_e method) const;

    QPDFObjectHandle dictionary_;
    std::string key_;
    std::optional<std::string> identifierOfKey_;
    int v_ = 0;
    int r_ = 0;
    QPDF::encryption_method_e streams_ = QPDF::e_none;
    QPDF::encryption_method_e strings_ = QPDF::e_none;
    bool encryptMetadata_ = true;
};

}  // namespace folimo::pdf
