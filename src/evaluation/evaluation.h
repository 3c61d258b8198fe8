// The static evaluation: entry points, the shared working record of all
// terms, the per-thread cache entries and the final blend by game phase.
#pragma once

#include <cstdint>

#include "board/packed_value.h"
#include "board/position.h"
#include "board/types.h"

constexpr int32_t PAWN_HASHTABLE_SIZE = 65536;          // entries, indexed by 16 key bits
constexpr uint64_t PAWN_HASHTABLE_MASK = PAWN_HASHTABLE_SIZE - 1;
constexpr int32_t KING_SAFETY_HASHTABLE_SIZE = 524288;  // entries, indexed by 19 key bits
constexpr uint64_t KING_SAFETY_HASHTABLE_MASK = KING_SAFETY_HASHTABLE_SIZE - 1;

// Chance factor scale: 16 gives the endgame half its full weight.
constexpr int32_t CHANCE_FULL = 16;
constexpr int32_t ADVANCED_MEN_CURVE_SIZE = 16;

// One entry of a thread's pawn cache: the pawn-only sets and the pawn score.
struct PawnHashInfo {
    uint64_t hashKey;  // pawnHashValue of the filling position; 0 = empty
    Bitboard pawnAttacks[2];
    Bitboard passedPawns[2];
    Bitboard weakSquares[2];
    Bitboard reachableAttacks[2];
    uint8_t hasPassedPawnChances[2];
    PackedValue pawnStructureValue;  // White's point of view
    int32_t pawnColorWeight[4];
};

// One entry of a thread's pawn-shelter cache, packed in one word so that
// twice as many entries share a cache line: the key bits above the index
// (the index bits are the slot's own), a filled flag and the biased value.
struct KingSafetyHashInfo {
    uint64_t word;  // 0 = empty
};
constexpr uint64_t KING_SAFETY_FILLED = 1ULL << 18;
constexpr uint64_t KING_SAFETY_VALUE_MASK = KING_SAFETY_FILLED - 1;
constexpr int32_t KING_SAFETY_VALUE_BIAS = 1 << 17;  // values from -2^17 to 2^17 - 1
static_assert(KING_SAFETY_FILLED <= KING_SAFETY_HASHTABLE_MASK, "the flag must sit in the index bits");

// Working record of one evaluation; lives on the caller's stack.
struct EvaluationBase {
    Bitboard pawnFrontFill[2];
    Bitboard reachableAttacks[2];
    Bitboard pawnAttacks[2];
    Bitboard doubledPawns[2];
    Bitboard passedPawns[2];
    Bitboard candidatePawns[2];
    uint8_t hasPassedPawnChances[2];
    Bitboard weakPawns[2];
    Bitboard unpassableSquares[2];
    Bitboard mobilityArea[2];
    Bitboard pawnUndefended[2];
    Bitboard weakSquares[2];
    Bitboard kingZone[2];
    Bitboard attackedSquares[2];
    int32_t kingAttackerCount[2];  // by attacking colour
    int32_t threatCount[2];        // by threatening colour
    int32_t kingAttackWeight[2];   // by attacking colour
    int32_t advancedPieceWeight[2];
    int32_t pawnColorWeight[4];
    uint8_t kingSafetyActive[2];
    KingSafetyHashInfo* kingSafetyTable;
    PackedValue value;  // accumulator, White's point of view
};

extern const PackedValue sideToMoveBonus[2];
extern const int32_t advancedMenCurve[ADVANCED_MEN_CURVE_SIZE];

// Starts loading the pawn cache entry of the key (it may span two cache lines).
inline void prefetchPawnEntry(const PawnHashInfo* table, uint64_t key) {
    const PawnHashInfo* entry = &table[key & PAWN_HASHTABLE_MASK];
    __builtin_prefetch(entry);
    __builtin_prefetch(reinterpret_cast<const char*>(entry + 1) - 1);
}

// A search evaluates many positions more than once: re-searches, the
// quiescence stand-pat of a position the futility test evaluated, and
// transpositions. The positional value (everything before the final step)
// depends on the position alone, so each search slot keeps the latest ones by
// the full position key; the final step reads the bishop-pair options and runs
// every time. A key of 0 is never a hit, so a zeroed cache is an empty one.
struct EvaluationCacheEntry {
    uint64_t key;
    PackedValue value;
};
// Four entries share a cache line, newest first: one line read finds any of
// them, and a new value pushes out the oldest.
constexpr int32_t EVALUATION_CACHE_WAYS = 4;
struct alignas(64) EvaluationCacheBucket {
    EvaluationCacheEntry entries[EVALUATION_CACHE_WAYS];
};
constexpr int32_t EVALUATION_CACHE_BUCKETS = 1 << 14;
constexpr uint64_t EVALUATION_CACHE_MASK = EVALUATION_CACHE_BUCKETS - 1;
// The calling thread's cache: its search slot's, which lives as long as the
// program, so that a new search thread neither allocates nor clears one inside
// the clock. A thread that is no search slot evaluates without one (null).
// Constant-initialised, so that other files read it directly, not through a
// thread-local wrapper (which the sanitizer build takes for a null store).
extern thread_local constinit EvaluationCacheBucket* evaluationCache;
inline void useEvaluationCache(EvaluationCacheBucket* cache) { evaluationCache = cache; }
void resetEvaluationCache(EvaluationCacheBucket* cache);

// Starts loading the calling thread's evaluation cache bucket of the key.
inline void prefetchEvaluationEntry(uint64_t key) {
    EvaluationCacheBucket* cache = evaluationCache;
    if (cache != nullptr) __builtin_prefetch(&cache[key & EVALUATION_CACHE_MASK]);
}

// Builds the evaluation's start-up tables (piece-square tables included). Returns 0.
int initEvaluationModule();

// Value of the position for the side to move; the two caches are the calling
// thread's own and are read and written.
int32_t evaluatePosition(Position* position, PawnHashInfo* pawnTable,
                         KingSafetyHashInfo* kingSafetyTable);
// Material, placement, side-to-move bonus and bishop pairs only, blended like
// the full evaluation (futility decisions).
int32_t getQuickEvaluation(const Position* position);
// The positional body (attack part and every term after the pawn part) on a
// base whose pawn part is filled; adds to base->value.
void evaluatePositionalTerms(Position* position, EvaluationBase* base);
// The attack part of a base whose pawn part is filled: mobility areas,
// undefended men, king zones, attacked squares from the pawns, counters at 0.
void setupAttackPart(const Position* position, EvaluationBase* base);
// Final step on a filled base: balance, bonus, bishop pairs, chance, blend, sign.
int32_t getFinalValue(const Position* position, const EvaluationBase* base);
// Chance factor and blend of a packed value (White's view, no negation).
int32_t interpolateByPhase(PackedValue value, const Position* position);
// 0..16, for the side that leads by the endgame value.
int32_t getChanceFactor(const Position* position, int32_t endgameValue);
bool hasBishopPair(const Position* position, int32_t color);
// One colour's advanced-men term: men of the colour beyond the middle and the
// extra weight of its rooks and queens there.
int32_t getAdvancedMenValue(int32_t men, int32_t pieceWeight);
int32_t calculatePhase(const Position* position);
int32_t getPhaseWeightOfColor(const Position* position, int32_t color);

// Each side has its king and at most one pawn, and no en-passant square.
bool isKpkMaterial(const Position* position);

void resetPawnHashtable(PawnHashInfo* table);
void resetKingSafetyHashtable(KingSafetyHashInfo* table);
