/*
 * Turns the two pawn sets into bitboards that describe the structure, then scores from them.
 * analysePawnStructure works on whole sets with shifts and fills and writes the results into the
 * shared EvaluationBase. evaluatePawnStructure reads them back and adds to base->value, so it has
 * to run after the analysis, on the same pawns. evaluateBlockedPawns needs no stored set, just the
 * occupancy. White moves towards higher bits, one rank being a shift by 8, and scores are from
 * White's side.
 */
#include "evaluation/pawn_structure.h"

#include "board/bitboard.h"
#include "evaluation/evaluation_tables.h"

namespace {

// Charged for each pawn with a pawn of its own colour ahead on the file, so tripled pawns pay
// twice.
constexpr PackedValue DOUBLED_PAWN_PENALTY = V(10, 20);
constexpr PackedValue BLOCKED_PAWN_PENALTY = V(3, 10);
// An enemy pawn barrier this many ranks deep stops a pawn's advance.
constexpr int32_t BARRIER_DEPTH = 5;

// Weak-pawn penalties: [isolated][barred], opening with and without an
// enemy pawn in front, and the endgame value.
struct WeakPawnPenalty {
    int32_t opening;
    int32_t openingExposed;
    int32_t endgame;
};
constexpr WeakPawnPenalty WEAK_PAWN_PENALTY[2][2] = {
    {{8, 16, 10}, {12, 20, 14}},   // backward; backward and barred
    {{10, 20, 20}, {16, 26, 26}},  // isolated; isolated and barred
};

constexpr Bitboard RANK_3 = 0x0000000000FF0000ULL;
constexpr Bitboard RANK_6 = 0x0000FF0000000000ULL;
constexpr Bitboard RANKS_3_4 = 0x00000000FFFF0000ULL;
constexpr Bitboard RANKS_5_6 = 0x0000FFFF00000000ULL;

// The shifts by 8, 16 and 32 double the filled depth, from 2 ranks to 4 to 8, so three steps cover
// the board. The starting squares stay in the result.
inline Bitboard northFill(Bitboard set) {
    set |= set << 8;
    set |= set << 16;
    return set | (set << 32);
}
inline Bitboard southFill(Bitboard set) {
    set |= set >> 8;
    set |= set >> 16;
    return set | (set >> 32);
}

Bitboard fillNorthBy(Bitboard set, int32_t ranks) {
    Bitboard result = set;
    for (int32_t i = 1; i <= ranks; i++) result |= set << (8 * i);
    return result;
}
Bitboard fillSouthBy(Bitboard set, int32_t ranks) {
    Bitboard result = set;
    for (int32_t i = 1; i <= ranks; i++) result |= set >> (8 * i);
    return result;
}

void addPawnColorWeights(Bitboard pawns, Bitboard blocked, int32_t color, int32_t* weights) {
    // Index: light squares 0 (White) and 1 (Black), dark squares 2 and 3.
    while (pawns != 0) {
        const int32_t square = popHighestSquare(&pawns);
        // A blocked pawn counts double: its table weight is shifted left by one when the test
        // gives 1.
        const int32_t weight = pawnSquareWeight[square] << testSquare(blocked, square);
        weights[(testSquare(darkSquares, square) << 1) + color] += weight;
    }
}

// Penalty of the colour's weak pawns, as a positive value.
PackedValue weakPawnPenalties(const EvaluationBase* base, Bitboard ownPawns, int32_t color) {
    const int32_t enemy = opponentColor(color);
    Bitboard weak = base->weakPawns[color];
    PackedValue total = 0;
    while (weak != 0) {
        const int32_t square = popHighestSquare(&weak);
        // Exposed means that no pawn of either colour stands ahead on the file, as doubledPawns
        // marks the rear pawn of a pair. An isolated and barred pawn costs V(26, 26) when exposed,
        // else V(16, 26).
        const bool exposed = !testSquare(base->pawnFrontFill[enemy], square) &&
                             !testSquare(base->doubledPawns[color], square);
        const bool isolated = (ownPawns & adjacentFiles[square]) == 0;
        const bool barred = testSquare(base->unpassableSquares[color], square) != 0;
        const WeakPawnPenalty& p = WEAK_PAWN_PENALTY[isolated][barred];
        total += V(exposed ? p.openingExposed : p.opening, p.endgame);
    }
    return total;
}

// Bonus of the colour's candidates that have the numbers to become passed.
PackedValue candidatePawnBonuses(const EvaluationBase* base, Bitboard ownPawns, Bitboard enemyPawns,
                                 int32_t color) {
    const int32_t ownPawnCode = PAWN | color;
    const int32_t enemyPawnCode = PAWN | opponentColor(color);
    Bitboard candidates = base->candidatePawns[color];
    PackedValue total = 0;
    while (candidates != 0) {
        const int32_t square = popHighestSquare(&candidates);
        const int32_t supporters = bitCount(ownPawns & supporterSquares[color][square]);
        const int32_t sentries = bitCount(enemyPawns & sentrySquares[color][square]);
        // A pawn of one colour attacks the square from where a pawn of the
        // other colour on the square would attack.
        const int32_t defenders = bitCount(ownPawns & emptyBoardAttacks[enemyPawnCode][square]);
        const int32_t attackers = bitCount(enemyPawns & emptyBoardAttacks[ownPawnCode][square]);
        // Ties are enough on both counts: two supporters against two sentries pass, one against
        // two earns nothing.
        if (supporters >= sentries && defenders >= attackers) {
            const int32_t rank = color == WHITE ? rankOf(square) : 7 - rankOf(square);
            total += candidatePawnBonus[rank];
        }
    }
    return total;
}

}  // namespace

