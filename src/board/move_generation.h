// Capture and quiet-move generation into a MoveList: the stages of the move
// picker that list captures, promotions, quiet moves and pawn pushes to the
// seventh rank, with their ordering values in bits 16-31.
#pragma once

#include <cstdint>

#include "board/move_list.h"
#include "board/position.h"
#include "board/types.h"

// Ordering scale of captures, by piece code: pawn 1, knight 2, bishop 3,
// rook 4, queen 5, king 6, none 0. A capture is worth
// 6 x rank(victim) - rank(mover).
extern int32_t captureRank[16];
// Added to a promotion's value, by piece code of the promoted type: queen
// 4000 (main list), rook -27996, bishop -27997, knight -27998 (deferred).
extern int32_t promotionBonus[16];

constexpr int32_t CAPTURE_RANK_SCALE = 6;
constexpr int32_t QUEEN_PROMOTION_BONUS = 4000;
constexpr int32_t ROOK_PROMOTION_BONUS = -27996;
constexpr int32_t BISHOP_PROMOTION_BONUS = -27997;
constexpr int32_t KNIGHT_PROMOTION_BONUS = -27998;
// Quiet moves are ordered by history value minus this.
constexpr int32_t HISTORY_VALUE_OFFSET = 24000;

// The from- and to-squares of the killers that the killer stage of this list
// handed out (slots in the order killerMoves 0, 1, grandparent 0, 1); the
// later stages leave those moves out. Returns how many were noted.
inline int32_t collectListedKillers(const MoveList* list, int32_t* killerFrom, int32_t* killerTo) {
    int32_t killerCount = 0;
    if (list->plyRecord == nullptr) return 0;
    const Move killers[KILLER_SLOT_COUNT] = {list->plyRecord->killerMoves[0], list->plyRecord->killerMoves[1],
                                             list->plyRecord->grandparentKillerMoves[0],
                                             list->plyRecord->grandparentKillerMoves[1]};
    for (int32_t slot = 0; slot < KILLER_SLOT_COUNT; slot++) {
        if (list->killerListed[slot]) {
            killerFrom[killerCount] = moveFrom(killers[slot]);
            killerTo[killerCount] = moveTo(killers[slot]);
            killerCount++;
        }
    }
    return killerCount;
}

// Fills captureRank and promotionBonus (part of the Movegeneration start-up).
void initMoveOrderingTables();

// New main list of captures and queen promotions; under-promotions go to the
// deferred list; records the target sets of the pieces and the king.
void generateCaptures(MoveList* list);
// As generateCaptures without recording target sets and without castling.
void generateQuiescenceCaptures(MoveList* list);
// Records the pawn-push sets and lists every non-capture; needs the capture
// stage of the same list to have run first.
void generateQuietMoves(MoveList* list);
// New main list of the pawn pushes onto the seventh rank.
void generateSeventhRankPushes(MoveList* list);

// One capture per target square, each at its place in the sorted main list.
void insertCaptures(MoveList* list, const Position* position, int32_t from, Bitboard targets);
// Per target: the queen promotion into the main list, rook, bishop and
// knight promotions appended to the deferred list.
void insertPromotions(MoveList* list, int32_t from, Bitboard targets);
// promotionBonus[type] + 6 x captureRank[piece on to].
int32_t promotionValue(const Position* position, int32_t to, int32_t promotionType);
// Removes the first main-list move with the low 16 bits of move, if any.
void removeMoveFromList(MoveList* list, Move move);

// Inserts move behind every entry of equal or higher value (binary search).
inline void insertMoveByValue(MoveList* list, Move move) {
    const int32_t value = moveSignedValue(move);
    // Where the search below would land for a value no higher than the last
    // entry's: common with equal history values, and it spares the search.
    if (list->moveCount == 0 || value <= moveSignedValue(list->moves[list->moveCount - 1])) {
        list->moves[list->moveCount++] = move;
        return;
    }
    int32_t lo = -1;
    int32_t hi = list->moveCount;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (value <= moveSignedValue(list->moves[mid])) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    for (int32_t i = list->moveCount; i > lo + 1; i--) list->moves[i] = list->moves[i - 1];
    list->moves[lo + 1] = move;
    list->moveCount++;
}
