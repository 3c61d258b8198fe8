/*
 * Scores a position from the side to move's point of view. evaluatePosition takes the pawn part
 * from its table or computes it, lets evaluatePositionalTerms add the other terms to the packed
 * sum in EvaluationBase, and turns that sum into one number through finishValue. The sum is kept
 * from White's point of view, with opening and endgame halves added together until
 * interpolateByPhase blends them. A cache for each thread holds the sum before material balance,
 * side to move and bishop pair are added, so a hit still passes through finishValue.
 */
#include "evaluation/evaluation.h"

#include "board/bitboard.h"
#include "board/piece_square.h"
#include "evaluation/evaluation_tables.h"
#include "evaluation/king_safety.h"
#include "evaluation/kpk_bitbase.h"
#include "evaluation/lone_king.h"
#include "evaluation/material.h"
#include "evaluation/passed_pawns.h"
#include "evaluation/pawn_structure.h"
#include "evaluation/piece_evaluation.h"
#include "util/option_values.h"

// Indexed by the active colour and seen from White: having the move is worth 20 in the opening and
// 10 in the endgame to either side.
const PackedValue sideToMoveBonus[2] = {V(20, 10), V(-20, -10)};
const int32_t advancedMenCurve[ADVANCED_MEN_CURVE_SIZE] = {0,  2,  5,  8,  11, 14, 17, 20,
                                                           20, 20, 20, 20, 20, 20, 20, 20};
// A thread that leaves this null evaluates without the cache.
constinit thread_local EvaluationCacheBucket* evaluationCache = nullptr;

namespace {

constexpr PackedValue THREAT_BONUS = V(15, 25);
constexpr int32_t THREATS_FOR_BONUS = 2;
// Both halves of a packed value at once: n * 65537 = V(n, n).
constexpr int32_t BOTH_HALVES = 65537;
constexpr int32_t BLEND_DIVISOR = PHASE_MAX * CHANCE_FULL;  // 4096
// Above these counts the material table is not consulted.
constexpr int32_t MATERIAL_TABLE_MAX_MEN = 4;
constexpr int32_t MATERIAL_TABLE_MAX_QUEENS = 1;

// Overwrites base->value as well, so it must run before any other term has been added.
void copyPawnPartFromCache(const PawnHashInfo* entry, EvaluationBase* base) {
    for (int32_t c = 0; c < 2; c++) {
        base->pawnAttacks[c] = entry->pawnAttacks[c];
        base->passedPawns[c] = entry->passedPawns[c];
        base->weakSquares[c] = entry->weakSquares[c];
        base->reachableAttacks[c] = entry->reachableAttacks[c];
        base->hasPassedPawnChances[c] = entry->hasPassedPawnChances[c];
    }
    for (int32_t i = 0; i < 4; i++) base->pawnColorWeight[i] = entry->pawnColorWeight[i];
    base->value = entry->pawnStructureValue;
}

// Stores base->value as the pawn structure score, so it must run before the piece terms change
// that sum.
void storePawnPartInCache(const EvaluationBase* base, uint64_t key, PawnHashInfo* entry) {
    entry->hashKey = key;
    for (int32_t c = 0; c < 2; c++) {
        entry->pawnAttacks[c] = base->pawnAttacks[c];
        entry->passedPawns[c] = base->passedPawns[c];
        entry->weakSquares[c] = base->weakSquares[c];
        entry->reachableAttacks[c] = base->reachableAttacks[c];
        entry->hasPassedPawnChances[c] = base->hasPassedPawnChances[c];
    }
    for (int32_t i = 0; i < 4; i++) entry->pawnColorWeight[i] = base->pawnColorWeight[i];
    entry->pawnStructureValue = base->value;
}

// Both paths leave base with the same pawn fields and with base->value holding the pawn score
// alone. The later terms rely on this having run first.
void fillPawnPart(Position* position, PawnHashInfo* pawnTable, EvaluationBase* base) {
    const uint64_t key = position->pawnHashValue;
    PawnHashInfo* entry = &pawnTable[key & PAWN_HASHTABLE_MASK];
    // Key 0 marks an emptied entry, so a position whose pawn key is 0 is computed afresh each
    // time.
    if (entry->hashKey == key && key != 0) {
        copyPawnPartFromCache(entry, base);
        return;
    }
    base->value = 0;
    analysePawnStructure(position, base);
    evaluatePawnStructure(position, base);
    storePawnPartInCache(base, key, entry);
}


PackedValue bishopPairValue() {
    return V(readOption(valueBishopPairOpening), readOption(valueBishopPairEndgame));
}

// The parts that every evaluation shares, White's point of view.
PackedValue addCommonTerms(const Position* position, PackedValue value) {
    PackedValue v = (PackedValue)((uint32_t)value + (uint32_t)position->balance +
                                  (uint32_t)sideToMoveBonus[position->activeColor]);
    const bool whitePair = hasBishopPair(position, WHITE);
    const bool blackPair = hasBishopPair(position, BLACK);
    if (whitePair || blackPair) {
        const PackedValue pair = bishopPairValue();
        if (whitePair) v = (PackedValue)((uint32_t)v + (uint32_t)pair);
        if (blackPair) v = (PackedValue)((uint32_t)v - (uint32_t)pair);
    }
    return v;
}

// The blend is done from White's point of view because getChanceFactor takes the leader from the
// sign of the endgame half; the result is negated for Black only afterwards.
int32_t finishValue(const Position* position, PackedValue value) {
    const int32_t result = interpolateByPhase(addCommonTerms(position, value), position);
    return position->activeColor == WHITE ? result : -result;
}

}  // namespace

