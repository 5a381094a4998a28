#pragma once
// Reading an object again that qpdf read as null although the file holds it.
// qpdf gives up on a whole object when one integer in it does not fit in 64
// bits, where other readers take that number as a real one: a page with
// /X 99999999999999999999 is shown by them and lost by qpdf. Read again with
// such a number taken as a real, the object is whole again.
//
// A page that qpdf reads as something else is read again too: where the
// cross-reference data names the page under another generation than its
// references, or where the object that qpdf found under the page's number
// (after a rebuild, or the cross-reference stream itself when startxref
// points into it) is not the page that an object stream of the file holds.

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace folimo::pdf {

class ObjectRereader {
  public:
    // `file` is what `pdf` reads from.
    ObjectRereader(QPDF& pdf, std::shared_ptr<InputSource> file) : pdf_(pdf), file_(std::move(file)) {}

    // For an object that `pdf` reads as null: a null handle when null is
    // right (the cross-reference data lists no such object, or the file
    // holds null or a stream there), the object read again and put in place
    // of the null in `pdf`, or nothing when even a second reading fails.
    std::optional<QPDFObjectHandle> reread(QPDFObjGen object);

    // For an object that `pdf` reads as something other than a dictionary:
    // the dictionary that the file holds under its number (under another
    // generation, or in an object stream), put in place of a null that qpdf
    // read, else added as a new object; nothing when the file holds none.
    std::optional<QPDFObjectHandle> dictionaryFor(QPDFObjGen object);

    // Makes every object that the file's object streams hold, and that `pdf`
    // does not list, readable in `pdf`; gives every object then known.
    std::vector<QPDFObjGen> everyObject();

  private:
    struct Member {
        int stream;
        int index;
    };
    void loadXref();
    const std::map<int, Member>& members();
    std::optional<QPDFObjectHandle> fromStream(int stream, int index, QPDFObjGen object);
    std::optional<QPDFObjectHandle> parseAt(const std::shared_ptr<InputSource>& source, qpdf_offset_t offset,
                                            QPDFObjGen object, bool direct);

    QPDF& pdf_;
    std::shared_ptr<InputSource> file_;
    std::map<QPDFObjGen, QPDFXRefEntry> xref_;
    bool xrefLoaded_ = false;
    std::map<int, Member> members_;  // by object number: where the newest object stream holding it has it
    bool membersLoaded_ = false;
    bool dictionariesOnly_ = false;  // while looking for a dictionary in place of what qpdf read
    bool asNewObject_ = false;       // and what qpdf read is no null: the dictionary becomes a new object
};

}  // namespace folimo::pdf
