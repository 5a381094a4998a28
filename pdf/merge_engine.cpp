#include "pdf/merge_engine.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "pdf/document_walks.h"
#include "pdf/memory_input.h"
#include "pdf/output_sink.h"
#include "pdf/shared_resources.h"
#include "pdf/stream_store.h"
#include "platform/file_bytes.h"
#include "platform/files.h"
#include "platform/paths.h"

#ifndef FOLIMO_VERSION
#define FOLIMO_VERSION "0.0.0"
#endif

namespace folimo::pdf {

namespace {

const char* const kEmptyFileText = "The file could not be opened because it is empty.";
const char* const kPdf20Text =
    "PDF 2.0 input files are not supported for this operation when the first input is below PDF 2.0";
const char* const kOutOfMemoryText = "There is not enough memory to merge these files.";
const char* const kUnreadableText = "The file's structure could not be read.";
// What qpdf's writer puts into /ID with a static identifier; we mend it into ours.
const char kStaticId[] = "\x31\x41\x59\x26\x53\x58\x97\x93\x23\x84\x62\x64\x33\x83\x27\x95";

// Raised for our own failures inside the merge; caught at the edge.
struct MergeFailure {
    Failure failure;
};

using NameEntries = std::map<std::string, QPDFObjectHandle>;

// qpdf treats a dictionary access on another type as an error (and, for
// objects of no document, throws); damaged files have such objects anywhere.
QPDFObjectHandle key(QPDFObjectHandle dict, const char* name) {
    return dict.isDictionary() ? dict.getKey(name) : QPDFObjectHandle::newNull();
}

std::map<std::string, QPDFObjectHandle> entriesOf(QPDFObjectHandle dict) {
    return dict.isDictionary() ? dict.getDictAsMap() : std::map<std::string, QPDFObjectHandle>{};
}

struct InputDocument {
    std::shared_ptr<MemoryInputSource> source;
    std::unique_ptr<QPDF> pdf;
};

InputDocument openInput(const std::string& path, platform::FileBytes spare = {}) {
    auto bytes = platform::readWholeFile(path, std::move(spare));
    if (!bytes.ok()) {
        throw MergeFailure{*bytes.failure};
    }
    if (bytes.value.size == 0) {
        throw MergeFailure{Failure(kEmptyFileText)};
    }
    InputDocument input;
    input.source =
        std::make_shared<MemoryInputSource>(platform::lastElement(path), path, std::move(bytes.value));
    input.pdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    input.pdf->setLogger(logger);
    input.pdf->setSuppressWarnings(true);
    input.pdf->processInputSource(input.source, "");
    return input;
}

// The document's version: its catalog's /Version when it has one, else its header's.
bool isPdf20(QPDF& pdf) {
    std::string version = pdf.getPDFVersion();
    QPDFObjectHandle catalogVersion = pdf.getRoot().getKey("/Version");
    if (catalogVersion.isName() && catalogVersion.getName().size() > 1) {
        version = catalogVersion.getName().substr(1);
    }
    return version.size() >= 2 && version[0] == '2' && version[1] == '.';
}

// Whether the file's last cross-reference section is a classic table.
bool usesClassicXrefTable(std::string_view bytes) {
    const std::size_t tail = bytes.size() > 2048 ? bytes.size() - 2048 : 0;
    const std::size_t at = bytes.rfind("startxref");
    if (at == std::string_view::npos || at < tail) {
        return false;
    }
    std::size_t p = at + 9;
    while (p < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[p]))) {
        ++p;
    }
    long long offset = 0;
    while (p < bytes.size() && offset < (1LL << 50) && bytes[p] >= '0' && bytes[p] <= '9') {
        offset = offset * 10 + (bytes[p++] - '0');
    }
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) {
        return false;
    }
    return bytes.compare(static_cast<std::size_t>(offset), 4, "xref") == 0;
}

std::string uniqueName(const NameEntries& taken, std::string name) {
    while (taken.count(name) != 0) {
        name.push_back('\x01');
    }
    return name;
}

std::string pdfDate(const platform::LocalTime& t) {
    const int offset = t.utcOffsetSeconds;
    const int magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "D:%d%02d%02d%02d%02d%02d%s%02d'%02d'", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, offset < 0 ? "-" : "+", magnitude / 3600, magnitude % 3600 / 60);
    return text;
}

