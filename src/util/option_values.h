// The thirteen engine parameters that UCI options can change. They are read
// by search threads while "setoption" may write them, hence relaxed atomics.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int32_t DEFAULT_VALUE_QUEEN_OPENING = 975;
constexpr int32_t DEFAULT_VALUE_QUEEN_ENDGAME = 975;
constexpr int32_t DEFAULT_VALUE_ROOK_OPENING = 500;
constexpr int32_t DEFAULT_VALUE_ROOK_ENDGAME = 520;
constexpr int32_t DEFAULT_VALUE_BISHOP_OPENING = 350;
constexpr int32_t DEFAULT_VALUE_BISHOP_ENDGAME = 330;
constexpr int32_t DEFAULT_VALUE_KNIGHT_OPENING = 350;
constexpr int32_t DEFAULT_VALUE_KNIGHT_ENDGAME = 330;
constexpr int32_t DEFAULT_VALUE_PAWN_OPENING = 75;
constexpr int32_t DEFAULT_VALUE_PAWN_ENDGAME = 90;
constexpr int32_t DEFAULT_THREAT_LIMIT = 90;
constexpr int32_t DEFAULT_VALUE_BISHOP_PAIR_OPENING = 50;
constexpr int32_t DEFAULT_VALUE_BISHOP_PAIR_ENDGAME = 70;

extern std::atomic<int32_t> valueQueenOpening;
extern std::atomic<int32_t> valueQueenEndgame;
extern std::atomic<int32_t> valueRookOpening;
extern std::atomic<int32_t> valueRookEndgame;
extern std::atomic<int32_t> valueBishopOpening;
extern std::atomic<int32_t> valueBishopEndgame;
extern std::atomic<int32_t> valueKnightOpening;
extern std::atomic<int32_t> valueKnightEndgame;
extern std::atomic<int32_t> valuePawnOpening;
extern std::atomic<int32_t> valuePawnEndgame;
extern std::atomic<int32_t> threatLimit;
extern std::atomic<int32_t> valueBishopPairEndgame;
extern std::atomic<int32_t> valueBishopPairOpening;

inline int32_t readOption(const std::atomic<int32_t>& value) {
    return value.load(std::memory_order_relaxed);
}
inline void writeOption(std::atomic<int32_t>& value, int32_t newValue) {
    value.store(newValue, std::memory_order_relaxed);
}

// Puts every value back to its default (tests only; the engine never needs it).
void resetOptionValues();
