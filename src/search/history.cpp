#include "search/history.h"

#include <cstring>

int32_t historyPieceOffset[16];

void initHistoryPieceOffsets() {
    // Block order within a colour: king, queen, rook, bishop, knight, pawn.
    static const int32_t blockOrder[6] = {KING, QUEEN, ROOK, BISHOP, KNIGHT, PAWN};
    for (int32_t code = 0; code < 16; code++) historyPieceOffset[code] = 0;
    for (int32_t i = 0; i < 6; i++) {
        historyPieceOffset[blockOrder[i] | WHITE] = i * HISTORY_PIECE_BLOCK;
        historyPieceOffset[blockOrder[i] | BLACK] = HISTORY_COLOR_BLOCK + i * HISTORY_PIECE_BLOCK;
    }
}

void registerKillerMove(int32_t* killerSlots, Move move) {
    if (killerSlots[0] != move) {
        killerSlots[1] = killerSlots[0];
        killerSlots[0] = move;
    }
}

static void halveTable(uint16_t* table) {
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
