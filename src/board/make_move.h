// Making and taking back moves on a search record's current position, with
// every derived field and both keys kept in step incrementally.
#pragma once

#include "board/search_record.h"
#include "board/types.h"

// Makes move for the side to move and saves all that unmakeLastMove needs.
// 1 only for a castling whose king stands on or passes over an attacked
// square (the move stays made; the caller unmakes it), else 0.
int makeMove(Variation* variation, Move move);
// Saves the fields that stay equal across the moves of one node; the search
// calls it once per node before makeWhiteMove / makeBlackMove.
void savePlyState(Variation* variation);
// makeMove for a known mover, valid only after savePlyState at the same ply
// with the position unchanged since.
int makeWhiteMove(Variation* variation, Move move);
int makeBlackMove(Variation* variation, Move move);
inline int makeSearchMove(Variation* variation, Move move) {
    return variation->currentPosition.activeColor == BLACK ? makeBlackMove(variation, move)
                                                          : makeWhiteMove(variation, move);
}
// Takes back the move of plyRecord[ply - 1], after any of the make functions.
void unmakeLastMove(Variation* variation);
