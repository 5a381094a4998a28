#pragma once
// Stores identical fonts and images once: fonts with equal dictionaries and
// images with equal dictionaries and equal encoded data, wherever in the
// document they come from.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <memory>
#include <vector>

namespace folimo::pdf {

// Works input by input, in page order, so that an input's fonts and images
// that the output holds already are never copied: the first of a kind met in
// page order represents it. Only the resources of pages (and of the form
// XObjects and Type 3 fonts they use) are looked at; other references keep
// their own objects. Objects are compared in full before they are shared;
// hashes only pick the candidates. Parts that cannot be described (unreadable
// stream data, cycles, nesting beyond a fixed depth) are never shared.
class ResourceSharer {
  public:
    explicit ResourceSharer(QPDF& output);
    ~ResourceSharer();
    ResourceSharer(const ResourceSharer&) = delete;
    ResourceSharer& operator=(const ResourceSharer&) = delete;

    // For the output's own pages (the first input's).
    void shareOutputPages(const std::vector<QPDFObjectHandle>& pages);

    // Before the `pages` of a later input are copied into the output: points
    // the input's references at earlier equal objects of the same input, and
    // takes out the references to objects equal to ones of the output, so that
    // those are not copied. The input is changed; copy it afterwards.
    void prepareInput(const std::vector<QPDFObjectHandle>& pages);

    // After the pages of the prepared input have been copied into the output:
    // puts the references taken out back in, pointing at the output's objects,
    // and remembers the input's new objects for the inputs to come. The input
    // must still be alive.
    void finishInput();

    // How many references point at another object than before.
    long long redirected() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace folimo::pdf
