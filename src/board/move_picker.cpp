/*
 * Hands out a node's moves one at a time, generating them in stages so that a search that stops
 * early never pays for the later ones. An init function binds the list to a position and sets
 * stageIndex to the start of a stage sequence. nextMove then serves the main list and, once it is
 * used up, steps to the next stage and lets its generator refill it. initMovegenerationModule has
 * to run first, since it fills the stage sequences and the ordering tables.
 */
#include "board/move_picker.h"

#include <algorithm>

#include "board/attacks.h"
#include "board/check_generation.h"
#include "board/move_generation.h"
#include "board/see.h"

int32_t moveStageList[MOVE_STAGE_LIST_SIZE];
int32_t stageListStart[MOVE_STAGE_LIST_COUNT];

namespace {

inline void resetList(MoveList* list, Position* position, uint16_t* historyTable) {
    list->position = position;
    list->historyTable = historyTable;
    list->targetSetCount = 0;
    list->nextIndex = 0;
    list->deferredCount = 0;
    list->moveCount = 0;
}

inline void clearKillerListed(MoveList* list) {
    for (int32_t slot = 0; slot < KILLER_SLOT_COUNT; slot++) list->killerListed[slot] = 0;
}

// A killer is only tried when the same piece can still make the same quiet move.
inline bool killerIsUsable(const MoveList* list, Move killer) {
    const Position* position = list->position;
    const int32_t from = moveFrom(killer);
    const int32_t to = moveTo(killer);
    // In a stored killer the value bits hold the moving piece's code, not an ordering value;
    // withMoveValue replaces it when the killer is listed.
    const int32_t code = moveValue(killer);
    if (position->board[to] != NO_PIECE) return false;
    if (position->board[from] != code) return false;
    // The en passant square is empty, so the first test lets this pawn move through, but it is a
    // capture and belongs to the capture stage.
    if (pieceIsPawn(code) && to == position->enPassantSquare) return false;
    if (movesEqual(killer, list->hashMove)) return false;
    return moveIsPseudoLegal(position, killer) != 0;
}

// Lists the usable killers and marks their slots in killerListed, which the quiet stage reads to
// avoid listing them again. The flags are cleared first, even without a ply record, so none are
// left over from earlier use of the list.
void generateKillers(MoveList* list) {
    clearKillerListed(list);
    list->nextIndex = 0;
    list->moveCount = 0;
    const PlyRecord* record = list->plyRecord;
    if (record == nullptr) return;
    if (killerIsUsable(list, record->killerMoves[0])) {
        list->moves[list->moveCount++] = withMoveValue(record->killerMoves[0], KILLER_VALUE_FIRST);
        list->killerListed[0] = 1;
    }
    if (killerIsUsable(list, record->killerMoves[1])) {
        list->moves[list->moveCount++] = withMoveValue(record->killerMoves[1], KILLER_VALUE_SECOND);
        list->killerListed[1] = 1;
    }
    // The grandparent killers are only a fallback: one usable killer of this ply is enough to skip
    // them both.
    if (list->moveCount > 0) return;
    if (killerIsUsable(list, record->grandparentKillerMoves[0])) {
        list->moves[list->moveCount++] = withMoveValue(record->grandparentKillerMoves[0], GRANDPARENT_KILLER_VALUE_FIRST);
        list->killerListed[2] = 1;
    }
    if (killerIsUsable(list, record->grandparentKillerMoves[1])) {
        list->moves[list->moveCount++] =
            withMoveValue(record->grandparentKillerMoves[1], GRANDPARENT_KILLER_VALUE_SECOND);
        list->killerListed[3] = 1;
    }
}

void initNodeList(MoveList* list, Position* position, PlyRecord* plyRecord, uint16_t* historyTable, Move hashMove,
                  int inCheck, int32_t stagesWhenNotInCheck) {
    resetList(list, position, historyTable);
    list->plyRecord = plyRecord;
    list->hashMove = hashMove;
    if (inCheck) {
        // The evasion generator puts the hash move first itself.
        list->stageIndex = STAGES_EVASION;
        // Returning with an empty list makes the first nextMove call step straight on to the
        // evasion stage.
        return;
    }
    list->stageIndex = stagesWhenNotInCheck;
    if (!movesEqual(hashMove, NO_MOVE)) {
        // Handed out just as it is, before anything is generated, so the caller must pass a move
        // that can be played in this position.
        list->moves[0] = hashMove;
        list->moveCount = 1;
    }
}

}  // namespace

int initMovegenerationModule() {
    // The sequences lie end to end, starting at 0, 6, 9, 13, 16 and 23. The STAGES_ constants are
    // used directly as indexes into this array, so adding or removing a stage means shifting the
    // constants of all later sequences.
    static const int32_t stages[MOVE_STAGE_LIST_SIZE] = {
        // normal
        STAGE_HASH_MOVE, STAGE_CAPTURES, STAGE_KILLERS, STAGE_QUIET_MOVES, STAGE_DEFERRED, STAGE_END,
        // evasion
        STAGE_HASH_MOVE, STAGE_EVASIONS, STAGE_END,
        // quiescence with checks
        STAGE_HASH_MOVE, STAGE_CAPTURES, STAGE_QUIET_CHECKS, STAGE_END,
        // quiescence
        STAGE_HASH_MOVE, STAGE_QUIESCENCE_CAPTURES, STAGE_END,
        // futility
        STAGE_HASH_MOVE, STAGE_CAPTURES, STAGE_KILLERS, STAGE_CHECKS, STAGE_SEVENTH_RANK_PUSHES, STAGE_DEFERRED,
        STAGE_END,
        // checks
        STAGE_HASH_MOVE, STAGE_CAPTURES, STAGE_CHECKS, STAGE_END};
    static const int32_t starts[MOVE_STAGE_LIST_COUNT] = {STAGES_NORMAL,     STAGES_EVASION,  STAGES_QUIESCENCE_CHECKS,
                                                          STAGES_QUIESCENCE, STAGES_FUTILITY, STAGES_CHECKS};
    for (int32_t i = 0; i < MOVE_STAGE_LIST_SIZE; i++) moveStageList[i] = stages[i];
    for (int32_t i = 0; i < MOVE_STAGE_LIST_COUNT; i++) stageListStart[i] = starts[i];
    initMoveOrderingTables();
    return 0;
}

