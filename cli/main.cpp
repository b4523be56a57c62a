// kavex-cli: the console front end of the replacement run.
#include "cli/ConsoleMain.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
    // From the start, recovery included: a write past the file-size limit then fails (and the
    // file is put back) instead of killing the process in the middle of a file.
    kavex::platform::IgnoreFileSizeLimitSignal();
    return kavex::cli::RunConsole(argc, argv);
}