int initEvaluationModule() {
    initPieceSquareTables();
    initEvaluationTables();
    initMaterialInfo();
    return 0;
}

// The number of men picks the curve entry and also joins the factor, so the value grows faster
// than the count: 3 men with weight 4 give (3 + 4) * 8 = 56. No men give 0, whatever the weight.
int32_t getAdvancedMenValue(int32_t men, int32_t pieceWeight) {
    // Only many promoted pieces put more men beyond the middle than the
    // curve has entries; they read its last one, whichever colour they are.
    const int32_t index = men < ADVANCED_MEN_CURVE_SIZE ? men : ADVANCED_MEN_CURVE_SIZE - 1;
    return (men + pieceWeight) * advancedMenCurve[index];
}

// Needs pawnAttacks from the pawn part. It also zeroes the counters that later terms build on, so
// running it after them would wipe their results.
void setupAttackPart(const Position* position, EvaluationBase* base) {
    const Bitboard whiteMen = position->piecesOfColor[WHITE];
    const Bitboard blackMen = position->piecesOfColor[BLACK];
    // Leaves out squares that enemy pawns attack and squares held by the side's own men; enemy men
    // stay in, as they can be captured.
    base->mobilityArea[WHITE] = ~(base->pawnAttacks[BLACK] | whiteMen);
    base->mobilityArea[BLACK] = ~(base->pawnAttacks[WHITE] | blackMen);
    // The side's own men, king included, that none of its pawns protects.
    base->pawnUndefended[WHITE] = whiteMen & ~base->pawnAttacks[WHITE];
    base->pawnUndefended[BLACK] = blackMen & ~base->pawnAttacks[BLACK];
    for (int32_t c = 0; c < 2; c++) {
        base->kingZone[c] = kingAttacks(position->kingSquare[c]);
        // Starts with the pawn attacks alone.
        base->attackedSquares[c] = base->pawnAttacks[c];
        base->kingAttackerCount[c] = 0;
        base->threatCount[c] = 0;
        base->kingAttackWeight[c] = 0;
        base->advancedPieceWeight[c] = 0;
        base->kingSafetyActive[c] = kingSafetyNeeded(position, c) ? 1 : 0;
    }
}

// Asks for bishops on both square colours, so two bishops on the same colour do not count as a
// pair.
bool hasBishopPair(const Position* position, int32_t color) {
    const Bitboard bishops = position->piecesByCode[BISHOP | color];
    return (bishops & lightSquares) != 0 && (bishops & darkSquares) != 0;
}