std::string md5(const std::string& data) {
    auto crypto = QPDFCryptoProvider::getImpl();
    crypto->MD5_init();
    crypto->MD5_update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    crypto->MD5_finalize();
    unsigned char digest[16];
    crypto->MD5_digest(digest);
    return std::string(reinterpret_cast<const char*>(digest), 16);
}

std::string utf16Title(const std::string& utf8) {
    // QUtil's conversion already starts with the byte order mark FE FF.
    return QUtil::utf8_to_utf16(utf8);
}

// Rewrites destination references that name a renamed destination.
void rewriteDestination(QPDFObjectHandle holder, const std::map<std::string, std::string>& renames) {
    if (!holder.isDictionary()) {
        return;
    }
    auto rewrite = [&](QPDFObjectHandle dict, const char* entry) {
        QPDFObjectHandle dest = dict.getKey(entry);
        if (dest.isString()) {
            auto it = renames.find(dest.getStringValue());
            if (it != renames.end()) {
                dict.replaceKey(entry, QPDFObjectHandle::newString(it->second));
            }
        }
    };
    rewrite(holder, "/Dest");
    QPDFObjectHandle action = holder.getKey("/A");
    if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) {
        rewrite(action, "/D");
    }
}

class Merger {
  public:
    explicit Merger(const WriteRequest& request) : request_(request) {}

    MergeStats run();

  private:
    struct InputBookmark {
        std::string title;
        std::string destName;  // empty: the input has no pages
        OutlineTree children;  // node 0 is unused; its children are the input's top-level items
        long long count = 0;   // 0: no /Count
    };

    void openBase();
    void mergeLater(const std::string& path);
    void mergeForm(QPDF& later, QPDFObjectHandle laterForm, const std::vector<QPDFObjectHandle>& copiedFields,
                   QPDFObjectHandle copiedForm, QPDFObjectHandle copiedCo, QPDFObjectHandle copiedDr);
    void addBookmark(const std::string& path, std::size_t firstPage, OutlineTree children, bool first,
                     QPDFObjectHandle outlineCount);
    void finishDocument();
    void writeDocument();

    const WriteRequest& request_;
    InputDocument base_;
    QPDF* pdf_ = nullptr;
    bool pdf20_ = false;
    bool classicTable_ = false;
    std::vector<QPDFObjectHandle> pages_;
    std::map<std::string, NameEntries> nameTrees_;  // by kind, e.g. "/Dests"
    std::vector<InputBookmark> bookmarks_;
    StreamStore streams_;  // data of streams copied from later inputs
    std::unique_ptr<ResourceSharer> sharer_;
    std::vector<std::shared_ptr<MemoryInputSource>> releasedInputs_;  // read again while writing
    platform::FileBytes spareBytes_;  // storage of the last later input, for the next one
    std::shared_ptr<ReadBackBlock> readBack_ = std::make_shared<ReadBackBlock>();
    std::string firstId_;  // the first input's first identifier, if any
    std::string newId_;
};

MergeStats Merger::run() {
    openBase();
    for (std::size_t i = 1; i < request_.inputs.size(); ++i) {
        mergeLater(request_.inputs[i]);
    }
    finishDocument();
    writeDocument();
    MergeStats stats;
    stats.pageCount = static_cast<std::int64_t>(pages_.size());
    return stats;
}

void Merger::openBase() {
    const std::string& path = request_.inputs.front();
    base_ = openInput(path);
    pdf_ = base_.pdf.get();
    QPDF& pdf = *pdf_;
    pdf20_ = isPdf20(pdf);
    classicTable_ = pdf.isEncrypted() &&
                    usesClassicXrefTable(std::string_view(base_.source->data(), base_.source->size()));

    QPDFObjectHandle root = pdf.getRoot();
    pdf.pushInheritedAttributesToPage();
    pages_ = pdf.getAllPages();
    sharer_ = std::make_unique<ResourceSharer>(pdf);
    sharer_->shareOutputPages(pages_);

    for (const auto& [kind, tree] : entriesOf(root.getKey("/Names"))) {
        NameEntries& entries = nameTrees_[kind];
        for (auto& [name, value] : collectNameTree(tree)) {
            entries.emplace(name, value);
        }
    }
    OutlineTree outline = collectOutline(root.getKey("/Outlines"));
    addBookmark(path, 0, std::move(outline), true, key(root.getKey("/Outlines"), "/Count"));

    root.removeKey("/Version");
    root.removeKey("/PieceInfo");
    root.removeKey("/Outlines");
}

