// Static exchange evaluation: what a move wins or loses on its target
// square when both sides keep capturing there with their cheapest pieces.
#pragma once

#include "board/position.h"
#include "board/types.h"

// Floor of every exchange value (a lost king).
constexpr int32_t EXCHANGE_FLOOR = -30000;

// Material balance of the exchange opened by move, from the mover's view,
// never below EXCHANGE_FLOOR. The move need not capture. The position is
// changed during the call and restored before it returns.
int32_t staticExchangeValue(Position* position, Move move);
// One recursive step on the scratch state that the earlier steps left:
// target square holding the last capturer, allPieces without the pieces that
// already captured, enPassantSquare -1. attackers[colour] holds the
// remaining attackers. The changes it makes (target content, allPieces,
// enPassantSquare) are for the outermost caller to undo.
int32_t staticExchangeSwap(Position* position, Move move, Bitboard attackers[2], int32_t floor);
// The recapture that a colour plays next on square, or NO_MOVE when none is
// left: its least valuable attacker (pawn, knight, bishop, rook, queen,
// king), the highest square among equals; a pawn reaching the last rank
// promotes to a queen.
Move chooseRecapture(const Position* position, const Bitboard attackers[2], int32_t color, int32_t square);
// Adds the sliders of both colours that see square through the current
// allPieces along the line from `from` (the square just vacated).
void addExchangeXrays(const Position* position, Bitboard attackers[2], int32_t square, int32_t from);