// Minor pieces weigh 1, rooks 2 and queens 4; the - 1 takes out the king. A full set gives 7 + 2 +
// 3 = 12, so both sides together reach PHASE_WEIGHT_FULL.
int32_t getPhaseWeightOfColor(const Position* position, int32_t color) {
    const int32_t rooks = pieceCountOf(position, ROOK | color);
    const int32_t queens = pieceCountOf(position, QUEEN | color);
    return (position->pieceCount[color] - position->pawnCount[color] - 1) + rooks + 3 * queens;
}

// Runs from 0 with full material to 256 with only kings and pawns. The added half divisor rounds
// to nearest: without queens 8 of 24 are missing, giving (2048 + 12) / 24 = 85.
int32_t calculatePhase(const Position* position) {
    int32_t missing = PHASE_WEIGHT_FULL - getPhaseWeightOfColor(position, WHITE) -
                      getPhaseWeightOfColor(position, BLACK);
    // Promoted pieces can lift the weight above 24, which would otherwise give a negative phase.
    if (missing < 0) missing = 0;
    return (missing * PHASE_MAX + PHASE_WEIGHT_FULL / 2) / PHASE_WEIGHT_FULL;
}

// The leader is the side that the endgame half favours, White when it is 0. Its count includes the
// king, so the table is consulted for at most three further pieces.
int32_t getChanceFactor(const Position* position, int32_t endgameValue) {
    const int32_t leader = endgameValue >= 0 ? WHITE : BLACK;
    if (nonPawnCount(position, leader) > MATERIAL_TABLE_MAX_MEN ||
        pieceCountOf(position, WHITE_QUEEN) > MATERIAL_TABLE_MAX_QUEENS ||
        pieceCountOf(position, BLACK_QUEEN) > MATERIAL_TABLE_MAX_QUEENS) {
        return CHANCE_FULL;
    }
    return getMaterialTableChance(position, leader);
}

// The chance factor scales the endgame half only. With opening 100, endgame 40, phase 64 and full
// chance 16 the result is (40960 + 307200) / 4096 = 85; chance 8 lowers it to 80. The division
// truncates toward zero.
int32_t interpolateByPhase(PackedValue value, const Position* position) {
    const int32_t opening = getOpeningValue(value);
    const int32_t endgame = getEndgameValue(value);
    const int32_t chance = getChanceFactor(position, endgame);
    const int32_t phase = position->phase;
    return (endgame * phase * chance + opening * (PHASE_MAX - phase) * CHANCE_FULL) / BLEND_DIVISOR;
}

int32_t getFinalValue(const Position* position, const EvaluationBase* base) {
    return finishValue(position, base->value);
}

// Starts from a zero sum, so it covers balance, side to move and bishop pair but no pawn or piece
// terms.
int32_t getQuickEvaluation(const Position* position) { return finishValue(position, 0); }

// Adds to the pawn score already in base->value, so the pawn part must be filled first.
// setupAttackPart leads because the terms below read the areas, flags and counters that it
// prepares.
void evaluatePositionalTerms(Position* position, EvaluationBase* base) {
    // Attack part.
    setupAttackPart(position, base);

    // Pieces, blocked and passed pawns.
    evaluatePieces(position, base);
    evaluateBlockedPawns(position, base);
    if ((base->passedPawns[WHITE] | base->passedPawns[BLACK]) != 0) {
        evaluatePassedPawns(position, base);
    }

    // King safety: dangers, so White's is subtracted.
    if (base->kingSafetyActive[WHITE]) {
        base->value = (PackedValue)((uint32_t)base->value -
                                    (uint32_t)evaluateKingSafety(position, base, WHITE));
    }
    if (base->kingSafetyActive[BLACK]) {
        base->value = (PackedValue)((uint32_t)base->value +
                                    (uint32_t)evaluateKingSafety(position, base, BLACK));
    }

    // Lone-king drive: at most one side, White tested first.
    if (isLoneKingSide(position, WHITE)) {
        base->value = (PackedValue)((uint32_t)base->value -
                                    (uint32_t)(evaluateKingProximity(position, WHITE) * BOTH_HALVES));
    } else if (isLoneKingSide(position, BLACK)) {
        base->value = (PackedValue)((uint32_t)base->value +
                                    (uint32_t)(evaluateKingProximity(position, BLACK) * BOTH_HALVES));
    }

    // Advanced men: a plain integer, so it lands in the opening half only.
    const int32_t whiteAdvanced = bitCount(position->piecesOfColor[WHITE] & ranksFiveToEight);
    const int32_t blackAdvanced = bitCount(position->piecesOfColor[BLACK] & ranksOneToFour);
    // A negative difference borrows from the high half, but getEndgameValue rounds that back: a
    // plain -30 reads as opening -30 and endgame 0.
    base->value = (PackedValue)(
        (uint32_t)base->value +
        (uint32_t)(getAdvancedMenValue(whiteAdvanced, base->advancedPieceWeight[WHITE]) -
                   getAdvancedMenValue(blackAdvanced, base->advancedPieceWeight[BLACK])));

    // Threats.
    if (base->threatCount[WHITE] >= THREATS_FOR_BONUS) {
        base->value = (PackedValue)((uint32_t)base->value + (uint32_t)THREAT_BONUS);
    }
    if (base->threatCount[BLACK] >= THREATS_FOR_BONUS) {
        base->value = (PackedValue)((uint32_t)base->value - (uint32_t)THREAT_BONUS);
    }
}

