// The mate search: does the side to move force mate within N moves, and with
// which first moves? A fixed-depth null-window search at the mate value, in
// which the attacker's last move must give check. It runs on slot 0 only
// and reads no clock.
#pragma once

#include <cstdint>

#include "board/move_list.h"
#include "board/position.h"
#include "search/variation.h"

// Iteration i searches 2i - 1 plies from ply 0 and its deepest move is made
// at ply 2i - 1: the mate depth is cut to what the ply records, the key
// history and a principal variation hold.
constexpr int32_t MATE_SEARCH_MAX_DEPTH = PLY_RECORD_COUNT / 2;
static_assert(2 * MATE_SEARCH_MAX_DEPTH - 1 < PLY_RECORD_COUNT, "deepest mate ply has a ply record");
static_assert(KEY_HISTORY_OFFSET + 2 * MATE_SEARCH_MAX_DEPTH - 1 < KEY_HISTORY_SIZE, "and a key history slot");
static_assert(2 * MATE_SEARCH_MAX_DEPTH - 1 <= PV_CAPACITY, "and room in a principal variation");

// How the mate search ends: a "go mate" from a front end stops on request
// and after the first iteration that finds a mate; a test-suite mate problem
// always runs all iterations.
enum MateSearchStop : uint8_t { MATE_SEARCH_RUNS_ALL = 0, MATE_SEARCH_STOPS_ON_REQUEST = 1 };

// The entry point (tasks TASK_MATE_SEARCH and TASK_MATE_PROBLEM). Searches
// currentPosition of the record (ply 0) for a mate in 1, 2, ... mateDepth
// moves (a MATE_SEARCH_STOPS_ON_REQUEST search no further than the first i
// that finds a mate). found receives every root move that mates within i
// moves in iteration i, for every i searched, with its value in bits 16-31:
// after all mateDepth iterations a move that mates in k moves stands
// mateDepth - k + 1 times in it (never more entries than the list holds). The record's bestMove and pv become the mating move of
// the highest value in the latest iteration that found one; without a mate
// they keep what the record held. The table is cleared first and afterwards
// holds mate-search entries that no normal search may read. mateDepth <= 0
// searches nothing.
void searchForMate(Variation* variation, MoveList* found, int32_t mateDepth,
                   MateSearchStop stop = MATE_SEARCH_RUNS_ALL);

// One iteration at the root: every root move against the same window.
int32_t searchMateRoot(Variation* variation, int32_t alpha, int32_t beta, int32_t depth, MoveList* found);
// The recursive search; depth in plies left, ply from the root.
int32_t searchMate(Variation* variation, int32_t alpha, int32_t beta, int32_t ply, int32_t depth,
                   PrincipalVariation* out);
// The side to move, which is in check, has a legal reply. En passant
// escapes only by capturing the checking pawn.
bool canEscapeCheck(const Position* position);
