#include <csignal>

#include "protocol/command_line.h"
#include "protocol/init_modules.h"
#include "protocol/module_tests.h"
#include "protocol/opening_book.h"
#include "protocol/test_runner.h"
#include "protocol/uci_entry.h"
#include "util/io.h"

namespace {
constexpr int EXIT_MODE_FAILED = -1;  // seen by the shell as 255
// Book files that cannot be created or written.
constexpr int EXIT_BOOK_FAILED = 1;

OpeningBook openingBook;
}  // namespace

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
        if (runModuleTests() != 0) {
            logMessage("\n##### Moduletest failed! #####\n");
            return EXIT_MODE_FAILED;
        }
    }
    if (commandLineOptions.testSuiteFile != nullptr) {
        if (runTestSuite(commandLineOptions.testSuiteFile) != 0) return EXIT_MODE_FAILED;
    }
    if (commandLineOptions.bookFile != nullptr) {
        if (buildOpeningBook(&openingBook, commandLineOptions.bookFile) != 0) return EXIT_BOOK_FAILED;
    }

    logMessage("Main thread terminated.\n");
    return 0;
}
