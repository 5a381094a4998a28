// The merged document's XMP metadata: it says what the document information
// says, and keeps a PDF/A or PDF/UA claim only while every input keeps it.

#include <gtest/gtest.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/join/xmp_packet.h"
#include "pdf/merge_engine.h"
#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {
namespace {

using pdf::ClaimLoss;
using pdf::XmpPacket;
using pdf::XmpValueForm;

// Builds small PDFs with XMP metadata, merges them and checks the metadata and claims of the
// result, after testing the packet parser and editor alone. An Input describes one file,
// inputPdf() turns it into bytes, and merge() writes the inputs, runs the engine and reads the
// output back into a Merged. claimOf() then shortens the surviving claim to a text such as "A-2B".
// The first input supplies the claim, and the claimChanges in the stats tell which input lowered
// or removed it, and why.
std::string packet(const std::string& descriptions) {
    // Only the prefixes x and rdf are declared here. A description has to declare any other prefix
    // it uses, and the case of the undeclared prefix below depends on that.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
           descriptions + "\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

TEST(XmpPacket, RefusesWhatIsNotPlainWellFormedXmp) {
    // The 300 elements are opened and closed in balance, so their depth is the only thing wrong
    // with them.
    std::string nested;
    for (int i = 0; i < 300; ++i) {
        nested += "<a>";
    }
    for (int i = 0; i < 300; ++i) {
        nested += "</a>";
    }
    // Each text breaks a rule of its own inside an otherwise ordinary packet. In the UTF-8 case,
    // \xC3 opens a two-byte character but \x28 cannot continue it. The oversized case puts
    // kMaxXmpBytes spaces inside the packet, so the text around them takes it over the bound
    // whatever that constant is.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"entities declared",
         "<!DOCTYPE x [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" +
             packet("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                    " dc:format=\"&b;\"/>")},
        {"an external entity", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
                                   packet("<rdf:Description rdf:about=\"\">&e;</rdf:Description>")},
        {"an undeclared entity", packet("<rdf:Description rdf:about=\"\">&nbsp;</rdf:Description>")},
        {"an end tag that does not match", packet("<rdf:Description rdf:about=\"\"></rdf:Descriptio>")},
        {"an element left open", packet("<rdf:Description rdf:about=\"\">")},
        {"an undeclared prefix", packet("<rdf:Description rdf:about=\"\" pdf:Producer=\"x\"/>")},
        {"a repeated attribute", packet("<rdf:Description rdf:about=\"\" rdf:about=\"\"/>")},
        {"a '<' in a value", packet("<rdf:Description rdf:about=\"<\"/>")},
        {"no UTF-8", packet("<rdf:Description rdf:about=\"\xC3\x28\"/>")},
        {"a control character", packet("<rdf:Description rdf:about=\"\x01\"/>")},
        {"a reference to no character", packet("<rdf:Description rdf:about=\"&#0;\"/>")},
        {"text after the root", packet("") + "tail"},
        {"two roots", packet("") + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"},
        {"no rdf:RDF", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"},
        {"nesting too deep", packet("<rdf:Description rdf:about=\"\">" + nested + "</rdf:Description>")},
        {"larger than the bound",
         packet("<rdf:Description rdf:about=\"\"/>" + std::string(pdf::kMaxXmpBytes, ' '))},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(XmpPacket::parse(c.text)) << c.what;
    }
    // The counterpart to the refusals: the predefined entity and the numeric references, here "&",
    // "A" and "B", need no declaration and are accepted. It also shows that the frame made by
    // packet() is not what the cases above fail on.
    EXPECT_TRUE(XmpPacket::parse(packet("<rdf:Description rdf:about=\"&amp;&#x41;&#66;\"/>")));
}

TEST(XmpPacket, ReadsPropertiesByNamespaceInEitherForm) {
    // The prefix q is bound to the PDF namespace, so Producer is found only if the lookup goes by
    // namespace and not by prefix. Producer is written as an attribute, the others as elements.
    const std::optional<XmpPacket> p = XmpPacket::parse(
        packet("<rdf:Description rdf:about=\"\" xmlns:q=\"http://ns.adobe.com/pdf/1.3/\" q:Producer=\"Maker "
               "&amp; Co\"/>"
               "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
               "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Titel</rdf:li><rdf:li "
               "xml:lang=\"x-default\">Title</rdf:li>"
               "</rdf:Alt></dc:title><dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li>B</rdf:li></rdf:Seq></"
               "dc:creator>"
               "</rdf:Description>"
               "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
               "<pdfaid:part>2</pdfaid:part></rdf:Description>"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->value(pdf::kPdfNamespace, "Producer"), "Maker & Co");
    // The x-default entry wins although the German one comes first. The creators on the next line
    // are a sequence, whose items are joined with "; ".
    EXPECT_EQ(p->value(pdf::kDcNamespace, "title"), "Title");
    EXPECT_EQ(p->value(pdf::kDcNamespace, "creator"), "A; B");
    EXPECT_EQ(p->value(pdf::kPdfaIdNamespace, "part"), "2");
    // A property that is absent gives no value at all, which callers can tell from an empty one.
    EXPECT_FALSE(p->value(pdf::kPdfaIdNamespace, "conformance"));
}

TEST(XmpPacket, SetRewritesInPlaceRemovesRepeatsAndAddsWhatIsMissing) {
    const std::string before =
        "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Producer='old'/>\n"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
        "<xmp:ModifyDate>2000-01-01</xmp:ModifyDate><xmp:ModifyDate>2001-01-01</xmp:ModifyDate>"
        "</rdf:Description>";
    // The packet offers set() three situations: a property held as an attribute in single quotes,
    // one present twice as an element, and a namespace, dc, that is not there at all.
    std::optional<XmpPacket> p = XmpPacket::parse(packet(before));
    ASSERT_TRUE(p);
    p->set(pdf::kPdfNamespace, "Producer", "pdf", XmpValueForm::Simple, "new <&'\"> one");
    p->set(pdf::kXmpNamespace, "ModifyDate", "xmp", XmpValueForm::Simple, "2024-05-06T07:08:09+08:00");
    // The packet declares no dc prefix, so adding title and creator has to bring the declaration
    // along; otherwise the parse below would refuse the text.
    p->set(pdf::kDcNamespace, "title", "dc", XmpValueForm::LangAlt, "A title");
    p->set(pdf::kDcNamespace, "creator", "dc", XmpValueForm::Seq, "Someone");
    // Parses the edited text afresh, because value() alone would not show that an edit had left it
    // malformed.
    ASSERT_TRUE(XmpPacket::parse(p->text())) << p->text();
    EXPECT_EQ(p->value(pdf::kPdfNamespace, "Producer"), "new <&'\"> one");
    EXPECT_EQ(p->value(pdf::kXmpNamespace, "ModifyDate"), "2024-05-06T07:08:09+08:00");
    EXPECT_EQ(p->value(pdf::kDcNamespace, "title"), "A title");
    EXPECT_EQ(p->value(pdf::kDcNamespace, "creator"), "Someone");
    // value() returns a single text, so a second, outdated ModifyDate could stay behind unnoticed;
    // the raw text has to be searched for it.
    EXPECT_EQ(p->text().find("2001-01-01"), std::string::npos);
    // In place: the attribute stays one, with its own quotes; the header and the rest stay byte for byte.
    EXPECT_NE(p->text().find("pdf:Producer='new &lt;&amp;&apos;&quot;&gt; one'"), std::string::npos)
        << p->text();
    // The first 60 bytes cover the whole xpacket line, 54 bytes with its line break, and the
    // beginning of the x:xmpmeta tag.
    EXPECT_EQ(p->text().compare(0, 60, packet(before), 0, 60), 0);

    // Setting what is there already changes nothing.
    const std::string same = p->text();
    p->set(pdf::kDcNamespace, "title", "dc", XmpValueForm::LangAlt, "A title");
    EXPECT_EQ(p->text(), same);

    p->removeNamespace(pdf::kXmpNamespace);
    EXPECT_FALSE(p->value(pdf::kXmpNamespace, "ModifyDate"));
    EXPECT_TRUE(XmpPacket::parse(p->text()));
}

// A one-page input with an XMP packet claiming `claim` (pdfaid entries as
// attributes, "" for none), an output intent with `profile`, a Producer that
// the packet repeats, and `catalogExtra`/`pageExtra` as written.
struct Input {
    // Spliced as written into the tag of a description that declares both pdfaid and pdfuaid, so
    // it may hold attributes of either or both.
    std::string claim{};
    // Only the bytes matter: an input with other bytes here counts as having another output
    // intent.
    std::string profile = "sRGB profile bytes";
    std::string catalogExtra{};
    std::string pageExtra{};
    bool tagged = false;
    // When this is set, claim has no effect. An empty string means "not given", so an empty packet
    // cannot be asked for this way.
    std::string xmp{};  // replaces the packet when given
    // The dates lie in 2020, well away from testTime(), so a date carried over from an input
    // cannot pass for the time of the merge.
    std::string info = "/Producer (Scanner) /CreationDate (D:20200101000000Z) /ModDate (D:20200101000000Z)";
};

// Decodes the stream's filters first, so the text can be searched and parsed even where the writer
// compressed it.
std::string dataOf(QPDFObjectHandle stream) {
    std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// The length counts the data alone; the line break before endstream is not part of it. For "abc"
// it is 3.
std::string stream(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Repeats the Producer and the dates of the default info, so the input agrees with itself before
// the merge. An empty claim leaves a description that declares both claim namespaces but uses
// neither.
std::string claimPacket(const std::string& claim) {
    return packet(
        "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
        "pdf:Producer=\"Scanner\"/>"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
        "<xmp:CreateDate>2020-01-01T00:00:00Z</xmp:CreateDate><xmp:ModifyDate>2020-01-01T00:00:00Z</"
        "xmp:ModifyDate>"
        "<xmp:MetadataDate>2020-01-01T00:00:00Z</xmp:MetadataDate></rdf:Description>"
        "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
        "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" " +
        claim + "/>");
}

std::string inputPdf(const Input& in) {
    const std::string xmp = in.xmp.empty() ? claimPacket(in.claim) : in.xmp;
    // catalogExtra goes in last, after the filled /OutputIntents. The input without an intent
    // relies on this: it writes the key again with an empty array, and qpdf takes the last of
    // repeated keys.
    std::string catalog =
        "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents [<< /Type /OutputIntent "
        "/S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile 6 0 R >>] " +
        in.catalogExtra;
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + in.pageExtra;
    if (in.tagged) {
        // The catalog and the page have to be tagged together: the page's /StructParents 0 is its
        // key in the /ParentTree of object 8, where entry 0 leads to the figure element, object 9.
        catalog += " /MarkInfo << /Marked true >> /StructTreeRoot 8 0 R";
        page += " /StructParents 0";
    }
    // A place in this list is an object number, starting from 1, and the references are written
    // out as numbers: metadata 5, profile 6, info 7, structure 8 and 9, layer 10. Tests below use
    // "10 0 R" and "5 0 obj" as well, so a new object belongs at the end. Objects 8 to 10 are
    // always written, but the catalog leads to them only when an input is tagged or has layers.
    std::vector<std::string> objects = {
        catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page + " >>",
        pageContent("P"),
        stream("/Type /Metadata /Subtype /XML", xmp),
        stream("/N 3", in.profile),
        "<< " + in.info + " >>",
        "<< /Type /StructTreeRoot /K [9 0 R] /ParentTree << /Nums [0 [9 0 R]] >> /ParentTreeNextKey 1 >>",
        "<< /Type /StructElem /S /Figure /P 8 0 R /Pg 3 0 R /K 0 >>",
        "<< /Type /OCG /Name (Layer) >>",
    };
    return pdfFromObjects(objects, "1.4", "/Info 7 0 R");
}

struct Merged {
    pdf::MergeStats stats;
    std::unique_ptr<QPDF> pdf;
    std::string bytes;
    std::optional<XmpPacket> xmp;
};

// Equal inputs still get a file each, named by index. The output's name depends on fromBytes, so
// the results of both ways of copying can lie in one folder.
Merged merge(const TempDir& dir, const std::vector<Input>& inputs, bool fromBytes = true) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        paths.push_back(dir.file("in" + std::to_string(i) + ".pdf"));
        writeFile(paths.back(), inputPdf(inputs[i]));
    }
    const std::string out = dir.file(fromBytes ? "out.pdf" : "out-model.pdf");
    std::FILE* file = std::fopen(out.c_str(), "w+b");
    pdf::WriteRequest request;
    request.inputs = paths;
    request.out = file;
    request.outDescription = out;
    request.timeOfWriting = testTime();
    request.copyFromInputBytes = fromBytes;
    Outcome<pdf::MergeStats> outcome = pdf::writeMergedDocument(request);
    // Closing the file writes out what is still buffered; the output is read back by name just
    // below and would otherwise be incomplete.
    std::fclose(file);
    // An ASSERT cannot be used in a function that returns a value, so a failed merge is reported
    // here and the function goes on.
    EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : outcome.failure->text());
    Merged merged;
    merged.stats = outcome.value;
    merged.bytes = readFile(out);
    merged.pdf = readBack(out);
    QPDFObjectHandle metadata = merged.pdf->getRoot().getKey("/Metadata");
    // With no metadata stream in the output, xmp stays empty, and claimOf() then says "no
    // metadata" as opposed to "none".
    if (metadata.isStream()) {
        merged.xmp = XmpPacket::parse(dataOf(metadata));
        EXPECT_TRUE(merged.xmp) << "the output's metadata does not parse";
    }
    return merged;
}

// The level is copied as the packet spells it, so "A-2b" and "A-2B" are different results. A
// document with both claims would read "A-2A UA-1"; a part without a conformance gives just "A-2".
std::string claimOf(const Merged& merged) {
    if (!merged.xmp) {
        return "no metadata";
    }
    std::string claim;
    if (auto part = merged.xmp->value(pdf::kPdfaIdNamespace, "part")) {
        claim += "A-" + *part + merged.xmp->value(pdf::kPdfaIdNamespace, "conformance").value_or("");
    }
    if (auto ua = merged.xmp->value(pdf::kPdfuaIdNamespace, "part")) {
        claim += (claim.empty() ? "" : " ") + std::string("UA-") + *ua;
    }
    return claim.empty() ? "none" : claim;
}

TEST(ConformanceClaims, TheKeptMetadataSaysWhatTheInformationSays) {
    // Both ways of copying, from the input's bytes and through qpdf's model, have to give the same
    // metadata.
    for (const bool fromBytes : {true, false}) {
        TempDir dir;
        const Input first{"pdfaid:part=\"2\" pdfaid:conformance=\"B\""};
        Merged merged = merge(dir, {first, first}, fromBytes);
        ASSERT_TRUE(merged.xmp);
        QPDFObjectHandle info = merged.pdf->getTrailer().getKey("/Info");
        EXPECT_EQ(merged.xmp->value(pdf::kPdfNamespace, "Producer"), info.getKey("/Producer").getUTF8Value());
        // testTime(): 2024-05-06 07:08:09 +08:00, the Info's both dates.
        for (const char* date : {"CreateDate", "ModifyDate", "MetadataDate"}) {
            EXPECT_EQ(merged.xmp->value(pdf::kXmpNamespace, date), "2024-05-06T07:08:09+08:00") << date;
        }
        EXPECT_EQ(claimOf(merged), "A-2B");
        EXPECT_TRUE(merged.stats.claimChanges.empty());
    }
}

TEST(ConformanceClaims, MirrorsTheInformationsOtherEntries) {
    TempDir dir;
    Input first{""};
    first.xmp = packet(
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old "
        "title</rdf:li></rdf:Alt></dc:title></rdf:Description>");
    // The packet holds nothing but an old title, so the title must be replaced and the other
    // entries added from scratch. The names do not match one to one: /Author becomes dc:creator,
    // while /Creator becomes xmp:CreatorTool.
    first.info =
        "/Title (New title) /Author (Ann) /Subject (About) /Keywords (k1 k2) /Creator (Writer) /Trapped "
        "/False "
        "/CreationDate (D:20200101000000Z)";
    writeFile(dir.file("raw.pdf"), inputPdf(first));
    const std::string out = dir.file("out.pdf");
    MergeRun run = runMerge({dir.file("raw.pdf"), dir.file("raw.pdf")}, out);
    ASSERT_TRUE(run.outcome.ok());
    std::unique_ptr<QPDF> merged = readBack(out);
    std::optional<XmpPacket> xmp = XmpPacket::parse(dataOf(merged->getRoot().getKey("/Metadata")));
    ASSERT_TRUE(xmp);
    EXPECT_EQ(xmp->value(pdf::kDcNamespace, "title"), "New title");
    EXPECT_EQ(xmp->value(pdf::kDcNamespace, "creator"), "Ann");
    EXPECT_EQ(xmp->value(pdf::kDcNamespace, "description"), "About");
    EXPECT_EQ(xmp->value(pdf::kPdfNamespace, "Keywords"), "k1 k2");
    EXPECT_EQ(xmp->value(pdf::kXmpNamespace, "CreatorTool"), "Writer");
    EXPECT_EQ(xmp->value(pdf::kPdfNamespace, "Trapped"), "False");
    // The input's own date of 2020 gives way to the time of the merge.
    EXPECT_EQ(xmp->value(pdf::kXmpNamespace, "CreateDate"), "2024-05-06T07:08:09+08:00");
    EXPECT_FALSE(xmp->value(pdf::kXmpNamespace, "MetadataDate"));  // only where the packet had one
}

TEST(ConformanceClaims, PartOneIsWrittenWithAClassicTableAndNoObjectStreams) {
    TempDir dir;
    const Input partOne{"pdfaid:part=\"1\" pdfaid:conformance=\"B\""};
    Merged merged = merge(dir, {partOne, partOne});
    EXPECT_EQ(claimOf(merged), "A-1B");
    EXPECT_EQ(merged.bytes.find("/ObjStm"), std::string::npos);
    const std::size_t startxref = merged.bytes.rfind("startxref");
    ASSERT_NE(startxref, std::string::npos);
    // Skips the nine letters of "startxref" and the line break to reach the number. A classic
    // table begins with "xref" at that offset, whereas a cross-reference stream would begin with
    // an object number.
    const std::size_t offset = std::stoul(merged.bytes.substr(startxref + 10));
    EXPECT_EQ(merged.bytes.compare(offset, 4, "xref"), 0);
    EXPECT_TRUE(qpdfCheckPasses(dir.file("out.pdf")));

    TempDir other;
    const Input partTwo{"pdfaid:part=\"2\" pdfaid:conformance=\"B\""};
    // The counter-check: the same merge under part 2 does use object streams, so their absence
    // above comes from the claim and not from the size of the files.
    EXPECT_NE(merge(other, {partTwo, partTwo}).bytes.find("/ObjStm"), std::string::npos);
}

TEST(ConformanceClaims, KeptLoweredOrRemovedByWhatEveryInputKeeps) {
    const Input b1{"pdfaid:part=\"1\" pdfaid:conformance=\"B\""};
    Input a1{"pdfaid:part=\"1\" pdfaid:conformance=\"A\""};
    a1.tagged = true;
    // The level is in lower case here. A claim kept whole leaves it that way ("A-2b"), while a
    // lowered one is written with a capital, as in "A-2B" for the U and B pair below.
    const Input b2{"pdfaid:part=\"2\" pdfaid:conformance=\"b\""};
    Input a2{"pdfaid:part=\"2\" pdfaid:conformance=\"A\""};
    a2.tagged = true;
    const Input u2{"pdfaid:part=\"2\" pdfaid:conformance=\"U\""};
    const Input b3{"pdfaid:part=\"3\" pdfaid:conformance=\"B\""};
    const Input plain{""};
    Input otherProfile = b2;
    otherProfile.profile = "a CMYK profile";
    Input needsAppearances = b2;
    needsAppearances.catalogExtra = "/AcroForm << /Fields [] /NeedAppearances true >>";
    Input ua = a2;
    // Keeps the PDF/A claim of a2 and adds PDF/UA, so a single merge can cost this document two
    // claims.
    ua.claim += " pdfuaid:part=\"1\"";
    Input uaOnly{"pdfuaid:part=\"1\""};
    uaOnly.tagged = true;
    Input layered = b2;
    // The default configuration has a /Name. When the first input has it too, the layers join a
    // named configuration and the claim stays; when the first input has no layers, the merge makes
    // the configuration and the claim is lost.
    layered.catalogExtra = "/OCProperties << /OCGs [10 0 R] /D << /Name (Layers) /Order [10 0 R] >> >>";
    Input noIntent = b2;
    noIntent.catalogExtra = "/OutputIntents []";

    // The input counts from 0, and kept is the claim that remains after this loss, empty when
    // nothing of it does.
    struct Loss {
        std::size_t input;
        ClaimLoss loss;
        std::string kept;
    };
    // A first part covers later inputs of the same or a lower part: 3 covers 2 and 1, but 1 does
    // not cover 2. Level A falls when a second tagged input joins, to U in part 2 and to B in part
    // 1. Once the claim is gone, later inputs add no further loss, and a first input without a
    // claim has none to lose. The PDF/UA case expects two losses for one input, the lowered PDF/A
    // first and the removed PDF/UA second.
    const struct {
        const char* what;
        std::vector<Input> inputs;
        std::string claim;
        std::vector<Loss> losses;
    } cases[] = {
        {"part 1 covers part 1", {b1, b1, b1}, "A-1B", {}},
        {"part 2 covers part 1", {b2, b1}, "A-2b", {}},
        {"part 3 covers 2 and 1", {b3, b2, b1}, "A-3B", {}},
        {"part 1 does not cover part 2", {b1, b2}, "none", {{1, ClaimLoss::PartNotCovered, ""}}},
        {"part 2 does not cover part 3", {b2, b2, b3}, "none", {{2, ClaimLoss::PartNotCovered, ""}}},
        {"an input that claims nothing", {b2, plain, b2}, "none", {{1, ClaimLoss::NotClaimed, ""}}},
        {"a first input that claims nothing", {plain, b2}, "none", {}},
        {"a lower level", {u2, b2}, "A-2B", {{1, ClaimLoss::PartNotCovered, "PDF/A-2B"}}},
        {"level A without the later tags", {a2, a2}, "A-2U", {{1, ClaimLoss::StructureLost, "PDF/A-2U"}}},
        {"level A of part 1 without them", {a1, a1}, "A-1B", {{1, ClaimLoss::StructureLost, "PDF/A-1B"}}},
        {"level A alone", {a2}, "A-2A", {}},
        {"another output intent", {b2, otherProfile}, "none", {{1, ClaimLoss::OutputIntent, ""}}},
        {"an input without one", {b2, noIntent}, "A-2b", {}},
        {"layers joining named ones", {layered, layered}, "A-2b", {}},
        {"layers for which the merge makes a configuration",
         {b2, layered},
         "none",
         {{1, ClaimLoss::UnnamedLayers, ""}}},
        {"appearances to make", {b2, needsAppearances}, "none", {{1, ClaimLoss::NeedAppearances, ""}}},
        {"PDF/UA without the later tags",
         {ua, ua},
         "A-2U",
         {{1, ClaimLoss::StructureLost, "PDF/A-2U"}, {1, ClaimLoss::StructureLost, ""}}},
        {"PDF/UA and an input without it", {uaOnly, b2}, "none", {{1, ClaimLoss::NotClaimed, ""}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Merged merged = merge(dir, c.inputs);
        EXPECT_EQ(claimOf(merged), c.claim) << c.what;
        // The loop below reads claimChanges by the index of the expected losses, so the sizes have
        // to match first. The order of the losses is compared as well.
        ASSERT_EQ(merged.stats.claimChanges.size(), c.losses.size()) << c.what;
        for (std::size_t i = 0; i < c.losses.size(); ++i) {
            EXPECT_EQ(merged.stats.claimChanges[i].input, c.losses[i].input) << c.what;
            EXPECT_EQ(merged.stats.claimChanges[i].loss, c.losses[i].loss) << c.what;
            EXPECT_EQ(merged.stats.claimChanges[i].kept, c.losses[i].kept) << c.what;
        }
    }
}

TEST(ConformanceClaims, AnEncryptedOutputClaimsNoPdfaButItsMetadataStillAgrees) {
    // Encryption may leave the metadata readable or cover it; the claim has to go in both cases.
    for (const bool plainMetadata : {false, true}) {
        TempDir dir;
        const Input b2{"pdfaid:part=\"2\" pdfaid:conformance=\"B\""};
        // qpdf reads from this buffer without copying it, so the string has to live until the
        // writer below is done.
        const std::string plain = inputPdf(b2);
        QPDF source;
        source.processMemoryFile("claim", plain.data(), plain.size());
        const std::string locked = dir.file("locked.pdf");  // the writer keeps the name until it writes
        QPDFWriter writer(source, locked.c_str());
        // The user password is empty, so the file opens without one although it is encrypted. The
        // last argument says whether the metadata is encrypted too, hence the negation.
        writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full,
                                         !plainMetadata);
        writer.write();
        writeFile(dir.file("open.pdf"), plain);
        MergeRun run = runMerge({locked, dir.file("open.pdf")}, dir.file("out.pdf"));
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.failure->text();
        ASSERT_EQ(run.outcome.value.claimChanges.size(), 1u);
        EXPECT_EQ(run.outcome.value.claimChanges[0].input, 0u);
        EXPECT_EQ(run.outcome.value.claimChanges[0].loss, ClaimLoss::Encrypted);
        std::unique_ptr<QPDF> merged = readBack(dir.file("out.pdf"));
        ASSERT_TRUE(merged->isEncrypted());
        std::optional<XmpPacket> xmp = XmpPacket::parse(dataOf(merged->getRoot().getKey("/Metadata")));
        ASSERT_TRUE(xmp);
        EXPECT_FALSE(xmp->value(pdf::kPdfaIdNamespace, "part"));
        EXPECT_EQ(xmp->value(pdf::kPdfNamespace, "Producer"),
                  merged->getTrailer().getKey("/Info").getKey("/Producer").getUTF8Value());
        // The metadata follows the locked input's setting: the packet's header can be found in the
        // raw output only if that input left its metadata unencrypted.
        EXPECT_EQ(run.output.find("<?xpacket") != std::string::npos, plainMetadata);
    }
}

// The compressor passes its output on to buffer, so buffer has to be declared first and outlive
// it. finish() writes out the end of the compressed data and has to come before getBuffer(), whose
// result belongs to the caller.
std::string deflated(const std::string& data) {
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    std::unique_ptr<Buffer> bytes(buffer.getBuffer());
    return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
}

TEST(ConformanceClaims, MetadataThatCannotBeReadIsDroppedNotTrusted) {
    // A valid packet followed by 8 << 20 = 8,388,608 spaces, which XML allows after the root, so
    // only the size is wrong. The spaces compress to a small fraction of that, so a bound on the
    // stored size would not catch it.
    const std::string bomb = packet(
                                 "<rdf:Description rdf:about=\"\" "
                                 "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"2\" "
                                 "pdfaid:conformance=\"B\"/>") +
                             std::string(8u << 20, ' ');
    const struct {
        const char* what;
        std::string metadata;  // the stream object
    } cases[] = {
        {"entities",
         stream("/Type /Metadata /Subtype /XML",
                "<!DOCTYPE x [<!ENTITY a \"pdfaid\">]>" +
                    packet("<rdf:Description rdf:about=\"&a;\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/"
                           "id/\" pdfaid:part=\"2\" pdfaid:conformance=\"B\"/>"))},
        {"8 MiB decoded", stream("/Type /Metadata /Subtype /XML /Filter /FlateDecode", deflated(bomb))},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Input first{"pdfaid:part=\"2\" pdfaid:conformance=\"B\""};
        std::string file = inputPdf(first);
        // Finds the body of object 5, the metadata: 8 is the length of "5 0 obj" with its line
        // break, and the body ends before the line break that precedes endobj. The new body has
        // another length, so the objects behind it shift.
        const std::size_t begin = file.find("5 0 obj\n") + 8;
        const std::size_t end = file.find("\nendobj", begin);
        file.replace(begin, end - begin, c.metadata);
        writeFile(dir.file("bad.pdf"), file);
        writeFile(dir.file("good.pdf"), inputPdf(first));
        MergeRun run = runMerge({dir.file("bad.pdf"), dir.file("good.pdf")}, dir.file("out.pdf"));
        ASSERT_TRUE(run.outcome.ok()) << c.what << ": " << run.outcome.failure->text();
        // Nothing takes the place of the dropped metadata, although the second input's packet is
        // readable.
        EXPECT_FALSE(readBack(dir.file("out.pdf"))->getRoot().hasKey("/Metadata")) << c.what;
        ASSERT_EQ(run.outcome.value.claimChanges.size(), 1u) << c.what;
        EXPECT_EQ(run.outcome.value.claimChanges[0].loss, ClaimLoss::MetadataUnusable) << c.what;
    }
}

}  // namespace
}  // namespace folimo::test
