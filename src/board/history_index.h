// Where a move's entry lies in the history tables that order quiet moves.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "board/types.h"

// Entries of each history table.
constexpr int32_t HISTORY_TABLE_SIZE = 49152;

// Each piece code owns a block of 4096 entries: 64 target squares times
// 8 x 8 classes of the non-pawn material of both sides.
constexpr int32_t HISTORY_PIECE_BLOCK = 4096;
constexpr int32_t HISTORY_COLOR_BLOCK = 6 * HISTORY_PIECE_BLOCK;
constexpr int32_t HISTORY_MATERIAL_CLASS_LIMIT = 7;
constexpr int32_t HISTORY_WHITE_MATERIAL_STRIDE = 64;
constexpr int32_t HISTORY_BLACK_MATERIAL_STRIDE = 512;

static_assert(2 * HISTORY_COLOR_BLOCK == HISTORY_TABLE_SIZE, "history blocks fill the table");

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
