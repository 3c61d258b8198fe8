// Square-set tables and attack lookups, built once by initBitboardModule.
#pragma once

#include "board/types.h"

#if defined(__BMI2__)
#include <immintrin.h>
#endif

struct RookMagic {
    Bitboard mask;
    uint64_t magic;
    Bitboard attacks[4096];
};

struct BishopMagic {
    Bitboard mask;
    uint64_t magic;
    Bitboard attacks[512];
};

// What a slider lookup reads before its attack set: the square's mask and
// multiplier, and where its attack sets start. The records above keep them
// at the head of each square's big table, a cache line and a page of their
// own; side by side here, the 64 of a kind share a few lines that stay cached.
struct MagicLookup {
    Bitboard mask;
    uint64_t magic;
    const Bitboard* attacks;
};

// With the processor's bit-extract instruction (TARVOSK_BMI2) a slider's index
// is its mask's occupied squares packed together, so each square needs only
// 2^(mask size) sets and all squares' sets lie back to back, with no
// multiplication. A set is kept as its squares' bits packed in the order of
// the square's rays (a rook sees at most 14 squares, a bishop 13) and spread
// back by the bit-deposit instruction: 200 KB for the rooks instead of the
// 2 MB of fixed-shift tables, whose index spreads over all 4096 sets of a
// square. The fixed-shift records are still built; the program reads them
// where the instruction is missing.
constexpr int32_t ROOK_DENSE_ATTACK_COUNT = 102400;
constexpr int32_t BISHOP_DENSE_ATTACK_COUNT = 5248;

struct DenseSliderLookup {
    Bitboard mask;
    Bitboard rays;  // every square the slider reaches on an empty board
    const uint16_t* sets;
};

struct ChunkSquareList {
    int32_t count;
    uint8_t squares[16];
};

constexpr int32_t ROOK_MAGIC_SHIFT = 52;
constexpr int32_t BISHOP_MAGIC_SHIFT = 55;
constexpr int32_t TAXI_RING_COUNT = 15;
constexpr int32_t EMPTY_BOARD_ROWS = 26;

// Rank-span rows of emptyBoardAttacks (not attack sets).
constexpr int32_t ROW_RANKS_BELOW_A = 22;
constexpr int32_t ROW_RANKS_ABOVE_A = 23;
constexpr int32_t ROW_RANKS_ABOVE_B = 24;
constexpr int32_t ROW_RANKS_BELOW_B = 25;

extern int32_t fileDistance[64][64];
extern int32_t rankDistance[64][64];
extern int32_t kingDistance[64][64];
extern int32_t taxiDistance[64][64];

extern Bitboard squareBit[64];
extern Bitboard squareClearMask[64];
extern int8_t highestBitTable[65536];
extern uint8_t bitCountTable[65536];
extern Bitboard fileMask[8];
extern Bitboard rankMask[8];
extern Bitboard darkSquares;
extern Bitboard lightSquares;
extern Bitboard notFileA;
extern Bitboard notFileH;
extern Bitboard edgeSquares;
extern Bitboard seventhRank[2];
extern Bitboard taxiDistanceRings[TAXI_RING_COUNT][64];
extern Bitboard emptyBoardAttacks[EMPTY_BOARD_ROWS][64];
extern Bitboard squaresBetween[64][64];
extern Bitboard squaresBehind[64][64];
extern Bitboard castlingTargets[2][16][256];
extern ChunkSquareList chunkSquareLists[4][65536];
extern RookMagic rookMagics[64];
extern BishopMagic bishopMagics[64];
extern MagicLookup rookLookups[64];
extern MagicLookup bishopLookups[64];
#if defined(__BMI2__)
extern uint16_t rookDenseAttacks[ROOK_DENSE_ATTACK_COUNT];
extern uint16_t bishopDenseAttacks[BISHOP_DENSE_ATTACK_COUNT];
extern DenseSliderLookup rookDenseLookups[64];
extern DenseSliderLookup bishopDenseLookups[64];
#endif

extern const uint64_t ROOK_MAGIC_NUMBERS[64];
extern const uint64_t BISHOP_MAGIC_NUMBERS[64];

// Fills the four distance tables; runs before every module.
void initDistanceTables();
int initBitboardModule();

