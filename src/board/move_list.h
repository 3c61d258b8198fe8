// The staged move picker's per-node list.
#pragma once

#include "board/ply_record.h"
#include "board/position.h"
#include "board/types.h"

// Holds the state of one node's move picking: each stage refills moves, nextIndex walks it up to
// moveCount, and moves put off for later gather in deferredMoves.
constexpr int32_t MOVE_LIST_CAPACITY = 250;
// Enough for one side's 16 pieces: the capture stage records each non-pawn once, the quiet stage
// each pawn that can push.
constexpr int32_t TARGET_SET_CAPACITY = 16;
// killerMoves 0 and 1 of the ply, then the grandparent killers 0 and 1.
constexpr int32_t KILLER_SLOT_COUNT = 4;

struct PieceTargets {
    int32_t square;
    Bitboard targets;
};

struct MoveList {
    Position* position;
    PlyRecord* plyRecord;
    int32_t hashMove;
    Move moves[MOVE_LIST_CAPACITY];
    Move deferredMoves[MOVE_LIST_CAPACITY];
    uint8_t killerListed[KILLER_SLOT_COUNT];
    PieceTargets targetSets[TARGET_SET_CAPACITY];
    int32_t moveCount;
    int32_t deferredCount;
    int32_t nextIndex;
    // A position in moveStageList, not a MoveStage value.
    int32_t stageIndex;
    int32_t targetSetCount;
    uint16_t* historyTable;
};

enum MoveStage : int32_t {
    STAGE_HASH_MOVE = 0,
    STAGE_END = 1,
    STAGE_CAPTURES = 2,
    STAGE_QUIESCENCE_CAPTURES = 3,
    STAGE_KILLERS = 4,
    STAGE_QUIET_MOVES = 5,
    STAGE_DEFERRED = 6,
    STAGE_EVASIONS = 7,
    STAGE_CHECKS = 8,
    STAGE_QUIET_CHECKS = 9,
    STAGE_SEVENTH_RANK_PUSHES = 10
};
