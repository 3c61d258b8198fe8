// The principal-variation node search, the quiescence search and the
// periodic time check that both share. Chief header of the search.
#pragma once

#include <cstdint>

#include "search/variation.h"

// The time limit is looked at when a thread's node count is a multiple of
// this. A clock read costs some tens of nanoseconds; at a million nodes a
// second per thread, or fewer where heavy pieces face each other, a limit is
// still noticed within a fraction of a millisecond.
constexpr uint64_t TIME_CHECK_INTERVAL = 256;
// The statistics are counted (checkTimeCounter) at this coarser cadence.
constexpr uint64_t STATISTICS_TICK_INTERVAL = 65536;
// A node limit is compared with the nodes of all threads this often.
constexpr uint64_t NODE_LIMIT_CHECK_INTERVAL = 256;
// Every this many statistics ticks, counted over all threads, the reporting
// thread sends its statistics.
constexpr int32_t STATISTICS_INTERVAL = 10;

constexpr int32_t FIFTY_MOVE_LIMIT = 100;           // half moves
constexpr int32_t REPETITION_FIRST_DISTANCE = 4;    // plies back to the first candidate
constexpr int32_t KPK_SHORTCUT_MIN_PLIES = 4;       // depth in plies
constexpr int32_t TABLEBASE_PROBE_MIN_DEPTH = 12;   // half plies, non-PV nodes
constexpr int32_t TABLEBASE_PROBE_MAX_PIECES = 5;   // kings included
constexpr int32_t MAX_SEARCH_PLY = 64;
constexpr int32_t DELTA_PRUNING_MARGIN = 50;
constexpr int32_t VALUE_INFINITE = 30000;

// Statistics ticks over all threads.
extern RelaxedAtomic<int32_t> checkTimeCounter;

// Value of the node at ply (>= 1) for the side to move, searched to depth
// half plies. out receives the node's principal variation (only in a record
// with an event handler).
int32_t searchNode(Variation* variation, int32_t alpha, int32_t beta, int32_t ply, int32_t depth,
                   uint8_t pvNode, uint8_t reducedMove, PrincipalVariation* out);
// Captures and promotions (and quiet checks at depth 0 or more), or every
// evasion in check, from a stand-pat value. depth is 0 at entry from the node
// search and negative below.
int32_t searchQuiescence(Variation* variation, int32_t alpha, int32_t beta, int32_t ply, int32_t depth,
                         uint8_t pvNode, PrincipalVariation* out);
// The time limit: takes the clock into timestamp and ends the search once
// the limit has passed (not while pondering).
void checkTime(Variation* variation);
// Counts a statistics tick; every STATISTICS_INTERVAL-th over all threads
// that falls on the reporting thread sends the statistics.
void tickStatistics(Variation* variation);

// Whether the position at ply repeats one 4, 6, ... plies back, no further
// than the half-move clock reaches and never before the first kept key.
bool positionIsRepeated(const Variation* variation, int32_t ply);