#if defined(__BMI2__)
inline Bitboard rookAttacks(int32_t square, Bitboard occupancy) {
    const DenseSliderLookup& d = rookDenseLookups[square];
    return _pdep_u64(d.sets[_pext_u64(occupancy, d.mask)], d.rays);
}
inline Bitboard bishopAttacks(int32_t square, Bitboard occupancy) {
    const DenseSliderLookup& d = bishopDenseLookups[square];
    return _pdep_u64(d.sets[_pext_u64(occupancy, d.mask)], d.rays);
}
#else
inline Bitboard rookAttacks(int32_t square, Bitboard occupancy) {
    const MagicLookup& m = rookLookups[square];
    return m.attacks[((occupancy & m.mask) * m.magic) >> ROOK_MAGIC_SHIFT];
}
inline Bitboard bishopAttacks(int32_t square, Bitboard occupancy) {
    const MagicLookup& m = bishopLookups[square];
    return m.attacks[((occupancy & m.mask) * m.magic) >> BISHOP_MAGIC_SHIFT];
}
#endif
inline Bitboard queenAttacks(int32_t square, Bitboard occupancy) {
    return rookAttacks(square, occupancy) | bishopAttacks(square, occupancy);
}
inline Bitboard kingAttacks(int32_t square) { return emptyBoardAttacks[KING][square]; }
inline Bitboard knightAttacks(int32_t square) { return emptyBoardAttacks[KNIGHT][square]; }

inline Bitboard pawnPushTargets(int32_t color, int32_t square, Bitboard occupancy) {
    if (color == WHITE) {
        if (square >= 56) return 0;
        const int32_t ahead = square + 8;
        if (occupancy & squareBit[ahead]) return 0;
        Bitboard result = squareBit[ahead];
        if (rankOf(square) == 1 && !(occupancy & squareBit[ahead + 8])) result |= squareBit[ahead + 8];
        return result;
    }
    if (square < 8) return 0;
    const int32_t ahead = square - 8;
    if (occupancy & squareBit[ahead]) return 0;
    Bitboard result = squareBit[ahead];
    if (rankOf(square) == 6 && !(occupancy & squareBit[ahead - 8])) result |= squareBit[ahead - 8];
    return result;
}

// Highest set square first; move order everywhere follows from this.
// -1 for the empty set.
inline int32_t highestSquare(Bitboard set) {
    return set != 0 ? 63 - __builtin_clzll(set) : -1;
}

inline int32_t popHighestSquare(Bitboard* set) {
    if (*set == 0) return -1;
    const int32_t square = 63 - __builtin_clzll(*set);
    *set ^= (Bitboard)1 << square;
    return square;
}

// Counted in registers, not from the 64K-entry table, whose reads missed the
// first-level cache in the evaluation's many counts; by the processor's own
// instruction where the build allows it (TARVOSK_POPCNT, on in the 64-bit build).
inline int32_t bitCount(Bitboard set) {
#if defined(__POPCNT__)
    return __builtin_popcountll(set);
#elif UINTPTR_MAX > 0xFFFFFFFFu
    set = set - ((set >> 1) & 0x5555555555555555ULL);
    set = (set & 0x3333333333333333ULL) + ((set >> 2) & 0x3333333333333333ULL);
    set = (set + (set >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return (int32_t)((set * 0x0101010101010101ULL) >> 56);
#else
    // Two 32-bit halves: no 64-bit multiply on the 32-bit build.
    uint32_t lo = (uint32_t)set;
    uint32_t hi = (uint32_t)(set >> 32);
    lo = lo - ((lo >> 1) & 0x55555555u);
    hi = hi - ((hi >> 1) & 0x55555555u);
    lo = (lo & 0x33333333u) + ((lo >> 2) & 0x33333333u);
    hi = (hi & 0x33333333u) + ((hi >> 2) & 0x33333333u);
    const uint32_t sum = ((lo + (lo >> 4)) & 0x0F0F0F0Fu) + ((hi + (hi >> 4)) & 0x0F0F0F0Fu);
    return (int32_t)((sum * 0x01010101u) >> 24);
#endif
}

inline int32_t testSquare(Bitboard set, int32_t square) { return (int32_t)((set >> square) & 1); }

inline Bitboard whitePawnAttacks(Bitboard set) {
    return ((set & notFileA) << 7) | ((set & notFileH) << 9);
}
inline Bitboard blackPawnAttacks(Bitboard set) {
    return ((set & notFileA) >> 9) | ((set & notFileH) >> 7);
}
inline Bitboard shiftWest(Bitboard set) { return (set & notFileA) >> 1; }
inline Bitboard shiftEast(Bitboard set) { return (set & notFileH) << 1; }
inline Bitboard rankNeighbours(Bitboard set) { return shiftWest(set) | shiftEast(set); }
inline Bitboard kingStepsOfSet(Bitboard set) {
    Bitboard result = 0;
    int32_t square;
    while ((square = popHighestSquare(&set)) >= 0) result |= kingAttacks(square);
    return result;
}
