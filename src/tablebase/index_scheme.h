// The common numbering of table entries: board normalisation, king-pair
// numbers, the allowed squares of each piece kind beside the other king and
// the block starts of every enumerated group, built once before the first
// registration and read-only afterwards.
#pragma once

#include <cstdint>

constexpr int32_t TB_NO_EP = 127;

// Piece kinds select the allowed-square and block-start tables.
constexpr int32_t KIND_FREE_PAWN = 0;
constexpr int32_t KIND_PAWN = 1;
constexpr int32_t KIND_KNIGHT = 2;
constexpr int32_t KIND_BISHOP = 3;
constexpr int32_t KIND_ROOK = 4;
constexpr int32_t KIND_QUEEN = 5;
constexpr int32_t PIECE_KIND_COUNT = 6;

constexpr int32_t KING_PAIR_NONE = 4000;
constexpr int32_t PAWN_KING_PAIRS = 1806;
constexpr int32_t PAWNLESS_KING_PAIRS = 462;
constexpr uint8_t SQUARE_NOT_ALLOWED = 255;
// A group has at most three pieces.
constexpr int32_t MAX_GROUP_PIECES = 3;
// Squares a2..h7 that a pawn may stand on.
constexpr int32_t PAWN_SQUARE_COUNT = 48;
constexpr int32_t FIRST_PAWN_SQUARE = 8;
constexpr int32_t LAST_PAWN_SQUARE = 55;
constexpr int32_t CAPTURE_CODE_COUNT = 14;
// Other pawns in the en-passant numbering run over the 48 pawn squares less
// capturer, double-stepped pawn, en-passant square and origin square.
constexpr int32_t EN_PASSANT_PAWN_SQUARES = 44;
// Returned for arguments that are no legal position (e.g. touching kings);
// never below an entry count, so it never reads a table.
constexpr uint64_t INDEX_OUT_OF_RANGE = ~(uint64_t)0;

// Fixed square tables.
inline constexpr int32_t fileMirror(int32_t square) { return (square & 7) >= 4 ? 7 : 0; }
inline constexpr int32_t invertMask(int32_t invert) { return invert ? 56 : 0; }
inline constexpr int32_t quadrantMask(int32_t square) {
    return ((square & 7) >= 4 ? 7 : 0) | ((square >> 3) >= 4 ? 56 : 0);
}
inline constexpr bool inTriangle(int32_t square) {
    return (square & 7) <= 3 && (square >> 3) <= (square & 7);
}
inline constexpr bool offDiagonal(int32_t square) { return (square & 7) != (square >> 3); }
inline constexpr bool onOrBelowDiagonal(int32_t square) { return (square & 7) >= (square >> 3); }
inline constexpr int32_t transposeSquare(int32_t square) { return (square & 7) * 8 + (square >> 3); }

inline constexpr uint64_t choose2(uint64_t n) { return n < 2 ? 0 : n * (n - 1) / 2; }
inline constexpr uint64_t choose3(uint64_t n) { return n < 3 ? 0 : n * (n - 1) * (n - 2) / 6; }
inline constexpr uint64_t chooseRun(uint64_t n, int32_t m) {
    return m == 1 ? n : (m == 2 ? choose2(n) : choose3(n));
}

// One digit of a run of like men: their ranks (sorted here, in place)
// r1 < r2 < r3 give r1 + choose(r2, 2) + choose(r3, 3).
inline uint64_t runDigit(uint32_t* ranks, int32_t count) {
    for (int32_t i = 1; i < count; i++) {
        for (int32_t j = i; j > 0 && ranks[j] < ranks[j - 1]; j--) {
            const uint32_t t = ranks[j];
            ranks[j] = ranks[j - 1];
            ranks[j - 1] = t;
        }
    }
    uint64_t digit = count > 0 ? ranks[0] : 0;
    if (count > 1) digit += choose2(ranks[1]);
    if (count > 2) digit += choose3(ranks[2]);
    return digit;
}

inline uint32_t countBelow(const int32_t* squares, int32_t count, int32_t square) {
    uint32_t below = 0;
    for (int32_t i = 0; i < count; i++) below += squares[i] < square ? 1 : 0;
    return below;
}

// Pair numbers: [reference king][other king].
extern int16_t pawnKingPairs[64][64];
extern int16_t pawnlessKingPairs[64][64];
// [kind][other king][square]: the square's ordinal among the allowed ones.
extern uint8_t allowedSquares[PIECE_KIND_COUNT][64][64];
extern uint8_t allowedCount[PIECE_KIND_COUNT][64];

// A group signature: up to three kinds, largest first, with the pair table.
struct GroupSignature {
    int32_t kinds[MAX_GROUP_PIECES];
    int32_t count;
    uint8_t pawnPairs;
};

// The block starts of one signature: entry p is the first group index of
// king pair p; total is the number of group index values.
struct BlockStartTable {
    const uint64_t* start;
    uint64_t total;
};

// Builds every table once per process.
void buildIndexTables();
// The block starts of a signature (kinds in any order); null when the
// signature has no table.
const BlockStartTable* findBlockStartTable(const int32_t* kinds, int32_t count, uint8_t pawnPairs);

// Squares allowed to kind beside the other king b, less one when the
// reference king's square a is itself among them.
inline uint32_t freeSquareCount(int32_t kind, int32_t a, int32_t b) {
    return allowedCount[kind][b] - (allowedSquares[kind][b][a] != SQUARE_NOT_ALLOWED ? 1 : 0);
}
// Ordinal of a group piece on s (reference king a, other king b).
inline uint32_t groupOrdinal(int32_t kind, int32_t a, int32_t b, int32_t s) {
    const uint32_t ordinal = allowedSquares[kind][b][s];
    return ordinal - (a < s && allowedSquares[kind][b][a] != SQUARE_NOT_ALLOWED ? 1 : 0);
}

// 0..6 for captures towards the a-file, 7..13 towards the h-file.
inline int32_t captureCode(int32_t sideToMove, int32_t capturer, int32_t enPassantSquare) {
    if (sideToMove == 0) return enPassantSquare == capturer + 7 ? (capturer & 7) - 1 : (capturer & 7) + 7;
    return capturer == enPassantSquare + 9 ? (capturer & 7) - 1 : (capturer & 7) + 7;
}

// Sub-index of an en-passant position, squares normalised; the side to move's
// pawns first. Returns INDEX_OUT_OF_RANGE when no pawn can capture.
uint64_t enPassantSubIndex(int32_t sideToMove, const int32_t* ownPawns, int32_t ownCount, const int32_t* otherPawns,
                           int32_t otherCount, int32_t enPassantSquare);
