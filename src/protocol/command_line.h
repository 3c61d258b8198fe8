// The switches of the command line.
#pragma once

#include <cstdint>

struct CommandLineOptions {
    uint8_t moduleTest;        // "-m"
    uint8_t uciMode;           // cleared by "-m" and "-t"; also decides where diagnostics go
    uint8_t debugMode;         // "-d": the test-suite runner only evaluates
    const char* testSuiteFile; // "-t" file; points into the command line
    const char* bookFile;      // "-b" file
    const char* tablebasePath; // "-e" directory list
};

// The one instance, filled once at start-up and read by several modules.
extern CommandLineOptions commandLineOptions;

// Never fails and prints nothing. Unknown words and a value switch without
// a value are ignored; a repeated switch keeps its last value.
void parseCommandLine(int argumentCount, const char* const* arguments, CommandLineOptions* options);
