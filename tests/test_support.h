// Start-up and small text helpers shared by the test files.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "board/fen.h"
#include "board/position.h"
#include "protocol/init_modules.h"
#include "protocol/uci_replies.h"
#include "search/variation.h"

// Sanitizer builds run several times slower: tests of wall-clock budgets
// (games on a clock, a reply within a deadline) only hold in normal builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif
// Waits for a reply stretch by this much there, so that a slow start is not
// taken for a hang.
constexpr int64_t SANITIZED_WAIT_SCALE = SANITIZED_BUILD ? 10 : 1;

// The engine's modules are built once per process.
inline void ensureEngineReady() {
    static bool ready = false;
    if (!ready) {
        ready = true;
        initModules();
    }
}

inline Position positionFromFen(const char* fen) {
    static Variation scratch;
    EXPECT_EQ(setupFromFen(&scratch, fen), 0) << fen;
    return scratch.currentPosition;
}

inline int32_t squareFromText(const char* text) { return (text[0] - 'a') + 8 * (text[1] - '1'); }

// {"e4", "d5"} -> the set of those squares.
inline Bitboard squareSetOf(std::initializer_list<const char*> texts) {
    ensureEngineReady();
    Bitboard set = 0;
    for (const char* text : texts) set |= squareBit[squareFromText(text)];
    return set;
}

// "e2e4", "e7e8q" -> move without ordering value; "k" gives a king as
// promotion type, which no real move carries (for tests of rejection).
inline Move moveFromText(const char* text) {
    int32_t promotion = 0;
    switch (text[4]) {
        case 'q': promotion = QUEEN; break;
        case 'r': promotion = ROOK; break;
        case 'b': promotion = BISHOP; break;
        case 'n': promotion = KNIGHT; break;
        case 'k': promotion = KING; break;
        default: break;
    }
    return packMove(squareFromText(text), squareFromText(text + 2), promotion);
}

inline std::string moveText(Move move) {
    char buffer[8];
    return formatUciMove(move, buffer);
}

inline std::string fenOf(const Position& position) {
    char buffer[FEN_BUFFER_SIZE];
    return writeFen(&position, buffer);
}
