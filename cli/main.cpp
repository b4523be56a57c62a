// kavex-cli: the console front end of the replacement run.
#include <cstdio>
#include <new>

#include "cli/ConsoleMain.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
    // From the start, recovery included: a write past the file-size limit then fails (and the
    // file is put back) instead of killing the process in the middle of a file.
    kavex::platform::IgnoreFileSizeLimitSignal();
    try {
        return kavex::cli::RunConsole(argc, argv);
    } catch (const std::bad_alloc&) {
        // Outside a file's rewrite (loading the definitions, listing, formatting the report): no
        // file is half written, and an interrupted rewrite is put back from the journal by the
        // next start. Say so instead of aborting.
        std::fputs("kavex-cli: out of memory; the run was stopped\n", stderr);
        return kavex::cli::kExitStoppedOnFileError;
    }
}
