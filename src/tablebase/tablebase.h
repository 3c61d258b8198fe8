// The engine's entry to the endgame tablebases: module start-up, the tree
// from material to table, and the probe that scores a position.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "tablebase/catalog.h"

constexpr int32_t TB_NO_RESULT = 0x8000;
constexpr int32_t TB_VALUE_UNKNOWN = 32767;
// Material counts: White P N B R Q, then Black P N B R Q.
constexpr int32_t MATERIAL_LEVELS = 10;
constexpr int32_t MAX_TREE_PIECES = 4;  // non-king pieces of a table

// Start-up: the probe lock, and the "-e" directories when given.
int initTablebaseModule();
// Score of the position for the side to move, or TB_NO_RESULT.
int32_t probeTablebase(const Position* position);

// Leaf of the material tree: +id, -id (colours exchanged) or 0.
int32_t findTableId(const int32_t* counts);
int isTableRegistered(int32_t id, int32_t side);
int isTableSideRegistered(int32_t id, int32_t side);
int isChunkRegistered(int32_t id, int32_t side, int32_t chunk);
void squaresOfBitboard(Bitboard set, int32_t* count, int32_t* squares);
// A table value in moves to a score in the engine's mate convention.
inline int32_t tablebaseScore(int32_t t) { return t <= 0 ? -2 * t - 30000 : 30001 - 2 * t; }
void buildPieceCountTree();
// Enters a registered table; 0 when its material has no leaf.
int enterTableInTree(const TableDescriptor* table);
int setTreeLeaf(int32_t value, const int32_t* counts);
void parseMaterialCounts(const char* name, int32_t* counts);
const char* parseSideCounts(int32_t* counts, const char* text);
// The score a stored table value gives (TB_NO_RESULT for TB_VALUE_UNKNOWN).
int32_t scoreOfTableValue(int32_t value);
