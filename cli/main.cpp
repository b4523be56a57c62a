// kavex-cli: the console front end of the replacement run.
#include <csignal>

#include "cli/ConsoleMain.h"

int main(int argc, char** argv) {
    // From the start, recovery included: a write past the file-size limit then fails (and the
    // file is put back) instead of killing the process in the middle of a file.
    std::signal(SIGXFSZ, SIG_IGN);
    return kavex::cli::RunConsole(argc, argv);
}
