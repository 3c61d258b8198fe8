// The search task and the search events, and the ways of setting a search
// record up.
#pragma once

#include <cstdint>

#include "board/move_list.h"
#include "board/search_record.h"
#include "board/types.h"
#include "search/hashtable.h"

constexpr int32_t KILLER_PLY_COUNT = 64;

enum SearchStatus : int32_t {
    SEARCH_STATUS_RUNNING = 0,
    SEARCH_STATUS_TERMINATE = 1,
    SEARCH_STATUS_FINISHED = 3
};

enum SearchEvent : int32_t {
    EVENT_SEARCH_FINISHED = 1,
    EVENT_INFO_REFRESH = 2,
    EVENT_NEW_PV = 3,
    EVENT_CURRENT_MOVE = 4,
    EVENT_STATISTICS = 5
};

enum SearchTaskType : int32_t {
    TASK_SEARCH = 0,
    TASK_SEARCH_SOLUTIONS = 1,
    TASK_MATE_SEARCH = 2,
    TASK_MATE_PROBLEM = 3
};

struct SearchTask {
    int32_t type;
    Variation* variation;
    int32_t mateDepth;
    MoveList solutions;
    MoveList mateMoves;
    int32_t resultValue;
    uint64_t totalNodes;
};

// ply 0, currentPosition and startPosition = copies of position; nothing else.
void setupFromPosition(Variation* variation, const Position* position);
// nodeCount 0, completes currentPosition, auxiliaryHashtable, draw scores 0,
// killer moves of plies 0..63 cleared.
void prepareVariation(Variation* variation);
// 0 when the record can be searched. A malformed text is used as far as it
// was read. -1 when the completed position lies outside what the engine's
// tables hold (positionIsSupported): the record must not be searched then.
// keyHistory entries 0..99 are cleared (no game positions before the root).
int setupFromFen(Variation* variation, const char* fen);
// keyHistory entries 0..99 cleared: no game positions known before the root.
void clearGameKeyHistory(Variation* variation);
// out = move followed by child; the two may be the same record; out's value stays.
void prependMoveToPv(const PrincipalVariation* child, PrincipalVariation* out, Move move);
