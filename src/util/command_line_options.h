// The switches of the command line, as the start-up parsed them.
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
