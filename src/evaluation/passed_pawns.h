// Passed pawns: the small tests that the search and the recognisers share.
#pragma once

#include <cstdint>

#include "board/bitboard.h"
#include "board/position.h"
#include "evaluation/evaluation_tables.h"

// No enemy pawn ahead of the pawn on its own or a neighbouring file.
inline bool isPassedPawn(const Position* position, int32_t square, int32_t color) {
    const Bitboard enemyPawns = position->piecesByCode[PAWN | opponentColor(color)];
    return (enemyPawns & (sentrySquares[color][square] | fileAhead[color][square])) == 0;
}

// Square a lies on the files of s and its neighbours, from s forward.
inline bool isInForwardSpan(int32_t a, int32_t s, int32_t color) {
    return testSquare(forwardThreeFiles[color][s], a) != 0;
}

struct EvaluationBase;

// low + (high - low) scaled by how far the rank has come (relative rank 0..7).
int32_t interpolateByRank(int32_t low, int32_t high, int32_t relativeRank);
// The colour's king escorts its pawn on square home (sixth or seventh rank).
bool isKingEscortedPasser(const Position* position, int32_t square, int32_t color);
// Every passed pawn of both colours, White's first; needs the pieces'
// attacked squares, so it runs after the piece terms.
void evaluatePassedPawns(const Position* position, EvaluationBase* base);
