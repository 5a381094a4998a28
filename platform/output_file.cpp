#include "platform/output_file.h"

#include "platform/interrupt_removal.h"

namespace folimo::platform {

ReplacementFile::~ReplacementFile() {
    if (!committed_) {
        discard();
    }
}

// The stream first, so that the file goes at once; the file before its
// registration, so that an interruption meanwhile still removes it; the
// folder last, since on POSIX systems the file is removed relative to it.
void ReplacementFile::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    removeTemporary();
    endInterruptRemoval();
    releaseFolder();
}

void ReplacementFile::endInterruptRemoval() {
    forgetRemovalOnInterrupt(interruptRegistration_);
    interruptRegistration_ = -1;
}

}  // namespace folimo::platform
