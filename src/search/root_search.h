// The root search: iterative deepening over the legal root moves with
// aspiration windows, root move ordering, the easy move and the decisions
// taken after every iteration.
#pragma once

#include <cstdint>

#include "board/move_list.h"
#include "search/search.h"
#include "search/variation.h"

constexpr int32_t ASPIRATION_HALF_WIDTH = 20;
constexpr int32_t ASPIRATION_WIDENING = 10;
constexpr int32_t ASPIRATION_MAX_FAILURES = 5;
constexpr int32_t EASY_MOVE_MARGIN = 150;
constexpr int32_t SCORE_DROP_MARGIN = 50;
constexpr int32_t STABLE_SPREAD = 50;
constexpr int32_t TIME_SAMPLE_DIVISOR = 32;     // extremes count after target / 32
constexpr int32_t ONE_MOVE_TARGET_DIVISOR = 16;
constexpr int32_t DROPPING_TARGET_FACTOR = 4;
constexpr int32_t EASY_TARGET_DIVISOR = 4;
constexpr int32_t STABLE_TARGET_DIVISOR = 2;
constexpr int32_t BEST_MOVE_CHANGE_MIN_ITERATION = 5;
constexpr int32_t MATE_WINDOW_START = 29999;
constexpr int32_t SOLVED_ACCEPT_VALUE = 20000;
constexpr int32_t SOLVED_CONFIRM_VALUE = 24;
constexpr int64_t SOLVED_CONFIRM_MS = 2999;

// Limits of "go depth" and "go nodes"; 0 means none. Every thread of a
// search reads them; they are written only while no search thread runs
// (startSearch sets them for each search, a test may set them directly).
// depth: the search ends once iteration `depth` is complete.
// nodes: the search ends once the nodes of all threads of the search reach
// the limit; the count is compared every NODE_LIMIT_CHECK_INTERVAL nodes of
// each thread, and the first iteration is always completed.
struct SearchLimits {
    int32_t depth;
    uint64_t nodes;
};
extern SearchLimits searchLimits;

// What the stop test after an iteration looks at.
struct IterationTiming {
    int64_t target;          // the search's time target
    int32_t rootMoveCount;
    int32_t value;           // value of the best move after the iteration
    int32_t previous;        // value after the iteration before
    int32_t reference;       // max(last score sent, previous)
    int32_t spread;          // range of the best values seen, last score included
    uint8_t bestMoveChanged;
    uint8_t easyMove;
};
// The target that this iteration's stop test compares the elapsed time with
// (the search's own target is not changed): shorter with one root move, or
// when the best move is stable, longer when the score drops.
int64_t iterationStopTarget(const IterationTiming* timing);

// The window after the failures-th failed aspiration search (value: what it
// returned): half-width delta + 10 (30, 40, 50, 60) around the value, kept
// within alpha and the infinite bound; the full window after the fifth.
void widenAspirationWindow(int32_t failures, int32_t value, int32_t alpha, int32_t* delta, int32_t* low,
                           int32_t* high);

// The aspiration loop of one root move: search(low, high) gives the move's
// value searched in the window (low, high), failHigh(value) hears of every
// fail high. The first window is previous +- 20 within alpha and the infinite
// bound; a value at or below alpha gives VALUE_MATED at once, one strictly
// inside the window is the result, any other widens the window and searches
// again.
template <typename WindowSearch, typename FailHigh>
int32_t runAspirationWindows(int32_t alpha, int32_t previous, WindowSearch&& search, FailHigh&& failHigh) {
    int32_t delta = ASPIRATION_HALF_WIDTH;
    int32_t failures = 0;
    int32_t low = previous - ASPIRATION_HALF_WIDTH > alpha ? previous - ASPIRATION_HALF_WIDTH : alpha;
    int32_t high = previous + ASPIRATION_HALF_WIDTH < VALUE_INFINITE ? previous + ASPIRATION_HALF_WIDTH : VALUE_INFINITE;
    for (;;) {
        const int32_t value = search(low, high);
        if (value <= alpha) return VALUE_MATED;
        if (value >= high) {
            failHigh(value);
        } else if (value > low) {
            return value;
        }
        failures++;
        widenAspirationWindow(failures, value, alpha, &delta, &low, &high);
    }
}

// Best root move with its value in bits 16-31 (the record's bestMove).
// solutions: the test-suite solutions, or null.
Move searchBestMove(Variation* variation, const MoveList* solutions);
int32_t aspirationSearch(Variation* variation, PrincipalVariation* childPv, Move* rootMove, int32_t alpha,
                         int32_t depth, int32_t previous);
void registerBestMove(Variation* variation, Move* rootMove, int32_t value, const PrincipalVariation* childPv);
void storePvInHashtable(Variation* variation, int32_t index);
// The legal moves of currentPosition, ordered by the picker's values.
void getLegalMoves(Variation* variation, MoveList* out);
