#include "util/io.h"

#include <cstdarg>
#include <cstdio>

#include "util/command_line_options.h"
#include "util/piece_codes.h"

char pieceLetter[16];
char pieceSymbol[16];

namespace {

constexpr const char* OPEN_FAILURE_TEXT = "Could not open file '%s'.";
constexpr const char* CLOSE_FAILURE_TEXT = "Could not close file '%s'.";

inline bool inUciMode() { return commandLineOptions.uciMode != 0; }

// In UCI mode standard output carries protocol lines only, so a complaint
// about the log has nowhere to go and is dropped.
void reportLogTrouble(const char* format) {
    if (inUciMode()) return;
    std::printf(format, LOG_FILE_NAME);
}

// The console modes run for minutes or hours; through a pipe (a tee into a
// file, a GUI's console) each line must arrive when it is written, not when
// the buffer fills, and must not be lost when the run is interrupted.
void consoleLineDone() { std::fflush(stdout); }

}  // namespace

int initIoModule() {
    for (int32_t code = 0; code < 16; code++) {
        pieceLetter[code] = '\0';
        pieceSymbol[code] = '\0';
    }
    pieceLetter[KING] = 'K';
    pieceLetter[ROOK] = 'R';
    pieceLetter[KNIGHT] = 'N';
    pieceLetter[BISHOP] = 'B';
    pieceLetter[PAWN] = 'P';
    pieceLetter[QUEEN] = 'Q';

    const char symbols[] = "KkRrNnBbPpQq";
    pieceSymbol[NO_PIECE] = '*';
    for (int32_t code = WHITE_KING; code <= BLACK_QUEEN; code++) pieceSymbol[code] = symbols[code - WHITE_KING];

    // Each run starts with an empty log; a log that cannot be made is not worth a word here.
    std::FILE* log = std::fopen(LOG_FILE_NAME, "w");
    if (log != nullptr) std::fclose(log);
    return 0;
}

void logMessage(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (!inUciMode()) {
        std::vprintf(format, arguments);
        va_end(arguments);
        consoleLineDone();
        return;
    }
    std::FILE* log = std::fopen(LOG_FILE_NAME, "a");
    if (log == nullptr) {
        va_end(arguments);
        reportLogTrouble(OPEN_FAILURE_TEXT);
        return;
    }
    std::vfprintf(log, format, arguments);
    va_end(arguments);
    std::fflush(log);
    if (std::fclose(log) != 0) reportLogTrouble(CLOSE_FAILURE_TEXT);
}

void logReport(const char* format, ...) {
    std::FILE* log = std::fopen(LOG_FILE_NAME, "a");
    char buffer[LOG_REPORT_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    if (!inUciMode()) {
        std::fputs(buffer, stdout);
        consoleLineDone();
    }
    if (log == nullptr) {
        reportLogTrouble(OPEN_FAILURE_TEXT);
        return;
    }
    std::fputs(buffer, log);
    if (std::fclose(log) != 0) reportLogTrouble(CLOSE_FAILURE_TEXT);
}
