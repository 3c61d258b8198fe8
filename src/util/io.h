// The diagnostic printers, the log file and the piece letter tables.
#pragma once

#include <cstdint>

constexpr const char* LOG_FILE_NAME = "tarvosk.log";
// logReport formats into a buffer of this size; longer texts are cut.
constexpr int32_t LOG_REPORT_BUFFER_SIZE = 1024;

// Upper-case letter of each white piece code, NUL elsewhere.
extern char pieceLetter[16];
// Board-diagram character of each piece code ('*' for an empty square).
extern char pieceSymbol[16];

// Fills the letter tables and empties the log file. Returns 0.
int initIoModule();
// Diagnostic: console outside UCI mode, log file in UCI mode.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Report: log file always, console too outside UCI mode.
void logReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
