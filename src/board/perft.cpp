/*
 * Counts the leaves of the legal move tree by walking it recursively with the staged picker and
 * the make and unmake functions. perftCount calls perftDivide without a handler; perftDivide
 * clears the killer slots and chooses a history table, then hands over to perftNode. Each level of
 * the recursion uses the next entry of the caller's list array, while the position and its ply
 * records are shared through the one Variation. Every move made is unmade before the next is
 * fetched.
 */
#include "board/perft.h"

#include "board/attacks.h"
#include "board/history_index.h"
#include "board/make_move.h"
#include "board/move_picker.h"

namespace {

// Perft orders quiet moves by an all-zero history unless given one.
uint16_t zeroHistory[HISTORY_TABLE_SIZE];

// Only the root call passes the handler on; the recursive calls give nullptr, so inner nodes are
// not reported.
uint64_t perftNode(Variation* variation, int32_t depth, MoveList* list, uint16_t* history,
                   PerftRootMoveHandler handler, void* context) {
    Position* position = &variation->currentPosition;
    initMoveList(list, position, &variation->plyRecord[variation->ply], history, NO_MOVE,
                 activeColorNotInCheck(position) ? 0 : 1);
    // Runs once, before the first make, because the loop makes and unmakes many moves from this
    // same ply.
    savePlyState(variation);
    uint64_t total = 0;
    Move move;
    while ((move = nextMove(list)) != NO_MOVE) {
        // Legality is found after the make, as the search finds it.
        if (makeSearchMove(variation, move) != 0 || !passiveColorNotInCheck(position)) {
            // A nonzero result from makeSearchMove still needs the unmake, just as a move that
            // leaves the own king in check does.
            unmakeLastMove(variation);
            continue;
        }
        // At depth 1 a legal move counts as one leaf without descending, so depth entries of the
        // list array suffice. Passing list + 1 keeps this node's picker state intact during the
        // recursion.
        const uint64_t nodes = depth > 1 ? perftNode(variation, depth - 1, list + 1, history, nullptr, nullptr) : 1;
        unmakeLastMove(variation);
        total += nodes;
        if (handler != nullptr) handler(move, nodes, context);
    }
    return total;
}

}  // namespace

uint64_t perftDivide(Variation* variation, int32_t depth, MoveList* lists, PerftRootMoveHandler handler,
                     void* context) {
    // The root itself is the single leaf here, and the handler is not called.
    if (depth <= 0) return 1;
    // Clears the current ply up to ply + depth, so depth 3 from ply 0 covers plies 0 to 3, and
    // stops at the end of the record array.
    for (int32_t ply = variation->ply; ply < PLY_RECORD_COUNT && ply <= variation->ply + depth; ply++) {
        PlyRecord* record = &variation->plyRecord[ply];
        record->killerMoves[0] = record->killerMoves[1] = NO_MOVE;
        record->grandparentKillerMoves[0] = record->grandparentKillerMoves[1] = NO_MOVE;
    }
    uint16_t* history = variation->historyValue != nullptr ? variation->historyValue : zeroHistory;
    return perftNode(variation, depth, lists, history, handler, context);
}

uint64_t perftCount(Variation* variation, int32_t depth, MoveList* lists) {
    return perftDivide(variation, depth, lists, nullptr, nullptr);
}