void Merger::mergeLater(const std::string& path) {
    InputDocument input = openInput(path, std::move(spareBytes_));
    QPDF& later = *input.pdf;
    if (!pdf20_ && isPdf20(later)) {
        throw MergeFailure{Failure(kPdf20Text)};
    }
    QPDFObjectHandle root = later.getRoot();
    later.pushInheritedAttributesToPage();
    const std::vector<QPDFObjectHandle> pages = later.getAllPages();

    // Names: pick new names for taken ones before anything is copied, so that
    // references can be rewritten in the input itself.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, QPDFObjectHandle>>>> trees;
    std::map<std::string, std::string> destRenames;
    for (const auto& [kind, tree] : entriesOf(root.getKey("/Names"))) {
        auto entries = collectNameTree(tree);
        NameEntries& taken = nameTrees_[kind];
        NameEntries planned = taken;  // names used so far, including this input's
        for (auto& [name, value] : entries) {
            std::string fresh = uniqueName(planned, name);
            planned.emplace(fresh, QPDFObjectHandle::newNull());
            if (fresh != name && kind == "/Dests") {
                destRenames.emplace(name, fresh);
            }
            name = fresh;
        }
        trees.emplace_back(kind, std::move(entries));
    }

    OutlineTree outline = collectOutline(root.getKey("/Outlines"));
    if (!destRenames.empty()) {
        for (const auto& page : pages) {
            QPDFObjectHandle annots = key(page, "/Annots");
            if (annots.isArray()) {
                for (auto& annot : annots.aitems()) {
                    rewriteDestination(annot, destRenames);
                }
            }
        }
        for (std::size_t i = 1; i < outline.nodes.size(); ++i) {
            rewriteDestination(outline.nodes[i].item, destRenames);
        }
    }
    // Items are copied one by one without their links, which are set anew
    // afterwards: following the links while copying would recurse once per item.
    for (std::size_t i = 1; i < outline.nodes.size(); ++i) {
        for (const char* key : {"/Parent", "/Prev", "/Next", "/First", "/Last"}) {
            outline.nodes[i].item.removeKey(key);
        }
    }

    QPDFObjectHandle form = root.getKey("/AcroForm");
    std::vector<QPDFObjectHandle> fields;
    if (form.isDictionary() && form.getKey("/Fields").isArray()) {
        for (auto& field : form.getKey("/Fields").aitems()) {
            if (field.isDictionary()) {
                fields.push_back(field);
            }
        }
    }

    // One bundle holds everything besides the pages, copied in one go after them.
    QPDFObjectHandle bundle = QPDFObjectHandle::newArray();
    for (std::size_t i = 1; i < outline.nodes.size(); ++i) {
        bundle.appendItem(outline.nodes[i].item);
    }
    for (const auto& [kind, entries] : trees) {
        for (const auto& entry : entries) {
            bundle.appendItem(entry.second);
        }
    }
    for (const auto& field : fields) {
        bundle.appendItem(field);
    }
    QPDFObjectHandle oldDests = root.getKey("/Dests");
    bundle.appendItem(oldDests.isDictionary() ? oldDests : QPDFObjectHandle::newNull());
    bundle.appendItem(form.isDictionary() ? form : QPDFObjectHandle::newNull());
    bundle.appendItem(form.isDictionary() ? form.getKey("/CO") : QPDFObjectHandle::newNull());
    bundle.appendItem(form.isDictionary() ? form.getKey("/DR") : QPDFObjectHandle::newNull());

    // Fonts and images the output holds already are left out of the copy.
    sharer_->prepareInput(pages);

    const std::size_t firstPage = pages_.size();
    pages_.reserve(pages_.size() + pages.size());
    const int firstCopied = static_cast<int>(pdf_->getObjectCount()) + 1;
    for (const auto& page : pages) {
        pages_.push_back(pdf_->copyForeignObject(page));
    }
    QPDFObjectHandle copied = pdf_->copyForeignObject(later.makeIndirectObject(bundle));
    sharer_->finishInput();
    streams_.takeOver(*pdf_, firstCopied, static_cast<int>(pdf_->getObjectCount()));
    spareBytes_ = input.source->releaseBytes(readBack_);
    releasedInputs_.push_back(input.source);
    std::vector<QPDFObjectHandle> items = copied.getArrayAsVector();

    std::size_t next = 0;
    for (std::size_t i = 1; i < outline.nodes.size(); ++i) {
        outline.nodes[i].item = items[next++];
    }
    for (const auto& [kind, entries] : trees) {
        NameEntries& tree = nameTrees_[kind];
        for (const auto& entry : entries) {
            tree.emplace(entry.first, items[next++]);
        }
    }
    std::vector<QPDFObjectHandle> copiedFields(items.begin() + static_cast<long>(next),
                                               items.begin() + static_cast<long>(next + fields.size()));
    next += fields.size();
    QPDFObjectHandle copiedDests = items[next++];
    QPDFObjectHandle copiedForm = items[next++];
    QPDFObjectHandle copiedCo = items[next++];
    QPDFObjectHandle copiedDr = items[next++];

    if (copiedDests.isDictionary()) {
        QPDFObjectHandle catalog = pdf_->getRoot();
        QPDFObjectHandle dests = catalog.getKey("/Dests");
        if (!dests.isDictionary()) {
            dests = pdf_->makeIndirectObject(QPDFObjectHandle::newDictionary());
            catalog.replaceKey("/Dests", dests);
        }
        for (const auto& [name, value] : entriesOf(copiedDests)) {
            dests.replaceKey(name, value);
        }
    }
    if (!copiedFields.empty()) {
        mergeForm(later, form, copiedFields, copiedForm, copiedCo, copiedDr);
    }
    addBookmark(path, firstPage, std::move(outline), false, QPDFObjectHandle::newNull());
}

