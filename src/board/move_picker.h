// The staged move picker: list set-up for each kind of node and nextMove.
#pragma once

#include <cstdint>

#include "board/move_list.h"
#include "board/ply_record.h"
#include "board/position.h"
#include "board/types.h"

constexpr int32_t MOVE_STAGE_LIST_SIZE = 27;
constexpr int32_t MOVE_STAGE_LIST_COUNT = 6;

// Where each stage list begins in moveStageList.
constexpr int32_t STAGES_NORMAL = 0;
constexpr int32_t STAGES_EVASION = 6;
constexpr int32_t STAGES_QUIESCENCE_CHECKS = 9;
constexpr int32_t STAGES_QUIESCENCE = 13;
constexpr int32_t STAGES_FUTILITY = 16;
constexpr int32_t STAGES_CHECKS = 23;

// Killer-stage values: own killers 4 and 3, grandparent killers 2 and 1.
constexpr int32_t KILLER_VALUE_FIRST = 4;
constexpr int32_t KILLER_VALUE_SECOND = 3;
constexpr int32_t GRANDPARENT_KILLER_VALUE_FIRST = 2;
constexpr int32_t GRANDPARENT_KILLER_VALUE_SECOND = 1;

// The six stage lists one after the other, each ended by STAGE_END.
extern int32_t moveStageList[MOVE_STAGE_LIST_SIZE];
extern int32_t stageListStart[MOVE_STAGE_LIST_COUNT];

// Start-up: stage lists and ordering tables. Returns 0.
int initMovegenerationModule();

// Node search and mate search: the normal list, or the evasion list in check.
void initMoveList(MoveList* list, Position* position, PlyRecord* plyRecord, uint16_t* historyTable,
                  Move hashMove, int inCheck);
// A node whose quiet moves are pruned by futility (evasion list in check).
void initFutilityMoveList(MoveList* list, Position* position, PlyRecord* plyRecord,
                          uint16_t* historyTable, Move hashMove, int inCheck);
// Quiescence node: evasions in check, captures and quiet checks at depth 0
// or more, captures only below.
void initQuiescenceMoveList(MoveList* list, Position* position, PlyRecord* plyRecord,
                            uint16_t* historyTable, int32_t depth, int inCheck);
// Captures and checks, no hash move (mate search).
void initCheckMoveList(MoveList* list, Position* position, uint16_t* historyTable);
// Plain storage for the root moves; never passed to nextMove.
void initRootMoveList(MoveList* list, Position* position);

// The next move with its ordering value, or NO_MOVE when the list is done.
Move nextMove(MoveList* list);

// The stage that the move last returned by nextMove came from.
inline int32_t currentMoveStage(const MoveList* list) { return moveStageList[list->stageIndex]; }

// moves[0 .. moveCount) by value, highest first; equal values keep their order.
void sortMoveList(MoveList* list);
// 1 when some entry of moves[0 .. moveCount) has the low 16 bits of move.
int listContainsMove(const MoveList* list, Move move);
