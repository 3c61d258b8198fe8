// The position record, its derived fields and keys.
#pragma once

#include "board/bitboard.h"
#include "board/types.h"

// Keeps the same placement in several forms: board gives the piece code on a square, while the
// bitboards give the squares of a colour, of a code or of all men. Counts, material signature,
// phase, balance and both hash keys are derived from that placement and the state fields, so code
// that changes one form must keep the others in step.
struct Position {
    int32_t board[64];
    int32_t activeColor;
    uint8_t castlingRights;
    int32_t enPassantSquare;
    int32_t moveNumber;
    int32_t halfMoveClock;
    Bitboard allPieces;
    Bitboard piecesOfColor[2];
    Bitboard piecesByCode[16];
    int32_t kingSquare[2];
    int32_t pieceCount[2];
    int32_t pawnCount[2];
    uint32_t materialSignature;
    int32_t phaseWeight;
    int32_t phase;
    PackedValue balance;
    uint64_t hashValue;
    uint64_t pawnHashValue;
};

// The highest index of phaseOfWeight, which therefore has 89 entries.
constexpr int32_t PHASE_WEIGHT_LIMIT = 88;
constexpr int32_t PHASE_WEIGHT_FULL = 24;
constexpr int32_t PHASE_MAX = 256;
constexpr int32_t KING_VALUE = 30000;
constexpr int32_t PAWN_VALUE = 90;
constexpr int32_t MATERIAL_INFO_INDEX_SIZE = 65536;

extern int32_t castlingRightsOfColor[2];
extern uint8_t castlingMask[64];
extern int32_t castlingRookSquare[64];
extern int32_t pieceValue[16];
extern int32_t signatureShift[16];
extern int32_t signatureIncrement[16];
extern int32_t phaseWeightOfPiece[16];
extern int32_t phaseOfWeight[PHASE_WEIGHT_LIMIT + 1];
extern int32_t materialInfoIndexTable[MATERIAL_INFO_INDEX_SIZE];
extern const uint64_t zobristKeys[16][64];

void initCastlingRightsOfColor();
int initPositionModule();
void initMaterialInfoIndexTable();

void clearPosition(Position* position);
void completePosition(Position* position);
uint64_t computeHashValue(const Position* position);
uint64_t computePawnHashValue(const Position* position);

// The signature holds a four-bit counter for a piece code at its own shift, so a count can reach
// 15 before it would spill into its neighbour.
inline int32_t pieceCountOf(const Position* position, int32_t code) {
    return (int32_t)((position->materialSignature >> signatureShift[code]) & 15);
}
// The king is included, so a side with nothing but king and pawns gives 1, not 0.
inline int32_t nonPawnCount(const Position* position, int32_t color) {
    return position->pieceCount[color] - position->pawnCount[color];
}

// Field-by-field equality (tests and consistency checks).
int positionsAreEqual(const Position* a, const Position* b);
