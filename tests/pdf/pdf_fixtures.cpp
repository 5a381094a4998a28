/*
 * Builds small PDF inputs, runs the merge on files and reads the result back for checking. Input
 * builders put a marker into each page as a content comment, and pageMarkers later takes it out
 * again, so a test can follow pages through a merge by name. An encrypted input gets its keys from
 * qpdf, and its content and title are enciphered here before the objects are assembled. runMerge
 * redirects the process's own stdout and stderr while it works, so nothing else should print
 * during that time.
 */
#include "tests/pdf/pdf_fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QUtil.hh>

#include <cstdio>
#include <cstdlib>

namespace folimo::test {

// The stream data is a PDF comment, so it paints nothing. Its closing newline counts in /Length
// and also separates the data from endstream: marker "A" gives "% A\n" and /Length 4.
std::string pageContent(const std::string& marker) {
    const std::string data = "% " + marker + "\n";
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "endstream";
}

namespace {

// RC4, or AES-CBC with a fixed initialization vector written first.
std::string encryptData(const std::string& key, bool aes, const std::string& plain) {
    auto crypto = QPDFCryptoProvider::getImpl();
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    if (!aes) {
        std::string out(plain.size(), '\0');
        // RC4 is a stream cipher, so the output is exactly as long as the input and needs neither
        // padding nor a vector.
        crypto->RC4_init(k, static_cast<int>(key.size()));
        crypto->RC4_process(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                            reinterpret_cast<unsigned char*>(&out[0]));
        crypto->RC4_finalize();
        return out;
    }
    std::string padded = plain;
    // Padding is always added, each byte holding the pad count, so that a reader can strip it. The
    // 4 bytes of "% A\n" get 12 bytes of value 12; an input of exactly 16 bytes gets a whole
    // further block.
    padded.append(16 - plain.size() % 16, static_cast<char>(16 - plain.size() % 16));
    unsigned char iv[16] = {7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string out(reinterpret_cast<const char*>(iv), 16);
    // Room for the vector plus the padded text: 4 plain bytes become 16 + 16 = 32.
    out.resize(16 + padded.size());
    crypto->rijndael_init(true, k, key.size(), true, iv);
    // Blocks must go through in order, since CBC chains each one to the ciphertext before it.
    for (std::size_t at = 0; at < padded.size(); at += 16) {
        crypto->rijndael_process(reinterpret_cast<unsigned char*>(&padded[at]),
                                 reinterpret_cast<unsigned char*>(&out[16 + at]));
    }
    crypto->rijndael_finalize();
    return out;
}

}  // namespace

std::string encryptedOnePage(int revision, const std::string& marker, bool withId, std::string& key,
                             const std::map<std::string, std::string>& entries) {
    const int v = revision == 2 ? 1 : revision == 3 ? 2 : revision == 4 ? 4 : 5;
    // Key length in bytes; the dictionary's /Length below gives it in bits: 40, 128 or 256.
    const int keyBytes = revision == 2 ? 5 : revision < 5 ? 16 : 32;
    // In two's complement, all bits set but the lowest two, which grants every permission.
    const int p = -4;
    // The bytes contain no zero, so building the string from a C literal keeps all 16.
    const std::string id1 =
        withId ? std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\x10\x32\x54\x76\x98\xba\xdc\xfe")
               : std::string();
    std::string o;
    std::string u;
    std::string oe;
    std::string ue;
    std::string perms;
    if (v == 5) {
        // For /V 5 one call fills the file key together with every dictionary string that wraps or
        // verifies it.
        QPDF::compute_encryption_parameters_V5("", "owner", v, revision, keyBytes, p, true, id1, key, o, u,
                                               oe, ue, perms);
    } else {
        // Here the order matters: the file key is derived from /O, /P and the first identifier, so
        // /O has to exist first.
        QPDF::compute_encryption_O_U("", "owner", v, revision, keyBytes, p, true, id1, o, u);
        key = QPDF::compute_encryption_key(
            "", QPDF::EncryptionData(v, revision, keyBytes, p, o, u, "", "", "", id1, true));
    }
    // Revision 4 encrypts with RC4 where its crypt filter says /V2.
    const auto filters = entries.find("/CF");
    // This must agree with the /CF finally written, or readers would decipher with another
    // algorithm. With no /CF in the entries, the AES default added below applies.
    const bool aes =
        revision >= 4 && (filters == entries.end() || filters->second.find("/CFM /V2") == std::string::npos);
    // The strings are binary, and hexadecimal form avoids escaping parentheses and backslashes.
    const auto hex = [](const std::string& bytes) { return "<" + QUtil::hex_encode(bytes) + ">"; };
    std::map<std::string, std::string> dict = {{"/Filter", "/Standard"},
                                               {"/V", std::to_string(v)},
                                               {"/R", std::to_string(revision)},
                                               {"/Length", std::to_string(keyBytes * 8)},
                                               {"/P", std::to_string(p)},
                                               {"/O", hex(o)},
                                               {"/U", hex(u)}};
    if (v == 5) {
        dict.insert({{"/OE", hex(oe)}, {"/UE", hex(ue)}, {"/Perms", hex(perms)}});
    }
    if (v >= 4) {
        dict["/CF"] = std::string("<< /StdCF << /CFM ") + (v == 5 ? "/AESV3" : "/AESV2") +
                      " /AuthEvent /DocOpen /Length " + std::to_string(keyBytes) + " >> >>";
        dict["/StmF"] = "/StdCF";
        dict["/StrF"] = "/StdCF";
    }
    // Applied after the defaults so that a caller's value wins.
    for (const auto& [name, value] : entries) {
        dict[name] = value;
    }
    std::string encrypt = "<<";
    for (const auto& [name, value] : dict) {
        // An empty value stays in the map but is skipped here, which is how an entry gets removed.
        encrypt += value.empty() ? "" : " " + name + " " + value;
    }
    encrypt += " >>";
    // Below /V 5 the key also depends on the object number, so the numbers passed must match the
    // positions in the list below.
    const auto dataKey = [&](int object) { return QPDF::compute_data_key(key, object, 0, aes, v, revision); };
    const std::string content = encryptData(dataKey(4), aes, "% " + marker + "\n");
    // Objects are numbered from 1 in list order: content is 4, the information dictionary 5 and
    // the encryption dictionary 6, as the references and trailer say. The encryption dictionary's
    // own strings stay unenciphered, since readers need them to obtain the key. The stream's
    // /Length counts enciphered bytes, vector and padding included.
    return pdfFromObjects(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Title " + hex(encryptData(dataKey(5), aes, marker)) + " >>",
            encrypt,
        },
        "1.7",
        "/Info 5 0 R /Encrypt 6 0 R" +
            (withId ? " /ID [" + hex(id1) + " <00112233445566778899aabbccddeeff>]" : std::string()));
}

platform::LocalTime testTime() {
    // The last field is the offset from UTC in seconds, 28800 for +08:00.
    return {2024, 5, 6, 7, 8, 9, 8 * 3600};
}

namespace {

// Points a standard stream at a file for the lifetime of this object.
class Redirect {
  public:
    Redirect(int fd, const std::string& path) : fd_(fd) {
        // Text still buffered belongs to the old target, so it is flushed before the descriptor
        // changes.
        std::fflush(nullptr);
        // Keeps the original target open under another number for the destructor to restore.
        saved_ = ::dup(fd);
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, fd);
        ::close(file);
    }
    ~Redirect() {
        // Flushes what was printed meanwhile into the file; after the switch back it would reach
        // the real stream.
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
    }

