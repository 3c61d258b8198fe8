// The check stage and the evasion stage of the move picker.
#pragma once

#include <cstdint>

#include "board/move_list.h"

// Evasion ordering values beyond those of ordinary captures and quiet moves.
constexpr int32_t KING_CAPTURE_RANK = 6;
constexpr int32_t LOSING_CAPTURE_PENALTY = 28000;
constexpr int32_t LOSING_INTERPOSITION_VALUE = -28000;
constexpr int32_t LOSING_QUEEN_INTERPOSITION_PENALTY = 32000;
constexpr int32_t HASH_EVASION_VALUE = 32000;

// Records the pawn-push sets; new main list of the checking moves to empty
// squares (or, withCaptures set, to any square without an own piece); the
// deferred list is emptied. Needs the capture stage of the same list first.
void generateChecks(MoveList* list, int withCaptures);
// New main list of every evasion, sorted by value (stable), the hash move
// first when it is one of them. Only for a side to move that is in check.
void generateEvasions(MoveList* list);

// Sorts moves by signed ordering value, highest first; equal values keep
// their order. Allocates nothing.
void stableSortMoves(Move* moves, int32_t count);
