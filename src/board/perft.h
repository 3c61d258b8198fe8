// Move-path counting through the search's own pipeline: the staged picker,
// the search's make functions and the legality test after the make.
#pragma once

#include <cstdint>

#include "board/move_list.h"
#include "board/search_record.h"
#include "board/types.h"

// Called once per legal root move with the leaf count below it.
typedef void (*PerftRootMoveHandler)(Move move, uint64_t nodes, void* context);

// Leaf nodes of the legal move tree of the given depth from the current
// position of variation (1 at depth 0). lists must hold at least depth
// entries. variation->historyValue may be null (an all-zero table is used).
// Killer slots of the plies searched are cleared.
uint64_t perftCount(Variation* variation, int32_t depth, MoveList* lists);
// As perftCount, reporting each legal root move and its count to handler
// (may be null) in picker order.
uint64_t perftDivide(Variation* variation, int32_t depth, MoveList* lists,
                     PerftRootMoveHandler handler, void* context);
