// quilldo: merges PDF files from the command line.
#include "platform/console.h"
#include "platform/program_args.h"

FOLIMO_MAIN(args) {
    (void)args;
    folimo::platform::writeErrorLine("quilldo: not available yet");
    return 1;
}
