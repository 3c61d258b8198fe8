// Attack, check, pin and legality tests over a position.
#pragma once

#include "board/bitboard.h"
#include "board/position.h"
#include "board/types.h"

// Pieces of colour that attack square, sliders seen through occupancy
// (allPieces, or a reduced set for x-ray questions). The piece on square
// itself is not examined.
inline Bitboard attackersOfSquare(const Position* position, int32_t square, int32_t color, Bitboard occupancy) {
    const Bitboard* byCode = position->piecesByCode;
    const Bitboard rookLike = byCode[ROOK | color] | byCode[QUEEN | color];
    const Bitboard bishopLike = byCode[BISHOP | color] | byCode[QUEEN | color];
    return (kingAttacks(square) & byCode[KING | color]) | (rookAttacks(square, occupancy) & rookLike) |
           (bishopAttacks(square, occupancy) & bishopLike) | (knightAttacks(square) & byCode[KNIGHT | color]) |
           (emptyBoardAttacks[PAWN | opponentColor(color)][square] & byCode[PAWN | color]);
}

// Whether colour attacks square through occupancy; cheapest tests first.
inline bool squareIsAttacked(const Position* position, int32_t square, int32_t color, Bitboard occupancy) {
    const Bitboard* byCode = position->piecesByCode;
    if (emptyBoardAttacks[PAWN | opponentColor(color)][square] & byCode[PAWN | color]) return true;
    if (knightAttacks(square) & byCode[KNIGHT | color]) return true;
    if (kingAttacks(square) & byCode[KING | color]) return true;
    const Bitboard rookLike = byCode[ROOK | color] | byCode[QUEEN | color];
    if ((emptyBoardAttacks[ROOK][square] & rookLike) && (rookAttacks(square, occupancy) & rookLike)) return true;
    const Bitboard bishopLike = byCode[BISHOP | color] | byCode[QUEEN | color];
    return (emptyBoardAttacks[BISHOP][square] & bishopLike) && (bishopAttacks(square, occupancy) & bishopLike);
}

// 1 when the king of the side to move is not attacked.
inline int activeColorNotInCheck(const Position* position) {
    const int32_t color = position->activeColor;
    return squareIsAttacked(position, position->kingSquare[color], opponentColor(color), position->allPieces) ? 0
                                                                                                               : 1;
}

// 1 when the king of the side not to move is not attacked: after a make,
// the move did not leave the mover's king in check.
inline int passiveColorNotInCheck(const Position* position) {
    const int32_t color = opponentColor(position->activeColor);
    return squareIsAttacked(position, position->kingSquare[color], position->activeColor, position->allPieces) ? 0
                                                                                                               : 1;
}

// 0 for a capture, a promotion or an en-passant capture; 1 otherwise.
inline int moveIsQuiet(Move move, const Position* position) {
    const int32_t to = moveTo(move);
    if (position->board[to] != NO_PIECE) return 0;
    if (movePromotion(move) != 0) return 0;
    if (to == position->enPassantSquare && pieceIsPawn(position->board[moveFrom(move)])) return 0;
    return 1;
}

// Pieces of colour that could step onto the empty square (pawns by pushing).
Bitboard moversToSquare(const Position* position, int32_t square, int32_t color);
// Pieces of the other colour pinned against their king by sliders of colour.
Bitboard pinnedPieces(const Position* position, int32_t color);
// Whether a move from outside the generators can be made here without
// corrupting the position (checks and pins are not looked at).
int moveIsPseudoLegal(const Position* position, Move move);
// moveIsPseudoLegal, no castling through an attacked square, and the mover's
// king safe afterwards; tried on a private copy.
int moveIsLegal(const Position* position, Move move);
// Whether the move, made in position, checks the opponent's king.
int moveGivesCheck(Move move, const Position* position);