void analysePawnStructure(const Position* position, EvaluationBase* base) {
    const Bitboard wp = position->piecesByCode[WHITE_PAWN];
    const Bitboard bp = position->piecesByCode[BLACK_PAWN];
    const Bitboard pawns = wp | bp;

    base->pawnFrontFill[WHITE] = northFill(wp);
    base->pawnFrontFill[BLACK] = southFill(bp);
    const Bitboard rearW = southFill(wp >> 8);
    const Bitboard rearB = northFill(bp << 8);
    base->doubledPawns[WHITE] = wp & rearW;
    base->doubledPawns[BLACK] = bp & rearB;

    // Squares the pawns attack now or could attack after advancing any distance, because the front
    // fill includes the pawns' own squares.
    const Bitboard spanW = whitePawnAttacks(base->pawnFrontFill[WHITE]);
    const Bitboard spanB = blackPawnAttacks(base->pawnFrontFill[BLACK]);
    const Bitboard sideW = rankNeighbours(wp);
    const Bitboard sideB = rankNeighbours(bp);
    const Bitboard attacksW = sideW << 8;
    const Bitboard attacksB = sideB >> 8;
    base->pawnAttacks[WHITE] = attacksW;
    base->pawnAttacks[BLACK] = attacksB;

    // Passed: no enemy pawn ahead on the same or a neighbouring file, and no own pawn ahead
    // either, so of doubled pawns just the front one can qualify.
    base->passedPawns[WHITE] = wp & ~(spanB | rearW | base->pawnFrontFill[BLACK]);
    base->passedPawns[BLACK] = bp & ~(spanW | base->pawnFrontFill[WHITE] | rearB);

    // Weak: no neighbour beside or behind, and no safe step (single, or a
    // double step through a free third rank) up beside one.
    const Bitboard freeW = ~pawns & ~attacksB;
    // With White pawns on e2 and d4, e4 is beside d4. If e4 is free, stepW holds e3, and if e3 is
    // free too, doubleStepW holds e2, so the e2 pawn is not weak.
    const Bitboard stepW = (sideW & freeW) >> 8;
    const Bitboard doubleStepW = (RANK_3 & stepW & freeW) >> 8;
    base->weakPawns[WHITE] = wp & ~(sideW | spanW | stepW | doubleStepW);
    const Bitboard freeB = ~pawns & ~attacksW;
    const Bitboard stepB = (sideB & freeB) << 8;
    const Bitboard doubleStepB = (RANK_6 & stepB & freeB) << 8;
    base->weakPawns[BLACK] = bp & ~(sideB | spanB | stepB | doubleStepB);

    base->weakSquares[WHITE] =
        base->pawnFrontFill[WHITE] & ~(rearB | spanW | pawns) & weakSquareArea[WHITE];
    base->weakSquares[BLACK] =
        base->pawnFrontFill[BLACK] & ~(rearW | spanB | pawns) & weakSquareArea[BLACK];

    // A candidate has a neighbour beside or behind it and no pawn ahead on its file, but an enemy
    // pawn on a neighbouring file still keeps it from being passed.
    base->candidatePawns[WHITE] = wp & ~base->passedPawns[WHITE] & (sideW | spanW) &
                                  ~(rearW | base->pawnFrontFill[BLACK]);
    base->candidatePawns[BLACK] = bp & ~base->passedPawns[BLACK] & (sideB | spanB) &
                                  ~(base->pawnFrontFill[WHITE] | rearB);

    const Bitboard blockedW = wp & (bp >> 8);
    const Bitboard blockedB = bp & (wp << 8);
    // A pawn stopped by an enemy pawn still counts as a chance on its fifth or sixth rank if a
    // pawn defends it and no enemy pawn is beside it or ahead on a neighbouring file.
    const Bitboard supportedBlockedW = blockedW & ~spanB & ~sideB & RANKS_5_6 & attacksW;
    const Bitboard supportedBlockedB = blockedB & ~spanW & ~sideW & RANKS_3_4 & attacksB;

    // Squares attacked twice by mutually defended enemy pawns stop a pawn's
    // file for the ranks below (White) or above (Black) them.
    const Bitboard chainB = bp & attacksB;
    const Bitboard doubleB = ((chainB & notFileA) >> 9) & ((chainB & notFileH) >> 7);
    // Defended Black pawns on d5 and f5 both attack e4. Unless a White pawn could come to attack
    // e4, the fill marks e4 down to e1 for White.
    base->unpassableSquares[WHITE] = fillSouthBy(doubleB & ~spanW, BARRIER_DEPTH);
    const Bitboard chainW = wp & attacksW;
    const Bitboard doubleW = ((chainW & notFileA) << 7) & ((chainW & notFileH) << 9);
    base->unpassableSquares[BLACK] = fillNorthBy(doubleW & ~spanB, BARRIER_DEPTH);

    base->hasPassedPawnChances[WHITE] =
        (base->passedPawns[WHITE] | base->candidatePawns[WHITE] | supportedBlockedW) != 0;
    base->hasPassedPawnChances[BLACK] =
        (base->passedPawns[BLACK] | base->candidatePawns[BLACK] | supportedBlockedB) != 0;

    const Bitboard pushW = (wp << 8) & ~pawns;
    const Bitboard safeW = ~attacksB | attacksW;
    const Bitboard singleW = pushW & safeW;
    // The square passed over on the third rank must not be attacked at all, defended or not, since
    // an enemy pawn attacking it could take en passant. The landing square may be attacked if an
    // own pawn defends it.
    const Bitboard doubleStepsW = ((pushW & RANK_3 & ~attacksB) << 8) & ~pawns & safeW;
    base->reachableAttacks[WHITE] = whitePawnAttacks(wp | singleW | doubleStepsW);
    const Bitboard pushB = (bp >> 8) & ~pawns;
    const Bitboard safeB = ~attacksW | attacksB;
    const Bitboard singleB = pushB & safeB;
    const Bitboard doubleStepsB = ((pushB & RANK_6 & ~attacksW) >> 8) & ~pawns & safeB;
    base->reachableAttacks[BLACK] = blackPawnAttacks(bp | singleB | doubleStepsB);

    for (int32_t i = 0; i < 4; i++) base->pawnColorWeight[i] = 0;
    addPawnColorWeights(wp, blockedW, WHITE, base->pawnColorWeight);
    addPawnColorWeights(bp, blockedB, BLACK, base->pawnColorWeight);
}

