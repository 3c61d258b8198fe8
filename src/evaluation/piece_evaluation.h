// Knights, bishops, rooks and queens: mobility, outposts, weak squares,
// targets, pins, king attack and defence, the kind-specific terms and the
// trapped-bishop patterns. Collects the attack sets and counters that the
// passed-pawn, king-safety and threat terms read afterwards.
#pragma once

#include "board/bitboard.h"
#include "board/position.h"
#include "evaluation/evaluation.h"

void evaluatePieces(const Position* position, EvaluationBase* base);

// The colour's enemy pawns can neither attack the square now nor after one safe advance.
inline bool isSafeFromEnemyPawns(const EvaluationBase* base, int32_t color, int32_t square) {
    return !testSquare(base->reachableAttacks[opponentColor(color)], square);
}

// A bishop move from t reaches one of the targets beyond t, on the line from `from` through t.
inline bool hasBishopXray(const Position* position, int32_t t, int32_t from, Bitboard targets) {
    return (squaresBehind[t][from] & targets & bishopAttacks(t, position->allPieces)) != 0;
}
