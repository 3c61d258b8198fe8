// The search threads: four slots with their own caches and history tables,
// the shared transposition table, starting, stopping and joining a search,
// pondering, and the time allocation from the clock of the side to move.
#pragma once

#include <cstdint>

#include "evaluation/evaluation.h"
#include "search/history.h"
#include "search/root_search.h"
#include "search/variation.h"

constexpr int32_t MAX_SEARCH_THREADS = 4;

// Time modes: TIME_MODE_CLOCK limits a search by the clock of the side to
// move, TIME_MODE_UNLIMITED sets no time limit.
constexpr int32_t TIME_MODE_UNLIMITED = 2;
constexpr int32_t TIME_MODE_CLOCK = 4;

// One colour's clock of the last "go"; the protocol fills it.
struct TimeControl {
    int32_t movesPerPeriod;  // move number at which the period ends; 0 = none
    int32_t increment;       // ms per move; the fixed time for "movetime"
    int32_t movesPlayed;     // root moveNumber - 1
    int32_t timeLeft;        // ms; -1 = fixed time per move, held in increment
};

// The fixed time per move is held in `increment` when `timeLeft` is this.
// A clock of the side to move that is 0 or below (other than this marker)
// gets the minimum allocation; the protocol stores a negative clock from the
// interface as 0.
constexpr int32_t TIME_LEFT_FIXED_PER_MOVE = -1;
// The share of an allocation that a search may use, in per cent.
constexpr int64_t TIME_USABLE_PERCENT = 95;
// The smallest target or limit handed to a search, in ms.
constexpr int64_t MINIMUM_SEARCH_TIME = 1;
// Sudden death: the target is this fraction of the clock without increment,
// of the clock with increment on top of the increment.
constexpr int64_t TARGET_DIVISOR_NO_INCREMENT = 30;
constexpr int64_t TARGET_DIVISOR_WITH_INCREMENT = 20;
// Sudden death: the limit is clock + increment less this reserve, at least
// the clock / 10 and at most increment + clock / 4.
constexpr int64_t LIMIT_RESERVE_MS = 2250;
constexpr int64_t LIMIT_MIN_DIVISOR = 10;
constexpr int64_t LIMIT_MAX_DIVISOR = 4;
// Periods: target = clock / max(moves left, 2), limit = 5 * clock / max(moves left, 10).
constexpr int32_t PERIOD_TARGET_MIN_MOVES = 2;
constexpr int32_t PERIOD_LIMIT_MIN_MOVES = 10;
constexpr int64_t PERIOD_LIMIT_FACTOR = 5;
// Fixed time per move: the target is twice the time (so the limit governs).
constexpr int64_t FIXED_TIME_TARGET_FACTOR = 2;

// The thread slots; slot 0 reports.
extern Variation threadVariations[MAX_SEARCH_THREADS];
// Active slots 0 .. numberOfThreads - 1; must not change while a search runs.
extern RelaxedAtomic<int32_t> numberOfThreads;
// The task of the running (or last) search.
extern SearchTask* currentTask;
extern PawnHashInfo pawnHashtables[MAX_SEARCH_THREADS][PAWN_HASHTABLE_SIZE];
extern KingSafetyHashInfo kingSafetyHashtables[MAX_SEARCH_THREADS][KING_SAFETY_HASHTABLE_SIZE];
extern EvaluationCacheBucket evaluationCaches[MAX_SEARCH_THREADS][EVALUATION_CACHE_BUCKETS];
extern HistoryTables historyTables[MAX_SEARCH_THREADS];

// Creates sharedHashtable (2^18 + 3 entries), writes (empties) every slot's
// pawn, shelter and evaluation cache so that their pages are in memory before
// the first search, and marks the four slots idle. Returns 0.
int initCoordinationModule();

// Starts a search of task on the active slots ("go"): stops and joins any
// slot still running, sets the limits (null: none), computes the target and
// maximum time from the clock of the side to move, resets the draw scores
// and starts the threads. clock->movesPlayed is taken from the task's root
// position. The protocol clears its own "best move sent" flag before it calls.
void startSearch(SearchTask* task, const TimeControl* clock, int32_t timeMode, const SearchLimits* limits);
// Target (target set) or maximum (target clear) search time in ms for the
// clock, after the usable share; 0 = no limit (unlimited time mode); at least
// MINIMUM_SEARCH_TIME otherwise. 64-bit throughout.
int64_t determineSearchTime(const TimeControl* clock, int32_t timeMode, uint8_t target);
int64_t calculateTargetTime(const TimeControl* clock);
int64_t calculateMaximumTime(const TimeControl* clock);
void resetDrawScores(Variation* variation, int32_t color);

// Stops and joins every slot thread not yet joined (whatever the number of
// active slots), then copies task->variation into every active slot, wires
// the slot's tables and starts its thread. Ends the process with status 1
// when a thread cannot start.
void startSearchThreads(SearchTask* task);
void* runSearchThread(void* slot);
void executeSearchTask(Variation* variation);
// Sum of nodeCount over the active slots.
uint64_t getTotalNodeCount();
// The nodes of the search that the record takes part in: every active
// slot's for a slot record, the record's own otherwise.
uint64_t getSearchNodeCount(const Variation* variation);
// terminateRequest in every slot that runs; then, when out is not null, out =
// a copy of slot 0 (only meaningful once slot 0 has finished).
void requestSearchStop(Variation* out);
// The stop request alone; does not wait. The protocol clears its own
// "pondering" flag.
void stopSearch();
// ponderMode = 0 in every active slot ("ponderhit").
void clearPonderFlags();
// Joins every slot thread that was started and not yet joined.
void waitForSearchThreads();
// What a new game needs: the shared table and every slot's pawn and shelter
// caches cleared, when a search has used them since they were last cleared.
// Joins the slot threads first, so the search must have ended (slot 0 has
// finished; the other slots end at once on its request).
void clearSearchTables();
Variation* getFirstThreadVariation();
// Clamped into 1..4.
void setNumberOfThreads(int32_t count);
// 1 while some slot thread was started and has not been joined.
int searchThreadsStarted();