void initMoveList(MoveList* list, Position* position, PlyRecord* plyRecord, uint16_t* historyTable, Move hashMove,
                  int inCheck) {
    initNodeList(list, position, plyRecord, historyTable, hashMove, inCheck, STAGES_NORMAL);
}

void initFutilityMoveList(MoveList* list, Position* position, PlyRecord* plyRecord, uint16_t* historyTable,
                          Move hashMove, int inCheck) {
    initNodeList(list, position, plyRecord, historyTable, hashMove, inCheck, STAGES_FUTILITY);
}

void initQuiescenceMoveList(MoveList* list, Position* position, PlyRecord* plyRecord, uint16_t* historyTable,
                            int32_t depth, int inCheck) {
    resetList(list, position, historyTable);
    list->plyRecord = plyRecord;
    list->hashMove = NO_MOVE;
    clearKillerListed(list);
    if (inCheck) {
        list->stageIndex = STAGES_EVASION;
    } else {
        // Depth 0 and above also tries quiet checks after the captures; depth -1 and below tries
        // captures and promotions only.
        list->stageIndex = depth >= 0 ? STAGES_QUIESCENCE_CHECKS : STAGES_QUIESCENCE;
    }
}

void initCheckMoveList(MoveList* list, Position* position, uint16_t* historyTable) {
    resetList(list, position, historyTable);
    list->plyRecord = nullptr;
    list->hashMove = NO_MOVE;
    clearKillerListed(list);
    list->stageIndex = STAGES_CHECKS;
}

void initRootMoveList(MoveList* list, Position* position) { initCheckMoveList(list, position, nullptr); }

// Returns NO_MOVE once the sequence is finished. The caller must stop there: stageIndex then rests
// on STAGE_END, and another call would step into the sequence stored behind it.
Move nextMove(MoveList* list) {
    for (;;) {
        while (list->nextIndex < list->moveCount) {
            const Move move = list->moves[list->nextIndex++];
            switch (moveStageList[list->stageIndex]) {
                case STAGE_CAPTURES:
                case STAGE_QUIESCENCE_CAPTURES: {
                    Position* position = list->position;
                    // A victim worth at least the capturer never loses material.
                    if (pieceValue[position->board[moveTo(move)]] >= pieceValue[position->board[moveFrom(move)]]) {
                        return move;
                    }
                    if (staticExchangeValue(position, move) >= 0) return move;
                    // Losing captures line up behind the under-promotions that the generator put
                    // here first. Only the normal and futility sequences have a deferred stage; in
                    // the others these moves are never played.
                    list->deferredMoves[list->deferredCount++] = move;
                    break;
                }
                case STAGE_QUIET_CHECKS:
                    // A quiet check that loses material is dropped for good, not deferred.
                    if (staticExchangeValue(list->position, move) >= 0) return move;
                    break;
                default:
                    return move;
            }
        }

        list->stageIndex++;
        switch (moveStageList[list->stageIndex]) {
            case STAGE_END:
                return NO_MOVE;
            case STAGE_CAPTURES:
                generateCaptures(list);
                break;
            case STAGE_QUIESCENCE_CAPTURES:
                generateQuiescenceCaptures(list);
                break;
            case STAGE_KILLERS:
                generateKillers(list);
                break;
            case STAGE_QUIET_MOVES:
                generateQuietMoves(list);
                break;
            case STAGE_DEFERRED:
                // Copied without sorting. Served under STAGE_DEFERRED, the losing captures take
                // the default branch above and are not put through the exchange test again.
                for (int32_t i = 0; i < list->deferredCount; i++) list->moves[i] = list->deferredMoves[i];
                list->moveCount = list->deferredCount;
                list->nextIndex = 0;
                break;
            case STAGE_EVASIONS:
                generateEvasions(list);
                break;
            case STAGE_CHECKS:
                generateChecks(list, 1);
                break;
            case STAGE_QUIET_CHECKS:
                generateChecks(list, 0);
                break;
            case STAGE_SEVENTH_RANK_PUSHES:
                generateSeventhRankPushes(list);
                break;
            default:
                // STAGE_HASH_MOVE never follows another stage.
                list->moveCount = 0;
                list->nextIndex = 0;
                break;
        }
    }
}

void sortMoveList(MoveList* list) {
    // Highest value first, with equal values left in their present order. It sorts from index 0
    // whatever nextIndex is, so call it before any move is taken, or moves could be repeated or
    // skipped.
    std::stable_sort(list->moves, list->moves + list->moveCount,
                     [](Move a, Move b) { return moveSignedValue(a) > moveSignedValue(b); });
}

int listContainsMove(const MoveList* list, Move move) {
    // Searches only the current main list, including moves already handed out; deferred moves and
    // stages still to come are not seen.
    for (int32_t i = 0; i < list->moveCount; i++) {
        if (movesEqual(list->moves[i], move)) return 1;
    }
    return 0;
}
