// The material table: for every pair of material codes the chance that the
// leading side can win (0..16, scaling the endgame half of the blend), and the
// recogniser that looks at the actual position for drawish material classes.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "board/types.h"

// One side's material code, 9 bits: Q (bit 0), rooks (bits 1-2), a bishop on
// a light square (bit 3), one on a dark square (bit 4), knights (bits 5-6),
// pawns (bits 7-8); counts of 3 stand for three or more.
constexpr int32_t MATERIAL_CODE_COUNT = 512;
constexpr int32_t MATERIAL_QUEEN_SHIFT = 0;
constexpr int32_t MATERIAL_ROOK_SHIFT = 1;
constexpr int32_t MATERIAL_LIGHT_BISHOP_SHIFT = 3;
constexpr int32_t MATERIAL_DARK_BISHOP_SHIFT = 4;
constexpr int32_t MATERIAL_KNIGHT_SHIFT = 5;
constexpr int32_t MATERIAL_PAWN_SHIFT = 7;
constexpr int32_t MATERIAL_LIGHT_BISHOP = 1 << MATERIAL_LIGHT_BISHOP_SHIFT;
constexpr int32_t MATERIAL_DARK_BISHOP = 1 << MATERIAL_DARK_BISHOP_SHIFT;
constexpr int32_t MATERIAL_COUNT_CAP = 3;  // two-bit counts
constexpr int32_t MATERIAL_SIGNATURE_HALF_SHIFT = 16;
constexpr uint32_t MATERIAL_SIGNATURE_NO_BISHOPS = 0xFFF;  // queens, rooks, knights
constexpr int32_t MATERIAL_INDEX_PAWN_SHIFT = 12;

// Recogniser numbers (0 = none), as the material table names them.
constexpr int32_t RECOGNIZER_NONE = 0;
constexpr int32_t RECOGNIZER_KING_AND_PAWNS = 1;
constexpr int32_t RECOGNIZER_TWO_KNIGHTS_AGAINST_PAWNS = 2;
constexpr int32_t RECOGNIZER_BISHOP_AND_PAWNS = 3;
constexpr int32_t RECOGNIZER_ROOK_PAWN_AGAINST_BISHOP = 4;
constexpr int32_t RECOGNIZER_ROOK_PAWN_AGAINST_ROOK = 5;
constexpr int32_t RECOGNIZER_ROOK_TWO_PAWNS_AGAINST_ROOK = 6;
constexpr int32_t RECOGNIZER_QUEEN_PAWN_AGAINST_QUEEN = 7;
constexpr int32_t RECOGNIZER_QUEEN_TWO_PAWNS_AGAINST_QUEEN = 8;

// Steps of the chance scale (16, full, is CHANCE_FULL).
constexpr int32_t CHANCE_NONE = 0;
constexpr int32_t CHANCE_TRACE = 1;
constexpr int32_t CHANCE_SLIGHT = 2;
constexpr int32_t CHANCE_LOW = 4;
constexpr int32_t CHANCE_HALF = 8;
constexpr int32_t CHANCE_GOOD = 12;

struct MaterialInfo {
    uint8_t chanceWhite;  // White's chance when White leads
    uint8_t chanceBlack;
    int32_t recognizerWhite;
    int32_t recognizerBlack;
};

// Entry [w + 512 * b] for White's code w and Black's code b.
extern MaterialInfo materialInfo[MATERIAL_CODE_COUNT * MATERIAL_CODE_COUNT];

// Fills every entry; once, at start-up.
void initMaterialInfo();

// Counts held in a material code.
inline constexpr int32_t materialQueens(int32_t code) { return (code >> MATERIAL_QUEEN_SHIFT) & 1; }
inline constexpr int32_t materialRooks(int32_t code) { return (code >> MATERIAL_ROOK_SHIFT) & 3; }
inline constexpr int32_t materialLightBishops(int32_t code) { return (code >> MATERIAL_LIGHT_BISHOP_SHIFT) & 1; }
inline constexpr int32_t materialDarkBishops(int32_t code) { return (code >> MATERIAL_DARK_BISHOP_SHIFT) & 1; }
inline constexpr int32_t materialKnights(int32_t code) { return (code >> MATERIAL_KNIGHT_SHIFT) & 3; }
inline constexpr int32_t materialPawns(int32_t code) { return (code >> MATERIAL_PAWN_SHIFT) & 3; }
// A code from counts; counts beyond the cap are capped.
int32_t makeMaterialCode(int32_t queens, int32_t rooks, int32_t lightBishops, int32_t darkBishops,
                         int32_t knights, int32_t pawns);

// One side's material code.
inline int32_t getMaterialCode(const Position* position, int32_t color) {
    const uint32_t half = (position->materialSignature >> (MATERIAL_SIGNATURE_HALF_SHIFT * color)) &
                          MATERIAL_SIGNATURE_NO_BISHOPS;
    const Bitboard bishops = position->piecesByCode[BISHOP | color];
    return materialInfoIndexTable[((uint32_t)position->pawnCount[color] << MATERIAL_INDEX_PAWN_SHIFT) | half] +
           ((bishops & lightSquares) != 0 ? MATERIAL_LIGHT_BISHOP : 0) +
           ((bishops & darkSquares) != 0 ? MATERIAL_DARK_BISHOP : 0);
}

inline int32_t getMaterialInfoIndex(const Position* position) {
    return getMaterialCode(position, WHITE) + MATERIAL_CODE_COUNT * getMaterialCode(position, BLACK);
}

// Whether the side with code a can win against code o; rec receives the
// recogniser number of a's class (only when afterExchange is false, in which
// case equal material is cancelled first and rec is left alone).
bool hasWinningMaterial(int32_t a, int32_t o, int32_t* recognizer, bool afterExchange);
// Takes equal material off both sides: like for like, then bishops of
// unlike colours, then bishops against knights. Pawns stay.
void cancelEqualMaterial(int32_t* a, int32_t* o);
// Chance of a side with pawns; of a side with pieces only.
int32_t getPawnChance(int32_t a, int32_t o);
int32_t getPiecesChance(int32_t a, int32_t o);

// The table's chance for the leading side, lowered by its recogniser.
int32_t getMaterialTableChance(const Position* position, int32_t leader);
