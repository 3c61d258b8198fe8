/*
 * Writes the defaults first, then walks the arguments once from left to right and lets each known
 * switch overwrite its option.
 */
#include "protocol/command_line.h"

#include <cstring>

void parseCommandLine(int argumentCount, const char* const* arguments, CommandLineOptions* options) {
    options->moduleTest = 0;
    options->uciMode = 1;
    options->debugMode = 0;
    options->testSuiteFile = nullptr;
    options->bookFile = nullptr;
    options->tablebasePath = nullptr;

    // The program's own name is walked too; it simply matches no switch.
    for (int index = 0; index < argumentCount; index++) {
        const char* word = arguments[index];
        const bool hasValue = index + 1 < argumentCount;
        if (std::strcmp(word, "-m") == 0) {
            options->moduleTest = 1;
            options->uciMode = 0;
        }
        if (std::strcmp(word, "-d") == 0) options->debugMode = 1;
        // Moving the index on takes the next word as the value, so it is not read as a switch: "-t
        // -m" gives the file name "-m" and leaves moduleTest at 0.
        if (std::strcmp(word, "-t") == 0 && hasValue) {
            options->uciMode = 0;
            options->testSuiteFile = arguments[++index];
        }
        if (std::strcmp(word, "-e") == 0 && hasValue) options->tablebasePath = arguments[++index];
        if (std::strcmp(word, "-b") == 0 && hasValue) options->bookFile = arguments[++index];
    }
}
