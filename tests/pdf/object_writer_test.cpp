// The writer driven directly over two small documents, as the engine drives
// it: stand-ins that link them, marks, and calls in an order that would
// write a wrong file, which it refuses.

#include "pdf/write/object_writer.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <memory>
#include <string>

namespace folimo::test {
namespace {

using pdf::ObjectWriter;
using pdf::WriterOrderError;

QPDFObjectHandle parse(const std::string& text) {
    return QPDFObjectHandle::parse(text);
}

// A document of one page; `later` documents are made the same way.
std::unique_ptr<QPDF> onePageDocument() {
    auto pdf = std::make_unique<QPDF>();
    pdf->emptyPDF();
    pdf->addPage(pdf->makeIndirectObject(parse("<</Type/Page/MediaBox[0 0 10 10]>>")), false);
    return pdf;
}

class ObjectWriterTest : public ::testing::Test {
  protected:
    ObjectWriterTest()
        : file_(std::tmpfile()), writer_(std::make_unique<ObjectWriter>(file_, pdf::OutputLayout{})) {
        writer_->begin();
    }
    ~ObjectWriterTest() override { std::fclose(file_); }

    // Writes the rest of `first` and the end of the file; the output read back.
    std::unique_ptr<QPDF> finish(QPDF& first) {
        QPDFObjectHandle root = first.getRoot();
        writer_->keepOutsideObjectStreams(root);
        writer_->numberOf(root);
        writer_->writeReached(first);
        writer_->finish({root, QPDFObjectHandle::newNull(), "", std::string(16, 'i')});
        EXPECT_EQ(writer_->failure(), 0);
        std::fflush(file_);
        std::rewind(file_);
        bytes_.clear();
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
            bytes_.append(buffer, got);
        }
        auto out = std::make_unique<QPDF>();
        out->processMemoryFile("out.pdf", bytes_.data(), bytes_.size());
        return out;
    }

