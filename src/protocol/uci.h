// The UCI front end: the command loop on the main thread, the game of the
// last "position", the clocks of the last "go" and the engine's options.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "board/types.h"
#include "protocol/game_record.h"
#include "search/coordination.h"
#include "search/root_search.h"
#include "search/variation.h"

constexpr int32_t UCI_LINE_SIZE = 8192;   // at most 8191 characters a line
constexpr int32_t UCI_TOKEN_SIZE = 256;   // option names, values, tokens
constexpr int32_t UCI_MOVE_TEXT_SIZE = 8;  // "e7e8q" and the NUL

constexpr int32_t INITIAL_TIME_LEFT_MS = 300000;
constexpr int32_t INITIAL_TIME_LIMIT_MS = 5000;
constexpr int32_t INITIAL_PREVIOUS_MOVE_COUNT = 1000;
constexpr int32_t DEFAULT_CLOCK_MS = 1000;     // "go" without "wtime" or "btime"
constexpr int32_t DEFAULT_MOVETIME_MS = 5000;  // "movetime" without a number
constexpr int32_t MIN_HASH_MEGABYTES = 8;
constexpr int32_t OPTION_VALUE_PERCENT = 10;  // value options may move this far

// Options that resize or rebuild what search threads use; a change that
// arrives while a search runs waits here until the threads are joined.
struct PendingOptions {
    uint8_t hashPending;
    int32_t hashMegabytes;
    uint8_t threadsPending;
    int32_t threads;
    uint8_t tablebasePathPending;
    char* tablebasePath;  // heap text of any length (null: none yet)
    uint8_t tablebaseCachePending;
    int32_t tablebaseCacheMegabytes;
};

struct ProtocolState {
    TimeControl timeControl[2];
    int32_t timeMode;
    int32_t searchSide;
    uint8_t searchRunning;  // started and its finish event not yet handled
    uint8_t pondering;      // started with "ponder", no "ponderhit" or "stop" yet
    uint8_t infinite;       // "go infinite": the best move waits for "stop"
    uint8_t bestMoveSent;
    uint8_t positionValid;  // 0 after a FEN that the reader refused
    GameRecord currentGame;
    Variation rootVariation;
    SearchTask searchTask;
    SearchLimits limits;  // depth and node limits of the last "go"
    int32_t previousMoveCount;
    std::mutex protocolMutex;
    // A new game's table clearing is still to be done: it waits for the end of
    // a search that runs, and is done before the next "readyok" or "go".
    std::atomic<uint8_t> newGameFlag;
    PendingOptions pendingOptions;
};

extern ProtocolState protocolState;

inline uint8_t readNewGameFlag() { return protocolState.newGameFlag.load(std::memory_order_relaxed); }
inline void writeNewGameFlag(uint8_t value) {
    protocolState.newGameFlag.store(value, std::memory_order_relaxed);
}

// Start-up of the protocol module: initial state, empty game.
int initXboardModule();
// Reads standard input until "quit" or its end.
void uciLoop();
// Handles one trimmed command line (takes the protocol mutex itself).
// Returns 1 when the line was "quit", else 0.
int handleUciLine(char* line);
void lockProtocol();
void unlockProtocol();

int32_t scaleByPercent(int32_t value, int32_t percent);
void announceSpinOption(const char* name, int32_t defaultValue, int32_t minValue, int32_t maxValue);
int64_t keywordValue(const char* line, const char* keyword, int64_t defaultValue);
// Copies the next token (bounded to UCI_TOKEN_SIZE - 1 characters) into out;
// returns the number of characters consumed from text, white space included.
int32_t nextToken(const char* text, char* out);
// NO_MOVE for a token that does not name two squares on the board.
Move parseUciMove(const char* token);
int32_t clampOptionValue(const char* text, int32_t minValue, int32_t defaultValue, int32_t maxValue);
int32_t clampValueOption(const char* text, int32_t defaultValue);
void splitSetOption(const char* line, char* name, char* value);

// The command handlers, split out for tests; callers hold the protocol mutex.
void handlePosition(const char* line);
// Fills the clocks, time mode and task type of "go" without starting anything.
void fillSearchLimits(const char* line);
void handleSetOption(const char* line);
// Applies option changes held back while a search ran; all threads joined.
void applyPendingOptions();
