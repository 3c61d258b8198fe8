// Endgame recognisers: for material classes that are often drawn, a look at
// the actual position (defending king in front of the pawns, rook-file pawns,
// wrong-coloured bishop) that may lower the leading side's chance.
#pragma once

#include <cstdint>

#include "board/position.h"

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

// Each side has exactly one bishop, on squares of different colours.
bool hasOppositeBishops(const Position* position);
// The recogniser's chance 0..16 for the strong side x in the actual position.
int32_t getRecognizerChance(const Position* position, int32_t recognizer, int32_t x);