    std::FILE* file_;
    std::unique_ptr<ObjectWriter> writer_;
    std::string bytes_;
};

// Each document refers to the other through a stand-in; the output holds one
// object for each, linked both ways, and the marked object's strings in hex.
TEST_F(ObjectWriterTest, StandInsLinkTwoDocumentsBothWays) {
    auto first = onePageDocument();
    auto later = onePageDocument();
    QPDFObjectHandle firstPage = first->getAllPages().front();
    QPDFObjectHandle note = later->makeIndirectObject(parse("<</Text(later's)>>"));
    QPDFObjectHandle marked = first->makeIndirectObject(parse("<</Text(in hex)>>"));
    writer_->writeStringsInHex(marked);
    writer_->keepOutsideObjectStreams(marked);  // so that its text can be looked for

    note.replaceKey("/Page", writer_->standIn(*later, writer_->numberOf(firstPage)));
    firstPage.replaceKey("/Note", writer_->standIn(*first, writer_->numberOf(note)));
    firstPage.replaceKey("/Marked", marked);
    writer_->writeReached(*later);
    writer_->forget(*later);
    later.reset();

    auto out = finish(*first);
    ASSERT_EQ(out->getAllPages().size(), 1u);
    QPDFObjectHandle page = out->getAllPages().front();
    EXPECT_EQ(page.getKey("/Note").getKey("/Text").getStringValue(), "later's");
    EXPECT_EQ(page.getKey("/Note").getKey("/Page").getObjGen(), page.getObjGen());
    EXPECT_EQ(page.getKey("/Marked").getKey("/Text").getStringValue(), "in hex");
    EXPECT_NE(bytes_.find("<696e20686578>"), std::string::npos) << "the marked object's string in hex";
    EXPECT_EQ(bytes_.find("(in hex)"), std::string::npos);
}

// A mark is read when its object is written: one that comes later, or one on
// what is never written from this document, is refused.
TEST_F(ObjectWriterTest, AMarkOnlyBeforeTheObjectIsWritten) {
    auto first = onePageDocument();
    auto later = onePageDocument();
    QPDFObjectHandle early = first->makeIndirectObject(parse("<</A 1>>"));
    writer_->numberOf(early);
    writer_->keepOutsideObjectStreams(early);  // numbered, not yet written: in time
    writer_->writeReached(*first);
    EXPECT_THROW(writer_->keepOutsideObjectStreams(early), WriterOrderError);
    EXPECT_THROW(writer_->writeStringsInHex(early), WriterOrderError);

    QPDFObjectHandle standIn = writer_->standIn(*later, writer_->numberOf(early));
    EXPECT_THROW(writer_->writeStringsInHex(standIn), WriterOrderError);
    EXPECT_THROW(writer_->keepOutsideObjectStreams(parse("<</Direct 1>>")), WriterOrderError);
}

// Objects that were numbered must be written before their document is let
// go and before the end of the file; the end refers only to written objects.
TEST_F(ObjectWriterTest, NumberedObjectsMustBeWrittenBeforeForgetAndFinish) {
    auto first = onePageDocument();
    auto later = onePageDocument();
    writer_->numberOf(later->makeIndirectObject(parse("<</Waits true>>")));
    EXPECT_THROW(writer_->forget(*later), WriterOrderError);
    const pdf::ObjectWriter::Trailer trailer{first->getRoot(), QPDFObjectHandle::newNull(), "", "id"};
    EXPECT_THROW(writer_->finish(trailer), WriterOrderError) << "the later document's queue waits";

    writer_->writeReached(*later);
    writer_->forget(*later);
    EXPECT_THROW(writer_->finish(trailer), WriterOrderError) << "/Root was never written";
    writer_->numberOf(first->getRoot());
    EXPECT_THROW(writer_->finish(trailer), WriterOrderError) << "/Root is numbered, not yet written";
}

// A document let go cannot be numbered from again, and a new one is a new
// source even where it is given the same address.
TEST_F(ObjectWriterTest, AForgottenDocumentIsNotConfusedWithANewOne) {
    auto first = onePageDocument();
    auto gone = onePageDocument();
    QPDFObjectHandle kept = gone->makeIndirectObject(parse("<</Gone true>>"));
    const int goneNumber = writer_->numberOf(kept);
    writer_->writeReached(*gone);
    writer_->forget(*gone);
    EXPECT_THROW(writer_->numberOf(kept), WriterOrderError);
    kept = QPDFObjectHandle();
    gone.reset();

    auto fresh = onePageDocument();
    QPDFObjectHandle same = fresh->makeIndirectObject(parse("<</Fresh true>>"));
    EXPECT_NE(writer_->numberOf(same), goneNumber);
    writer_->writeReached(*fresh);
    writer_->forget(*fresh);
    EXPECT_EQ(finish(*first)->getAllPages().size(), 1u);
}

// An image's /Length is written anew after its data; the object that held
// it in the input is not written beside it, where nothing would refer to it.
TEST_F(ObjectWriterTest, AnIndirectLengthIsNotWrittenBesideItsImage) {
    auto first = onePageDocument();
    QPDFObjectHandle image = QPDFObjectHandle::newStream(first.get(), "abc");
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(3));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    image.getDict().replaceKey("/Length", first->makeIndirectObject(QPDFObjectHandle::newInteger(3)));
    QPDFObjectHandle page = first->getAllPages().front();
    page.replaceKey("/Resources", parse("<</XObject<<>>>>"));
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Im1", image);

    auto out = finish(*first);
    for (QPDFObjectHandle object : out->getAllObjects()) {
        EXPECT_FALSE(object.isInteger()) << "object " << object.getObjectID() << " holds a length";
    }
    QPDFObjectHandle outPage = out->getAllPages().front();
    QPDFObjectHandle written = outPage.getKey("/Resources").getKey("/XObject").getKey("/Im1");
    EXPECT_EQ(written.getRawStreamData()->getSize(), 3u);
}

}  // namespace
}  // namespace folimo::test
