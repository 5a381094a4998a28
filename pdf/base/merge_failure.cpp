/*
 * Sorts the exception in flight into a Failure by throwing it again and letting the first matching
 * catch clause decide, so that one function can serve every catch block.
 */
#include "pdf/base/merge_failure.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace folimo::pdf {

namespace {

const char* const kOutOfMemoryText = "There is not enough memory to merge these files.";
const char* const kUnreadableText = "The file's structure could not be read.";

}  // namespace

Failure failureOfCaughtException() {
    try {
        // With no exception being handled, a bare throw ends the program through std::terminate.
        throw;
    } catch (const MergeFailure& e) {
        return e.failure;
    } catch (const QPDFExc& e) {
        const std::string& detail = e.getMessageDetail();
        return Failure(detail.empty() ? kUnreadableText : detail,
                       e.getErrorCode() == qpdf_e_password ? FailureKind::Password : FailureKind::Other);
    } catch (const QPDFSystemError& e) {
        return Failure(e.getDescription() + ": " + std::strerror(e.getErrno()));
    } catch (const std::bad_alloc&) {
        return Failure(kOutOfMemoryText, FailureKind::Memory);
    } catch (const std::length_error&) {
        return Failure(kOutOfMemoryText, FailureKind::Memory);
    } catch (const std::system_error&) {
        // The library's own runtime error (streams, threads), not qpdf's.
        return Failure(kUnreadableText);
    } catch (const std::runtime_error& e) {
        // QPDFExc, QPDFSystemError and std::system_error derive from std::runtime_error, so their
        // clauses must stay above this one or their own handling would never be reached.
        const std::string text = e.what();
        return Failure(text.empty() ? kUnreadableText : text);
    } catch (...) {
        return Failure(kUnreadableText);
    }
}

}  // namespace folimo::pdf
