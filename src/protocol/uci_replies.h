// Every protocol line the engine writes: the loop's replies and the "info"
// and "bestmove" lines of a running search.
#pragma once

#include <cstdint>

#include "board/types.h"

struct Variation;

constexpr int32_t SEND_LINE_BUFFER_SIZE = 4096;
constexpr int32_t INFO_TEXT_SIZE = 256;
constexpr int32_t PV_TEXT_SIZE = 64;  // eight moves of at most five letters
constexpr int32_t SCORE_TEXT_SIZE = 24;
constexpr int32_t PV_PRINT_MOVES = 8;
constexpr int64_t PV_LINE_DELAY_MS = 250;
constexpr int64_t CURRENT_MOVE_DELAY_MS = 500;
constexpr int32_t MATE_SCORE_TEXT_LIMIT = 29500;

// Writes one line and flushes; callers hold the protocol mutex.
void sendLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Coordinate text in lower case ("e7e8q"); buffer of at least 6 bytes.
char* formatUciMove(Move move, char* buffer);
// "cp N", "mate N" or "mate -N"; buffer of SCORE_TEXT_SIZE bytes.
char* formatUciScore(int32_t value, char* buffer);
// Up to PV_PRINT_MOVES moves of the variation's pv, blank-separated.
char* formatPvText(const Variation* variation, char* buffer, int32_t size);

int onSearchEvent(int32_t event, Variation* variation);
void sendPvInfo(Variation* variation, int force);
// Also answers "bestmove 0000" when the root had no legal move to play.
void sendBestMove(Variation* variation);
// "bestmove 0000" alone, for a "go" that has no position to search.
void sendNoBestMove();