  private:
    int fd_;
    int saved_;
};

}  // namespace

MergeRun runMerge(const std::vector<std::string>& inputs, const std::string& outputPath,
                  const platform::LocalTime& time, const pdf::PageOrder& pageOrder) {
    MergeRun run;
    TempDir captured;
    {
        // The inner block ends both redirections before the captured files are read, so buffered
        // output has arrived by then.
        Redirect out(1, captured.file("out"));
        Redirect err(2, captured.file("err"));
        std::FILE* file = std::fopen(outputPath.c_str(), "w+b");
        pdf::WriteRequest request;
        request.inputs = inputs;
        request.out = file;
        request.outDescription = outputPath;
        request.timeOfWriting = time;
        request.pageOrder = pageOrder;
        run.outcome = pdf::writeMergedDocument(request);
        std::fclose(file);
    }
    run.printedOut = readFile(captured.file("out"));
    run.printedErr = readFile(captured.file("err"));
    // Read after fclose, which writes out whatever the stream still buffered.
    run.output = readFile(outputPath);
    return run;
}

std::unique_ptr<QPDF> readBack(const std::string& path, const char* password) {
    auto pdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    // The logger is set before the file is processed, because parsing can already warn.
    logger->setWarn(logger->discard());
    pdf->setLogger(logger);
    pdf->setSuppressWarnings(true);
    pdf->processFile(path.c_str(), password);
    return pdf;
}

