/*
 * Defines the tunable engine parameters as global atomics and a function that puts them back to
 * their defaults. The initialisers are compile-time constants, so the values are in place before
 * any dynamic initialiser in another source file runs.
 */
#include "util/option_values.h"

std::atomic<int32_t> valueQueenOpening{DEFAULT_VALUE_QUEEN_OPENING};
std::atomic<int32_t> valueQueenEndgame{DEFAULT_VALUE_QUEEN_ENDGAME};
std::atomic<int32_t> valueRookOpening{DEFAULT_VALUE_ROOK_OPENING};
std::atomic<int32_t> valueRookEndgame{DEFAULT_VALUE_ROOK_ENDGAME};
std::atomic<int32_t> valueBishopOpening{DEFAULT_VALUE_BISHOP_OPENING};
std::atomic<int32_t> valueBishopEndgame{DEFAULT_VALUE_BISHOP_ENDGAME};
std::atomic<int32_t> valueKnightOpening{DEFAULT_VALUE_KNIGHT_OPENING};
std::atomic<int32_t> valueKnightEndgame{DEFAULT_VALUE_KNIGHT_ENDGAME};
std::atomic<int32_t> valuePawnOpening{DEFAULT_VALUE_PAWN_OPENING};
std::atomic<int32_t> valuePawnEndgame{DEFAULT_VALUE_PAWN_ENDGAME};
std::atomic<int32_t> threatLimit{DEFAULT_THREAT_LIMIT};
std::atomic<int32_t> valueBishopPairEndgame{DEFAULT_VALUE_BISHOP_PAIR_ENDGAME};
std::atomic<int32_t> valueBishopPairOpening{DEFAULT_VALUE_BISHOP_PAIR_OPENING};

// The stores are relaxed and separate, so a thread reading during the reset can see some
// parameters at their default and others still at the old value. A parameter added above needs a
// line here as well, or a value set by one test would leak into the next.
void resetOptionValues() {
    writeOption(valueQueenOpening, DEFAULT_VALUE_QUEEN_OPENING);
    writeOption(valueQueenEndgame, DEFAULT_VALUE_QUEEN_ENDGAME);
    writeOption(valueRookOpening, DEFAULT_VALUE_ROOK_OPENING);
    writeOption(valueRookEndgame, DEFAULT_VALUE_ROOK_ENDGAME);
    writeOption(valueBishopOpening, DEFAULT_VALUE_BISHOP_OPENING);
    writeOption(valueBishopEndgame, DEFAULT_VALUE_BISHOP_ENDGAME);
    writeOption(valueKnightOpening, DEFAULT_VALUE_KNIGHT_OPENING);
    writeOption(valueKnightEndgame, DEFAULT_VALUE_KNIGHT_ENDGAME);
    writeOption(valuePawnOpening, DEFAULT_VALUE_PAWN_OPENING);
    writeOption(valuePawnEndgame, DEFAULT_VALUE_PAWN_ENDGAME);
    writeOption(threatLimit, DEFAULT_THREAT_LIMIT);
    writeOption(valueBishopPairEndgame, DEFAULT_VALUE_BISHOP_PAIR_ENDGAME);
    writeOption(valueBishopPairOpening, DEFAULT_VALUE_BISHOP_PAIR_OPENING);
}