void Merger::mergeForm(QPDF&, QPDFObjectHandle laterForm, const std::vector<QPDFObjectHandle>& copiedFields,
                       QPDFObjectHandle copiedForm, QPDFObjectHandle copiedCo, QPDFObjectHandle copiedDr) {
    QPDFObjectHandle catalog = pdf_->getRoot();
    QPDFObjectHandle form = catalog.getKey("/AcroForm");
    QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle::newNull();
    if (!fields.isArray() || fields.getArrayNItems() == 0) {
        catalog.replaceKey("/AcroForm", copiedForm);
        return;
    }
    QPDFObjectHandle holder = QPDFObjectHandle::newDictionary();
    holder.replaceKey("/T", QPDFObjectHandle::newUnicodeString(std::to_string(fields.getArrayNItems())));
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    holder = pdf_->makeIndirectObject(holder);
    for (auto field : copiedFields) {
        field.replaceKey("/Parent", holder);
        kids.appendItem(field);
    }
    holder.replaceKey("/Kids", kids);
    fields.appendItem(holder);

    if (laterForm.getKey("/NeedAppearances").isBool() &&
        laterForm.getKey("/NeedAppearances").getBoolValue()) {
        form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
    }
    form.removeKey("/SigFlags");
    if (copiedCo.isArray()) {
        QPDFObjectHandle co = form.getKey("/CO");
        if (!co.isArray()) {
            co = QPDFObjectHandle::newArray();
            form.replaceKey("/CO", co);
        }
        for (auto& item : copiedCo.aitems()) {
            co.appendItem(item);
        }
    }
    if (!form.getKey("/DR").isDictionary() && copiedDr.isDictionary()) {
        form.replaceKey("/DR", copiedDr);
    }
    QPDFObjectHandle da = laterForm.getKey("/DA");
    if (da.isString() && !da.getStringValue().empty()) {
        if (form.getKey("/DA").isString()) {
            for (auto field : copiedFields) {
                if (field.getKey("/FT").isNameAndEquals("/Tx") && !field.hasKey("/DA")) {
                    field.replaceKey("/DA", QPDFObjectHandle::newString(da.getStringValue()));
                }
            }
        } else {
            form.replaceKey("/DA", QPDFObjectHandle::newString(da.getStringValue()));
        }
    }
    QPDFObjectHandle q = laterForm.getKey("/Q");
    if (q.isInteger()) {
        if (form.getKey("/Q").isInteger()) {
            for (auto field : copiedFields) {
                if (field.getKey("/FT").isNameAndEquals("/Tx") && !field.hasKey("/Q")) {
                    field.replaceKey("/Q", QPDFObjectHandle::newInteger(q.getIntValue()));
                }
            }
        } else {
            form.replaceKey("/Q", QPDFObjectHandle::newInteger(q.getIntValue()));
        }
    }
    form.removeKey("/XFA");
}