// Both tables must be given, while the evaluation cache is optional. A cache hit skips the pawn,
// piece and king work entirely.
int32_t evaluatePosition(Position* position, PawnHashInfo* pawnTable,
                         KingSafetyHashInfo* kingSafetyTable) {
    const uint64_t key = position->hashValue;
    EvaluationCacheBucket* cache = evaluationCache;
    EvaluationCacheEntry* bucket = cache != nullptr ? cache[key & EVALUATION_CACHE_MASK].entries : nullptr;
    // Key 0 is not looked up, because a cleared entry could match it.
    if (bucket != nullptr && key != 0) {
        for (int32_t way = 0; way < EVALUATION_CACHE_WAYS; way++) {
            if (bucket[way].key == key) return finishValue(position, bucket[way].value);
        }
    }
    prefetchKingShelters(position, kingSafetyTable);
    EvaluationBase base;
    base.kingSafetyTable = kingSafetyTable;
    fillPawnPart(position, pawnTable, &base);
    // Dead draws are not kept: the bitbase answers them as fast.
    if (isKpkMaterial(position) && probeKpkBitbase(position) == 0) return 0;
    evaluatePositionalTerms(position, &base);
    if (bucket != nullptr) {
        // Moves every entry down one way, from the last to the first so that none is overwritten
        // before it is copied. The oldest entry drops out and the new one takes way 0.
        for (int32_t way = EVALUATION_CACHE_WAYS - 1; way > 0; way--) bucket[way] = bucket[way - 1];
        // Stores the sum without the common terms, as the lookup above expects; storing the final
        // value would count those terms twice on a hit.
        bucket[0] = {key, base.value};
    }
    return getFinalValue(position, &base);
}

// A nonPawnCount of 1 means the king alone, so any piece on either side rules the position out, as
// does an en passant square.
bool isKpkMaterial(const Position* position) {
    return position->pieceCount[WHITE] <= 2 && position->pieceCount[BLACK] <= 2 &&
           nonPawnCount(position, WHITE) == 1 && nonPawnCount(position, BLACK) == 1 &&
           position->pawnCount[WHITE] <= 1 && position->pawnCount[BLACK] <= 1 &&
           position->enPassantSquare == NO_SQUARE;
}

void resetEvaluationCache(EvaluationCacheBucket* cache) {
    for (int32_t i = 0; i < EVALUATION_CACHE_BUCKETS; i++) cache[i] = EvaluationCacheBucket{};
}

// Clearing the keys is enough, since fillPawnPart reads the other fields only after a match on a
// nonzero key.
void resetPawnHashtable(PawnHashInfo* table) {
    for (int32_t i = 0; i < PAWN_HASHTABLE_SIZE; i++) table[i].hashKey = 0;
}

void resetKingSafetyHashtable(KingSafetyHashInfo* table) {
    for (int32_t i = 0; i < KING_SAFETY_HASHTABLE_SIZE; i++) table[i].word = 0;
}
