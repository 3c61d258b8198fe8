// Stand-in loop until the UCI module lands: reads lines until "quit" or end of input.
#include <cstdio>
#include <cstring>

#include "protocol/uci_entry.h"
#include "util/tools.h"

namespace {
constexpr int UCI_LINE_BUFFER_SIZE = 8192;
}

__attribute__((weak)) int runUciLoop() {
    char line[UCI_LINE_BUFFER_SIZE];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        trimString(line);
        if (std::strcmp(line, "quit") == 0) break;
    }
    return 0;
}
