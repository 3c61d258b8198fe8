#include <csignal>

#include "protocol/command_line.h"
#include "protocol/init_modules.h"
#include "protocol/uci_entry.h"
#include "util/io.h"

namespace {
constexpr int EXIT_MODE_FAILED = -1;  // seen by the shell as 255
}

int main(int argc, char** argv) {
    parseCommandLine(argc, argv, &commandLineOptions);
    initModules();

    if (commandLineOptions.uciMode) {
        // The front end may send interrupts to its process group; only "quit" ends the engine.
        std::signal(SIGINT, SIG_IGN);
        runUciLoop();
        return 0;
    }

    if (commandLineOptions.moduleTest) {
        // The module tests join here: their result replaces this 0.
        const int moduleTestResult = 0;
        if (moduleTestResult != 0) {
            logMessage("\n##### Moduletest failed! #####\n");
            return EXIT_MODE_FAILED;
        }
    }
    if (commandLineOptions.testSuiteFile != nullptr) {
        // The test-suite runner joins here: a file that cannot be opened gives a nonzero result.
        const int testSuiteResult = 0;
        if (testSuiteResult != 0) return EXIT_MODE_FAILED;
    }
    if (commandLineOptions.bookFile != nullptr) {
        // The opening-book builder joins here.
    }

    logMessage("Main thread terminated.\n");
    return 0;
}
