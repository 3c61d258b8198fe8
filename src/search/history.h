// Killer slots and history tables: what the search learns about quiet moves
// and what the move picker orders them by.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "board/types.h"
#include "search/variation.h"

// Each piece code owns a block of 4096 entries: 64 target squares times
// 8 x 8 classes of the non-pawn material of both sides.
constexpr int32_t HISTORY_PIECE_BLOCK = 4096;
constexpr int32_t HISTORY_COLOR_BLOCK = 6 * HISTORY_PIECE_BLOCK;
constexpr int32_t HISTORY_MATERIAL_CLASS_LIMIT = 7;
constexpr int32_t HISTORY_WHITE_MATERIAL_STRIDE = 64;
constexpr int32_t HISTORY_BLACK_MATERIAL_STRIDE = 512;
// A history value above this halves the whole table.
constexpr int32_t HISTORY_VALUE_AGEING_LIMIT = 16384;
// A counter reaching this halves both counter tables.
constexpr int32_t HISTORY_COUNT_AGEING_LIMIT = 16384;

static_assert(2 * HISTORY_COLOR_BLOCK == HISTORY_TABLE_SIZE, "history blocks fill the table");

// One thread's history tables (a search-thread slot owns one set).
struct HistoryTables {
    uint16_t value[HISTORY_TABLE_SIZE];
    uint16_t totalCount[HISTORY_TABLE_SIZE];
    uint16_t hitCount[HISTORY_TABLE_SIZE];
};

// Start of each piece code's block; codes 0..3 hold 0.
extern int32_t historyPieceOffset[16];

// Start-up: fills historyPieceOffset (king, queen, rook, bishop, knight, pawn
// for White, then the same for Black).
void initHistoryPieceOffsets();

// Index of a move in the history tables, taken before the move is made.
inline int32_t getHistoryIndex(Move move, const Position* position) {
    int32_t whitePieces = position->pieceCount[WHITE] - position->pawnCount[WHITE] - 1;
    int32_t blackPieces = position->pieceCount[BLACK] - position->pawnCount[BLACK] - 1;
    if (whitePieces > HISTORY_MATERIAL_CLASS_LIMIT) whitePieces = HISTORY_MATERIAL_CLASS_LIMIT;
    if (blackPieces > HISTORY_MATERIAL_CLASS_LIMIT) blackPieces = HISTORY_MATERIAL_CLASS_LIMIT;
    return moveTo(move) + historyPieceOffset[position->board[moveFrom(move)]] +
           HISTORY_WHITE_MATERIAL_STRIDE * whitePieces + HISTORY_BLACK_MATERIAL_STRIDE * blackPieces;
}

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
