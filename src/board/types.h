// Shared encodings of the board: squares, colours, piece codes, moves.
#pragma once

#include <cstdint>

#include "util/piece_codes.h"

// Encodes squares, piece codes and moves as plain integers that masks and shifts take apart. A
// square is file + 8 * rank, a piece code carries its colour in bit 0, and a move keeps its
// identity in the low 16 bits with an ordering value above them.
typedef uint64_t Bitboard;
typedef int32_t Move;
typedef int32_t PackedValue;

constexpr int32_t NO_SQUARE = -1;

// Squares a1 = 0 .. h8 = 63.
enum Square : int32_t {
    A1, B1, C1, D1, E1, F1, G1, H1,
    A2, B2, C2, D2, E2, F2, G2, H2,
    A3, B3, C3, D3, E3, F3, G3, H3,
    A4, B4, C4, D4, E4, F4, G4, H4,
    A5, B5, C5, D5, E5, F5, G5, H5,
    A6, B6, C6, D6, E6, F6, G6, H6,
    A7, B7, C7, D7, E7, F7, G7, H7,
    A8, B8, C8, D8, E8, F8, G8, H8
};

constexpr int32_t CASTLING_WHITE_SHORT = 1;
constexpr int32_t CASTLING_WHITE_LONG = 2;
constexpr int32_t CASTLING_BLACK_SHORT = 4;
constexpr int32_t CASTLING_BLACK_LONG = 8;

constexpr Move NO_MOVE = 1600;  // a1 to b4: no piece can play it

// Values
constexpr int32_t VALUE_MATED = -30000;
constexpr int32_t VALUE_MATE_BOUND = 29899;  // beyond this a value is a mate value
constexpr int32_t DEPTH_RESOLUTION = 2;
constexpr int32_t MAX_DEPTH = 64;

inline constexpr int32_t fileOf(int32_t square) { return square & 7; }
inline constexpr int32_t rankOf(int32_t square) { return square >> 3; }
inline constexpr int32_t makeSquare(int32_t file, int32_t rank) { return file + 8 * rank; }
inline constexpr int32_t opponentColor(int32_t color) { return 1 - color; }

// Piece code tests
inline constexpr bool pieceIsKing(int32_t code) { return (code & 14) == KING; }
inline constexpr bool pieceIsPawn(int32_t code) { return (code & 14) == PAWN; }
inline constexpr bool pieceIsKnight(int32_t code) { return (code & 14) == KNIGHT; }
// Bit 1 marks the sliders. Bits 1 and 2 together mean rook lines, bits 1 and 3 together mean
// bishop lines, and a code with all three bits passes both tests.
inline constexpr bool pieceIsSlider(int32_t code) { return (code & 2) != 0; }
inline constexpr bool pieceMovesLikeRook(int32_t code) { return (code & 6) == 6; }
inline constexpr bool pieceMovesLikeBishop(int32_t code) { return (code & 10) == 10; }
inline constexpr int32_t pieceType(int32_t code) { return code & 14; }
inline constexpr int32_t pieceColor(int32_t code) { return code & 1; }

// Moves: from bits 0-5, to bits 6-11, promotion type bits 12-15, ordering value bits 16-31.
inline constexpr Move packMove(int32_t from, int32_t to, int32_t promotion) {
    return from | (to << 6) | (promotion << 12);
}
// The value is cut to 16 bits, so a negative one is stored in two's complement and does not
// disturb the move bits.
inline constexpr Move packMoveWithValue(int32_t from, int32_t to, int32_t promotion, int32_t value) {
    return (Move)((uint32_t)packMove(from, to, promotion) | ((uint32_t)(value & 0xFFFF) << 16));
}
inline constexpr int32_t moveFrom(Move move) { return move & 63; }
inline constexpr int32_t moveTo(Move move) { return (move >> 6) & 63; }
inline constexpr int32_t movePromotion(Move move) { return (move >> 12) & 15; }
// Reads the ordering value as unsigned: a stored -5 comes back as 65531 here and as -5 from
// moveSignedValue.
inline constexpr int32_t moveValue(Move move) { return (int32_t)(((uint32_t)move >> 16) & 0xFFFF); }
inline constexpr int32_t moveSignedValue(Move move) { return (int16_t)(uint16_t)((uint32_t)move >> 16); }
inline constexpr void setMoveValue(Move* move, int32_t value) {
    *move = (Move)(((uint32_t)*move & 0xFFFFu) | ((uint32_t)(value & 0xFFFF) << 16));
}
inline constexpr Move withMoveValue(Move move, int32_t value) {
    return (Move)(((uint32_t)move & 0xFFFFu) | ((uint32_t)(value & 0xFFFF) << 16));
}
// Ignores the ordering value, so a move from a list matches the same move stored without one.
inline constexpr int32_t movesEqual(Move a, Move b) { return ((a ^ b) & 0xFFFF) == 0 ? 1 : 0; }
inline constexpr Move moveForStorage(Move move) { return move; }
inline constexpr Move moveLow16(Move move) { return move & 0xFFFF; }

// Comparator for sorting moves by ordering value, highest first.
inline int compareMoveValues(const void* a, const void* b) {
    return moveSignedValue(*(const Move*)b) - moveSignedValue(*(const Move*)a);
}