void evaluatePawnStructure(const Position* position, EvaluationBase* base) {
    const Bitboard wp = position->piecesByCode[WHITE_PAWN];
    const Bitboard bp = position->piecesByCode[BLACK_PAWN];
    // Black minus White, because these are penalties: one doubled White pawn against two Black
    // ones adds V(10, 20).
    base->value += (bitCount(base->doubledPawns[BLACK]) - bitCount(base->doubledPawns[WHITE])) *
                   DOUBLED_PAWN_PENALTY;
    base->value += weakPawnPenalties(base, bp, BLACK) - weakPawnPenalties(base, wp, WHITE);
    base->value += candidatePawnBonuses(base, wp, bp, WHITE) - candidatePawnBonuses(base, bp, wp, BLACK);
}

void evaluateBlockedPawns(const Position* position, EvaluationBase* base) {
    const Bitboard occupied = position->allPieces;
    // The shift moves each occupied square one rank back, so a man of either colour directly ahead
    // blocks the pawn.
    const int32_t whiteBlocked = bitCount(position->piecesByCode[WHITE_PAWN] & (occupied >> 8));
    const int32_t blackBlocked = bitCount(position->piecesByCode[BLACK_PAWN] & (occupied << 8));
    base->value -= (whiteBlocked - blackBlocked) * BLOCKED_PAWN_PENALTY;
}
