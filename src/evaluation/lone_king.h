// The lone-king drive: in a pawnless ending where one side has at most one
// piece besides its king and less material, the stronger side is rewarded
// for pushing that king to the edge or the right corner and for coming close.
#pragma once

#include <cstdint>

#include "board/position.h"

// Neither side has a pawn, x has its king and at most one piece, and the
// other side has more phase weight.
bool isLoneKingSide(const Position* position, int32_t x);
// The drive value against the lone side x (it counts against x).
int32_t evaluateKingProximity(const Position* position, int32_t x);
bool hasRookOrQueen(const Position* position, int32_t color);
