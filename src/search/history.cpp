/*
 * Learns from search results which quiet moves to prefer: a best quiet move gains history value
 * and a killer slot, and a result at or above beta also updates the tried and hit counts. Tables
 * are halved at their limits to keep the 16-bit entries in range.
 */
#include "search/history.h"

#include <cstring>

#include "board/attacks.h"

void registerKillerMove(int32_t* killerSlots, Move move) {
    // A repeat of the first killer changes nothing, so one move cannot fill both slots.
    if (killerSlots[0] != move) {
        killerSlots[1] = killerSlots[0];
        killerSlots[0] = move;
    }
}

static void halveTable(uint16_t* table) {
    // Rounds up, so 5 becomes 3 and 1 stays 1: counts that start at 1 do not fall to 0.
    for (int32_t i = 0; i < HISTORY_TABLE_SIZE; i++) table[i] = (uint16_t)((table[i] + 1u) / 2u);
}

void ageHistoryValues(Variation* variation) { halveTable(variation->historyValue); }

void ageHistoryCounts(Variation* variation) {
    halveTable(variation->historyTotalCount);
    halveTable(variation->historyHitCount);
}

void resetHistoryValues(Variation* variation) {
    std::memset(variation->historyValue, 0, sizeof(uint16_t) * HISTORY_TABLE_SIZE);
}

void resetHistoryCounts(Variation* variation) {
    for (int32_t i = 0; i < HISTORY_TABLE_SIZE; i++) {
        variation->historyTotalCount[i] = 1;
        variation->historyHitCount[i] = 1;
    }
}

int32_t rewardBestQuietMove(Variation* variation, Move move, int32_t ply, int32_t amount) {
    const Position* position = &variation->currentPosition;
    if (movesEqual(move, NO_MOVE) || !moveIsQuiet(move, position)) return -1;
    const int32_t index = getHistoryIndex(move, position);
    variation->historyValue[index] = (uint16_t)(variation->historyValue[index] + amount);
    if (variation->historyValue[index] > HISTORY_VALUE_AGEING_LIMIT) ageHistoryValues(variation);
    // The mover is read from the origin square, so currentPosition must be the one before the move
    // is made.
    const int32_t mover = position->board[moveFrom(move)];
    registerKillerMove(variation->plyRecord[ply].killerMoves, (Move)(((uint32_t)mover << 16) | moveLow16(move)));
    return index;
}

void updateOrderingFeedback(Variation* variation, Move bestMove, int32_t bestValue, int32_t beta, int32_t ply,
                            int32_t plies, const uint16_t* quietIndices, int32_t quietCount) {
    const int32_t index = rewardBestQuietMove(variation, bestMove, ply, plies);
    if (index < 0 || bestValue < beta) return;
    for (int32_t i = 0; i < quietCount; i++) {
        uint16_t* tried = &variation->historyTotalCount[quietIndices[i]];
        *tried = (uint16_t)(*tried + 1);
        if (*tried >= HISTORY_COUNT_AGEING_LIMIT) ageHistoryCounts(variation);
    }
    // Counted after the loop, so that ageing there does not halve this new hit.
    variation->historyHitCount[index] = (uint16_t)(variation->historyHitCount[index] + 1);
}