std::vector<std::string> pageMarkers(QPDF& pdf) {
    std::vector<std::string> markers;
    for (auto page : pdf.getAllPages()) {
        std::string data;
        QPDFObjectHandle contents = page.getKey("/Contents");
        // Contents that are not a single stream, such as an array, leave an empty marker, so the
        // result still has one element per page.
        if (contents.isStream()) {
            auto buffer = contents.getStreamData();
            data.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        }
        if (data.rfind("% ", 0) == 0) {
            // For "% A\n" the newline is at 3, so one character from position 2 is taken: "A".
            // Data without the prefix is returned whole.
            data = data.substr(2, data.find('\n') - 2);
        }
        markers.push_back(data);
    }
    return markers;
}

std::vector<std::pair<std::string, QPDFObjectHandle>> nameTreeEntries(QPDFObjectHandle root) {
    std::vector<std::pair<std::string, QPDFObjectHandle>> entries;
    std::vector<QPDFObjectHandle> pending{root};
    while (!pending.empty()) {
        QPDFObjectHandle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary()) {
            continue;
        }
        if (node.getKey("/Names").isArray()) {
            auto names = node.getKey("/Names").getArrayAsVector();
            // Names and values alternate; a last name without a value is ignored.
            for (std::size_t i = 0; i + 1 < names.size(); i += 2) {
                entries.emplace_back(names[i].getStringValue(), names[i + 1]);
            }
        }
        if (node.getKey("/Kids").isArray()) {
            auto kids = node.getKey("/Kids").getArrayAsVector();
            // The stack pops from its end, so children are pushed in reverse to visit the first
            // one first and keep the tree's order.
            pending.insert(pending.end(), kids.rbegin(), kids.rend());
        }
    }
    return entries;
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    // With "/usr/bin:/bin" the start goes 0, 9, 14 and the loop ends past the size of 13. Without
    // a match the bare name is returned.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return name;
}

bool qpdfCheckPasses(const std::string& path) {
#ifdef _WIN32
    // No qpdf program is built for Windows; its library runs the same check.
    try {
        QPDFJob job;
        auto logger = QPDFLogger::create();
        std::string printed;
        // Information, warnings and errors all collect in one string, which is then searched for
        // the success line.
        auto into = std::make_shared<Pl_String>("check", nullptr, printed);
        logger->setInfo(into);
        logger->setWarn(into);
        logger->setError(into);
        job.setLogger(logger);
        job.config()->inputFile(path)->check()->checkConfiguration();
        job.run();
        return job.getExitCode() == 0 &&
               printed.find("No syntax or stream encoding errors") != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
#endif
    ProcessResult result = runProcess(findProgram("qpdf"), {"--check", path});
    // Both are required: qpdf exits nonzero for warnings too, and the text shows that the check
    // ran to its end.
    return result.exitCode == 0 &&
           result.out.find("No syntax or stream encoding errors") != std::string::npos;
}

}  // namespace folimo::test
