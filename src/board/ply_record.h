// What one ply of a search record keeps for unmaking its move.
#pragma once

#include "board/types.h"

// Holds the picker's killer moves for a ply beside the move played and the earlier values of
// Position fields that a move changes, such as castling rights, clock, occupancy and hash keys.
struct PlyRecord {
    int32_t killerMoves[2];
    int32_t grandparentKillerMoves[2];
    int32_t movePlayed;
    uint8_t inCheck;
    int32_t capturedPiece;
    int32_t restorePiece;
    int32_t rookTargetContent;
    int32_t savedEnPassantSquare;
    int32_t restoreSquare;
    int32_t rookTargetSquare;
    int32_t savedKingSquare;
    uint8_t savedCastlingRights;
    int32_t savedHalfMoveClock;
    Bitboard savedAllPieces;
    Bitboard savedPiecesOfColor[2];
    uint64_t savedHashValue;
    uint64_t savedPawnHashValue;
    int32_t savedBalance;
};

constexpr int32_t PLY_RECORD_COUNT = 66;
// 100 entries for game positions before the root plus 66, one for each ply record.
constexpr int32_t KEY_HISTORY_SIZE = 166;
constexpr int32_t KEY_HISTORY_OFFSET = 100;
