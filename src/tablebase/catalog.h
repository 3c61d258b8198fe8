// The fixed catalogue of the 440 tables, the run-time state of their files,
// and the piece lists that the index calculators read.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t TABLE_COUNT = 440;  // ids 1..440; row 0 is a placeholder
constexpr int32_t TABLE_ROWS = TABLE_COUNT + 1;
constexpr int32_t MAX_CHUNKS = 18;
constexpr int32_t CACHE_BUCKETS = 32;
constexpr int32_t TABLE_NAME_SIZE = 8;
// Ids above this have six men, which the search never probes.
constexpr int32_t LAST_FIVE_MEN_TABLE = 145;
// Six-men ids up to this hold two men besides the king on each side.
constexpr int32_t LAST_THREE_AGAINST_THREE_TABLE = 265;
constexpr int32_t LAST_FOUR_MEN_TABLE = 35;
constexpr int32_t LAST_THREE_MEN_TABLE = 5;

constexpr uint8_t TABLE_SYMMETRIC = 1;
constexpr uint8_t TABLE_WIDE_ENTRIES = 2;
constexpr uint8_t TABLE_SPLIT = 4;

// A chunk of a split table holds 2^31 entries (2^30 of two bytes).
constexpr int32_t CHUNK_ENTRY_SHIFT = 31;
constexpr int32_t WIDE_CHUNK_ENTRY_SHIFT = 30;

// Slots of a PieceSquareList: three per kind, then the king.
constexpr int32_t SLOT_PAWN = 0;
constexpr int32_t SLOT_KNIGHT = 3;
constexpr int32_t SLOT_BISHOP = 6;
constexpr int32_t SLOT_ROOK = 9;
constexpr int32_t SLOT_QUEEN = 12;
constexpr int32_t SLOT_KING = 15;
constexpr int32_t SLOTS_PER_KIND = 3;
constexpr int32_t PIECE_SQUARE_SLOTS = 16;

// Squares of one colour's men; slots beyond a kind's count are never read.
struct PieceSquareList {
    int32_t square[PIECE_SQUARE_SLOTS];
};

// Entry number of a position, lists and en-passant square in table colours.
typedef uint64_t (*IndexCalculator)(const PieceSquareList* white, const PieceSquareList* black,
                                    int32_t enPassantSquare, int32_t invert);

struct TableDescriptor {
    int32_t id;
    uint8_t flags;
    char name[TABLE_NAME_SIZE];
    uint64_t entryCount[2];
};

struct CompressedFile;
struct CacheEntry;

// Registration and cache state of one table (side 1 unused when symmetric).
struct TableFiles {
    char* path[2][MAX_CHUNKS];
    std::FILE* file[2][MAX_CHUNKS];
    CompressedFile* compressed[2][MAX_CHUNKS];
    CacheEntry** cacheBuckets[2];
};

extern const TableDescriptor tablebaseCatalog[TABLE_ROWS];
extern TableFiles tableFiles[TABLE_ROWS];

// The calculator of a table side; null for an id or side out of range.
IndexCalculator tableCalculator(int32_t id, int32_t side);

inline int32_t chunkCount(const TableDescriptor* table, int32_t side) {
    if (!(table->flags & TABLE_SPLIT)) return 1;
    const int32_t shift = (table->flags & TABLE_WIDE_ENTRIES) ? WIDE_CHUNK_ENTRY_SHIFT : CHUNK_ENTRY_SHIFT;
    return (int32_t)(table->entryCount[side] >> shift) + 1;
}
// The side whose file slots serve side (0 for symmetric tables).
inline int32_t fileSide(const TableDescriptor* table, int32_t side) {
    return (table->flags & TABLE_SYMMETRIC) ? 0 : side;
}