void Merger::addBookmark(const std::string& path, std::size_t firstPage, OutlineTree children, bool first,
                         QPDFObjectHandle outlineCount) {
    InputBookmark bookmark;
    bookmark.title = platform::lastElement(path);
    if (firstPage < pages_.size()) {
        NameEntries& dests = nameTrees_["/Dests"];
        bookmark.destName = uniqueName(dests, bookmark.title);
        QPDFObjectHandle target = QPDFObjectHandle::newArray();
        target.appendItem(pages_[firstPage]);
        target.appendItem(QPDFObjectHandle::newName("/Fit"));
        dests.emplace(bookmark.destName, target);
    }
    const long long topLevel = static_cast<long long>(children.nodes.front().children.size());
    if (topLevel > 0) {
        if (first) {
            long long own = outlineCount.isInteger() ? outlineCount.getIntValue() : 0;
            own = std::clamp(own, -(1LL << 40), 1LL << 40);
            bookmark.count = -(own != 0 ? (own < 0 ? -own : own) : topLevel);
        } else {
            bookmark.count = openCount(children, 0);
        }
    }
    bookmark.children = std::move(children);
    bookmarks_.push_back(std::move(bookmark));
}

void Merger::finishDocument() {
    QPDF& pdf = *pdf_;
    QPDFObjectHandle catalog = pdf.getRoot();

    // Page tree: one node over all pages; inherited attributes are on the pages already.
    QPDFObjectHandle pageTree = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    pageTree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    pageTree.replaceKey("/Kids", QPDFObjectHandle::newArray(pages_));
    pageTree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages_.size())));
    for (auto& page : pages_) {
        page.replaceKey("/Parent", pageTree);
    }
    catalog.replaceKey("/Pages", pageTree);

    // Outline: one item per input over that input's own items.
    QPDFObjectHandle outline = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    outline.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    std::vector<QPDFObjectHandle> items;
    long long total = 0;
    for (auto& bookmark : bookmarks_) {
        QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newString(utf16Title(bookmark.title)));
        if (!bookmark.destName.empty()) {
            item.replaceKey("/Dest", QPDFObjectHandle::newString(bookmark.destName));
        }
        bookmark.children.nodes.front().item = item;
        relinkOutline(pdf, bookmark.children);
        if (bookmark.count != 0) {
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(bookmark.count));
        }
        total += 1 + (items.empty() ? 0 : std::max(0LL, bookmark.count));
        items.push_back(item);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].replaceKey("/Parent", outline);
        if (i > 0) {
            items[i].replaceKey("/Prev", items[i - 1]);
        }
        if (i + 1 < items.size()) {
            items[i].replaceKey("/Next", items[i + 1]);
        }
    }
    outline.replaceKey("/First", items.front());
    outline.replaceKey("/Last", items.back());
    outline.replaceKey("/Count", QPDFObjectHandle::newInteger(total));
    catalog.replaceKey("/Outlines", outline);

    // Name trees, rebuilt from the merged entries.
    QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
    for (const auto& [kind, entries] : nameTrees_) {
        std::vector<std::pair<std::string, QPDFObjectHandle>> sorted(entries.begin(), entries.end());
        names.replaceKey(kind, buildNameTree(pdf, sorted));
    }
    catalog.replaceKey("/Names", pdf.makeIndirectObject(names));

    // Information dictionary and identifier.
    QPDFObjectHandle trailer = pdf.getTrailer();
    // The writer fills in /Size only when the trailer has one; repaired files may lack it.
    trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    const std::string now = pdfDate(request_.timeOfWriting);
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!pdf20_) {
        if (!info.isDictionary()) {
            info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            trailer.replaceKey("/Info", info);
        } else if (!info.isIndirect()) {
            info = pdf.makeIndirectObject(info);
            trailer.replaceKey("/Info", info);
        }
        info.replaceKey("/CreationDate", QPDFObjectHandle::newString(now));
        info.replaceKey("/ModDate", QPDFObjectHandle::newString(now));
        info.replaceKey("/Producer", QPDFObjectHandle::newString(std::string("Folimo ") + FOLIMO_VERSION +
                                                                 " (qpdf " + QPDF::QPDFVersion() + ")"));
    }
    std::string seed = now + std::to_string(base_.source->size());
    if (!pdf20_) {
        for (auto& [name, value] : entriesOf(info)) {
            seed += value.isString() ? value.getStringValue() : value.unparseResolved();
        }
    }
    newId_ = md5(seed);
    QPDFObjectHandle id = trailer.getKey("/ID");
    if (id.isArray() && id.getArrayNItems() >= 1 && id.getArrayItem(0).isString()) {
        firstId_ = id.getArrayItem(0).getStringValue();
    }
    pdf.updateAllPagesCache();
}

