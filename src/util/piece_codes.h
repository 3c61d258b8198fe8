// Colours and piece codes: the letter tables of the text tools are indexed
// by them, and every board module builds on them.
#pragma once

#include <cstdint>

enum Color : int32_t { WHITE = 0, BLACK = 1 };

// Piece types; a piece code is type | colour.
constexpr int32_t NO_PIECE = 0;
constexpr int32_t KING = 4;
constexpr int32_t ROOK = 6;
constexpr int32_t KNIGHT = 8;
constexpr int32_t BISHOP = 10;
constexpr int32_t PAWN = 12;
constexpr int32_t QUEEN = 14;

constexpr int32_t WHITE_KING = KING | WHITE;
constexpr int32_t BLACK_KING = KING | BLACK;
constexpr int32_t WHITE_ROOK = ROOK | WHITE;
constexpr int32_t BLACK_ROOK = ROOK | BLACK;
constexpr int32_t WHITE_KNIGHT = KNIGHT | WHITE;
constexpr int32_t BLACK_KNIGHT = KNIGHT | BLACK;
constexpr int32_t WHITE_BISHOP = BISHOP | WHITE;
constexpr int32_t BLACK_BISHOP = BISHOP | BLACK;
constexpr int32_t WHITE_PAWN = PAWN | WHITE;
constexpr int32_t BLACK_PAWN = PAWN | BLACK;
constexpr int32_t WHITE_QUEEN = QUEEN | WHITE;
constexpr int32_t BLACK_QUEEN = QUEEN | BLACK;
