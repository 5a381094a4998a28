#pragma once
// The join of the inputs' documents: the first input's document becomes the
// output's, and each later input brings its pages, bookmarks, names, form
// fields and layers to it. A later input is planned and rewritten in its own
// document before anything of it is written; what the output's structures
// need of it, they hold as stand-ins (input_bridge.h). Writing is the
// writer's: this only changes the two documents.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <string>
#include <vector>

#include "pdf/join/name_trees.h"
#include "pdf/join/outline.h"
#include "pdf/join/output_pages.h"

namespace folimo::pdf {

class ByteIndex;
class InputBridge;

class DocumentJoin {
  public:
    // Takes the first input's document, `output`, as the merged one: its
    // pages (`pages`, in order), its names, its outline below its bookmark.
    DocumentJoin(QPDF& output, const std::string& path, const std::vector<QPDFObjectHandle>& pages);

    // Joins a later input, `bridge.input()`, read from `path` with `pages`.
    // With `copiedFromBytes` (its objects are copied from its bytes where
    // they can be), what need not be read is left unread.
    void addLater(InputBridge& bridge, const std::string& path, const std::vector<QPDFObjectHandle>& pages,
                  ByteIndex* copiedFromBytes);

    // Puts the output's page tree, outline and name trees into its catalog.
    void finish();

    // Once finished: the objects whose strings are destination names, to be
    // written as hexadecimal strings: the nodes of the destination name
    // tree and the input bookmarks.
    std::vector<QPDFObjectHandle> destinationNameHolders() const;

    std::size_t pageCount() const { return pages_.count(); }

  private:
    QPDF& output_;
    OutputPages pages_;
    OutputNames names_;
    std::vector<InputBookmark> bookmarks_;
};

}  // namespace folimo::pdf
