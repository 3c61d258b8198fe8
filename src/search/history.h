// Killer slots and history tables: what the search learns about quiet moves
// and what the move picker orders them by.
#pragma once

#include <cstdint>

#include "board/history_index.h"
#include "board/position.h"
#include "board/types.h"
#include "search/variation.h"

// A history value above this halves the whole table.
constexpr int32_t HISTORY_VALUE_AGEING_LIMIT = 16384;
// A counter reaching this halves both counter tables.
constexpr int32_t HISTORY_COUNT_AGEING_LIMIT = 16384;

// One thread's history tables (a search-thread slot owns one set).
struct HistoryTables {
    uint16_t value[HISTORY_TABLE_SIZE];
    uint16_t totalCount[HISTORY_TABLE_SIZE];
    uint16_t hitCount[HISTORY_TABLE_SIZE];
};

// killerSlots is a PlyRecord's killerMoves pair. A move equal to slot 0 in all
// 32 bits changes nothing; any other pushes slot 0 down into slot 1.
void registerKillerMove(int32_t* killerSlots, Move move);

// The killers of the ply two nearer the root, for the killer stage of ply
// (none next to the root).
inline void inheritGrandparentKillers(Variation* variation, int32_t ply) {
    PlyRecord* record = &variation->plyRecord[ply];
    for (int32_t slot = 0; slot < 2; slot++) {
        record->grandparentKillerMoves[slot] = ply >= 2 ? variation->plyRecord[ply - 2].killerMoves[slot] : NO_MOVE;
    }
}

// A quiet best move of the node at ply, in the node's position: its history
// value gains amount (ageing the table past the limit) and it becomes the
// ply's first killer, carrying the moving piece's code. Returns its history
// index, or -1 for no move or a move that is not quiet.
int32_t rewardBestQuietMove(Variation* variation, Move move, int32_t ply, int32_t amount);

// What a node learns about its best move, in the node's position: a quiet
// best move gains plies in the history values and becomes the ply's first
// killer; at a cut-off (bestValue >= beta) every quiet move searched, in
// order and the cutting one included, counts as tried and the best one as a
// hit. quietIndices are the history indices of the quiet moves searched.
void updateOrderingFeedback(Variation* variation, Move bestMove, int32_t bestValue, int32_t beta, int32_t ply,
                            int32_t plies, const uint16_t* quietIndices, int32_t quietCount);

// Every history value becomes (value + 1) / 2.
void ageHistoryValues(Variation* variation);
// Every tried and hit counter becomes (counter + 1) / 2.
void ageHistoryCounts(Variation* variation);
// All history values 0.
void resetHistoryValues(Variation* variation);
// All tried and hit counters 1.
void resetHistoryCounts(Variation* variation);