void Merger::writeDocument() {
    QPDF& pdf = *pdf_;
    OutputSink sink(request_.out);
    sink.setBinaryComment("\xE2\xE3\xCF\xD3");
    const std::string staticHex = QUtil::hex_encode(std::string(kStaticId, 16));
    const std::string newHex = QUtil::hex_encode(newId_);
    if (!firstId_.empty()) {
        sink.setReplacement("><" + staticHex + ">]", "><" + newHex + ">]");
    } else if (!pdf.isEncrypted()) {
        sink.setReplacement("[<" + staticHex + "><" + staticHex + ">]", "[<" + newHex + "><" + newHex + ">]");
    } else {
        sink.setReplacement("><" + staticHex + ">]", "><" + newHex + ">]");
    }

    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&sink);
    int revision = 0;
    int permissions = 0;
    // AES-256 needs extension level 8 of 1.7; a plain 1.7 would make qpdf drop the encryption.
    const bool aes256 = pdf.isEncrypted(revision, permissions) && revision >= 5;
    writer.forcePDFVersion(pdf20_ ? "2.0" : "1.7", pdf20_ || !aes256 ? 0 : 8);
    writer.setStaticID(true);
    writer.setLinearization(false);
    writer.setObjectStreamMode(classicTable_ ? qpdf_o_disable : qpdf_o_generate);
    writer.write();
    if (sink.failure() != 0) {
        throw MergeFailure{platform::osFailure("write", request_.outDescription, sink.failure())};
    }
    // qpdf only warns when stream data cannot be read; an input that changed
    // or vanished meanwhile must not pass unnoticed.
    for (const auto& input : releasedInputs_) {
        if (input->readFailure()) {
            throw MergeFailure{*input->readFailure()};
        }
    }
}

}  // namespace

Outcome<MergeStats> writeMergedDocument(const WriteRequest& request) {
    if (request.inputs.empty() || request.out == nullptr) {
        return {{}, Failure("no input files")};
    }
    try {
        Merger merger(request);
        return {merger.run(), std::nullopt};
    } catch (const MergeFailure& e) {
        return {{}, e.failure};
    } catch (const QPDFExc& e) {
        const std::string& detail = e.getMessageDetail();
        return {{}, Failure(detail.empty() ? kUnreadableText : detail)};
    } catch (const QPDFSystemError& e) {
        return {{}, Failure(e.getDescription() + ": " + std::strerror(e.getErrno()))};
    } catch (const std::bad_alloc&) {
        return {{}, Failure(kOutOfMemoryText)};
    } catch (const std::length_error&) {
        return {{}, Failure(kOutOfMemoryText)};
    } catch (const std::runtime_error& e) {
        // qpdf's own texts; anything from the C++ runtime itself gets ours.
        const std::string text = e.what();
        const bool fromRuntime = text.find("std::") != std::string::npos ||
                                 text.find("basic_") != std::string::npos ||
                                 text.find("::") != std::string::npos || text.empty();
        return {{}, Failure(fromRuntime ? kUnreadableText : text)};
    } catch (...) {
        return {{}, Failure(kUnreadableText)};
    }
}

}  // namespace folimo::pdf
