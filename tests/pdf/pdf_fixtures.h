#pragma once
// Helpers of the merge engine's tests: a merge that records what it printed,
// reading the output back. The PDF writer itself is tests/support/pdf_writer.h.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf/merge_engine.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/test_support.h"

namespace folimo::test {

// A content stream object that draws nothing but names the page.
std::string pageContent(const std::string& marker);

// One page whose content names `marker`, with an information dictionary
// titled `marker`, encrypted for the empty user password by revision
// `revision` (2: RC4-40, 3: RC4-128, 4: AES-128, or RC4-128 where `entries`
// give a /CF whose filter says /CFM /V2, 5 and 6: AES-256). With
// `withId` its key comes from a 16-byte first identifier in the trailer;
// without, the trailer has no /ID and the key comes from the empty string,
// as readers take it then. `entries` replace or add entries of the
// encryption dictionary (key with its slash, value as written; an empty
// value removes the entry). Sets `key` to the file's key.
std::string encryptedOnePage(int revision, const std::string& marker, bool withId, std::string& key,
                             const std::map<std::string, std::string>& entries = {});

// The time every merge in these tests writes: 2024-05-06 07:08:09 +08:00.
platform::LocalTime testTime();

struct MergeRun {
    Outcome<pdf::MergeStats> outcome;
    std::string printedOut;  // what the merge wrote to stdout
    std::string printedErr;  // and to stderr
    std::string output;      // bytes of the output file
};

// Merges `inputs` into `outputPath` through writeMergedDocument, their pages as `pageOrder` picks them.
MergeRun runMerge(const std::vector<std::string>& inputs, const std::string& outputPath,
                  const platform::LocalTime& time = testTime(), const pdf::PageOrder& pageOrder = {});

// The output read back with qpdf (warnings suppressed).
std::unique_ptr<QPDF> readBack(const std::string& path, const char* password = "");

// The marker of each page's content, in page order.
std::vector<std::string> pageMarkers(QPDF& pdf);

// The string values of the name tree below `root`, in order.
std::vector<std::pair<std::string, QPDFObjectHandle>> nameTreeEntries(QPDFObjectHandle root);

// The program's path found through PATH.
std::string findProgram(const std::string& name);

// Runs `qpdf --check` on the file; true when it reports no errors.
bool qpdfCheckPasses(const std::string& path);

}  // namespace folimo::test
