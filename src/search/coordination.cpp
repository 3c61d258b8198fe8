#include "search/coordination.h"

#include <pthread.h>

#include <cstdlib>
#include <mutex>

#include "evaluation/evaluation.h"
#include "search/hashtable.h"
#include "search/mate_search.h"
#include "search/root_search.h"
#include "util/io.h"
#include "util/large_pages.h"
#include "util/tools.h"

Variation threadVariations[MAX_SEARCH_THREADS];
RelaxedAtomic<int32_t> numberOfThreads(1);
SearchTask* currentTask = nullptr;
PawnHashInfo pawnHashtables[MAX_SEARCH_THREADS][PAWN_HASHTABLE_SIZE];
KingSafetyHashInfo kingSafetyHashtables[MAX_SEARCH_THREADS][KING_SAFETY_HASHTABLE_SIZE];
EvaluationCacheBucket evaluationCaches[MAX_SEARCH_THREADS][EVALUATION_CACHE_BUCKETS];
HistoryTables historyTables[MAX_SEARCH_THREADS];

namespace {

// Plain POSIX threads: a thread still searching when the program exits is
// simply ended with the process (a joinable std::thread would terminate it).
pthread_t searchThreads[MAX_SEARCH_THREADS];
// Started and not yet joined; touched only by the thread that starts and joins.
bool threadUnjoined[MAX_SEARCH_THREADS] = {false, false, false, false};
// Several threads write the task's results as they finish.
std::mutex taskResultMutex;

void joinSlot(int32_t slot) {
    if (!threadUnjoined[slot]) return;
    pthread_join(searchThreads[slot], nullptr);
    threadUnjoined[slot] = false;
}

// Every slot with a thread not yet joined: stop it and join it, whatever the
// number of active slots says now.
void stopAndJoinAllSlots() {
    for (int32_t i = 0; i < MAX_SEARCH_THREADS; i++) {
        if (!threadUnjoined[i]) continue;
        threadVariations[i].terminateRequest = 1;
        joinSlot(i);
    }
}

// The mate search leaves entries of its own depths and windows in the table;
// they are no bounds of the normal search, so its thread clears the table once
// its answer is out. Should that ever not have happened, the next normal search
// clears it. Written by slot 0's thread, read by the main thread after joining it.
RelaxedAtomic<uint8_t> tableHoldsMateEntries(0);

// A search has stored in the slots' caches since they were last cleared (the
// shared table keeps its own mark). Start-up writes them, so the first new
// game finds them clean. Main thread only.
bool cachesUsedSinceClearing = false;

constexpr int64_t PERCENT = 100;

int64_t maxTime(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t minTime(int64_t a, int64_t b) { return a < b ? a : b; }

// The moves left in the period, or 0 without a period.
int64_t movesLeftInPeriod(const TimeControl* clock) {
    const int64_t period = clock->movesPerPeriod;
    if (period <= 0) return 0;
    int64_t played = clock->movesPlayed;
    if (played < 0) played = 0;
    return period - played % period;
}

void clearSlotCaches() {
    for (int32_t i = 0; i < MAX_SEARCH_THREADS; i++) {
        resetPawnHashtable(pawnHashtables[i]);
        resetKingSafetyHashtable(kingSafetyHashtables[i]);
        resetEvaluationCache(evaluationCaches[i]);
    }
    cachesUsedSinceClearing = false;
}

}  // namespace

int initCoordinationModule() {
    // Before the first touch: a page is backed by a large page when first written.
    adviseLargePages(pawnHashtables, sizeof(pawnHashtables));
    adviseLargePages(kingSafetyHashtables, sizeof(kingSafetyHashtables));
    adviseLargePages(evaluationCaches, sizeof(evaluationCaches));
    // Written now, before "uciok": the first write of a large page may wait for
    // the kernel to gather one (over 20 ms seen), and without a "ucinewgame"
    // that wait fell inside the first search's clock.
    clearSlotCaches();
    initHashtable(&sharedHashtable);
    allocateHashtable(&sharedHashtable, SHARED_HASHTABLE_EXPONENT);
    for (int32_t i = 0; i < MAX_SEARCH_THREADS; i++) {
        threadVariations[i].searchStatus = SEARCH_STATUS_FINISHED;
        threadVariations[i].threadNumber = i;
    }
    return 0;
}

int64_t calculateTargetTime(const TimeControl* clock) {
    const int64_t timeLeft = clock->timeLeft;
    const int64_t increment = clock->increment;
    if (timeLeft == TIME_LEFT_FIXED_PER_MOVE) return FIXED_TIME_TARGET_FACTOR * increment;
    if (timeLeft <= 0) return 0;
    const int64_t movesLeft = movesLeftInPeriod(clock);
    if (movesLeft > 0) return timeLeft / maxTime(movesLeft, PERIOD_TARGET_MIN_MOVES);
    if (increment >= 1) return increment + timeLeft / TARGET_DIVISOR_WITH_INCREMENT;
    return timeLeft / TARGET_DIVISOR_NO_INCREMENT;
}

int64_t calculateMaximumTime(const TimeControl* clock) {
    const int64_t timeLeft = clock->timeLeft;
    const int64_t increment = clock->increment;
    if (timeLeft == TIME_LEFT_FIXED_PER_MOVE) return increment;
    if (timeLeft <= 0) return 0;
    const int64_t movesLeft = movesLeftInPeriod(clock);
    if (movesLeft > 0) return timeLeft * PERIOD_LIMIT_FACTOR / maxTime(movesLeft, PERIOD_LIMIT_MIN_MOVES);
    return minTime(maxTime(timeLeft + increment - LIMIT_RESERVE_MS, timeLeft / LIMIT_MIN_DIVISOR),
                   increment + timeLeft / LIMIT_MAX_DIVISOR);
}

int64_t determineSearchTime(const TimeControl* clock, int32_t timeMode, uint8_t target) {
    if (timeMode == TIME_MODE_UNLIMITED) return 0;
    const int64_t time = target ? calculateTargetTime(clock) : calculateMaximumTime(clock);
    const int64_t usable = time * TIME_USABLE_PERCENT / PERCENT;
    return usable > 0 ? usable : MINIMUM_SEARCH_TIME;
}

void resetDrawScores(Variation* variation, int32_t color) {
    variation->drawScore[color] = 0;
    variation->drawScore[opponentColor(color)] = 0;
}

void startSearch(SearchTask* task, const TimeControl* clock, int32_t timeMode, const SearchLimits* limits) {
    // Nothing of the last search may still run while its shared state changes.
    stopAndJoinAllSlots();
    searchLimits = limits != nullptr ? *limits : SearchLimits{0, 0};

    Variation* root = task->variation;
    TimeControl sideClock = *clock;
    // A FEN may carry any move number; below 1 counts as none played yet.
    const int64_t movesPlayed = (int64_t)root->currentPosition.moveNumber - 1;
    sideClock.movesPlayed = movesPlayed < 0 ? 0 : (int32_t)movesPlayed;
    root->timeTarget = determineSearchTime(&sideClock, timeMode, 1);
    root->timeLimit = determineSearchTime(&sideClock, timeMode, 0);
    resetDrawScores(root, root->currentPosition.activeColor);
    startSearchThreads(task);
}

void startSearchThreads(SearchTask* task) {
    // Every thread of the last search ends before the shared task pointer and
    // any slot change: a new thread may read them while a later slot is set up.
    stopAndJoinAllSlots();
    cachesUsedSinceClearing = true;
    sharedHashtable.entriesUsed.store(0, std::memory_order_relaxed);
    if ((task->type == TASK_SEARCH || task->type == TASK_SEARCH_SOLUTIONS) && tableHoldsMateEntries.load() != 0) {
        resetHashtable(&sharedHashtable);
        tableHoldsMateEntries = 0;
    }
    sharedHashtable.searchedSinceReset.store(1, std::memory_order_relaxed);
    currentTask = task;
    for (int32_t i = 0; i < numberOfThreads.load(); i++) {
        Variation* slot = &threadVariations[i];
        *slot = *task->variation;
        slot->searchStatus = SEARCH_STATUS_TERMINATE;
        slot->pawnHashtable = pawnHashtables[i];
        slot->kingSafetyHashtable = kingSafetyHashtables[i];
        slot->hashtable = &sharedHashtable;
        slot->historyValue = historyTables[i].value;
        slot->historyTotalCount = historyTables[i].totalCount;
        slot->historyHitCount = historyTables[i].hitCount;
        slot->threadNumber = i;
        slot->terminateRequest = 0;
        if (i > 0) slot->handleSearchEvent = nullptr;
        if (pthread_create(&searchThreads[i], nullptr, runSearchThread, slot) != 0) {
            logMessage("### Search thread could not be started. ###\n");
            std::exit(1);
        }
        threadUnjoined[i] = true;
    }
}

void* runSearchThread(void* slot) {
    executeSearchTask(static_cast<Variation*>(slot));
    return nullptr;
}

void executeSearchTask(Variation* variation) {
    SearchTask* task = currentTask;
    useEvaluationCache(evaluationCaches[variation->threadNumber]);
    variation->searchStatus = SEARCH_STATUS_RUNNING;
    Move result = NO_MOVE;
    bool searched = false;
    switch (task->type) {
        case TASK_SEARCH:
            result = searchBestMove(variation, nullptr);
            searched = true;
            break;
        case TASK_SEARCH_SOLUTIONS:
            result = searchBestMove(variation, &task->solutions);
            searched = true;
            break;
        case TASK_MATE_SEARCH:
        case TASK_MATE_PROBLEM:
            // Only slot 0 runs a mate task: the found list and the table are shared.
            if (variation->threadNumber == 0) {
                tableHoldsMateEntries = 1;
                searchForMate(variation, &task->mateMoves, task->mateDepth,
                              task->type == TASK_MATE_SEARCH ? MATE_SEARCH_STOPS_ON_REQUEST : MATE_SEARCH_RUNS_ALL);
                // The answer is out: the clearing costs no clock here. "isready"
                // and the next search wait for it by joining this thread.
                resetHashtable(variation->hashtable);
                tableHoldsMateEntries = 0;
            }
            break;
        default:
            break;
    }
    {
        std::lock_guard<std::mutex> guard(taskResultMutex);
        if (searched) task->resultValue = result;
        task->totalNodes = getTotalNodeCount();
    }
    variation->searchStatus = SEARCH_STATUS_FINISHED;
    const int32_t threads = numberOfThreads.load();
    if (variation->threadNumber == 0 && threads > 1) {
        for (int32_t i = 1; i < threads; i++) threadVariations[i].terminateRequest = 1;
    }
}

uint64_t getTotalNodeCount() {
    uint64_t total = 0;
    const int32_t threads = numberOfThreads.load();
    for (int32_t i = 0; i < threads; i++) total += threadVariations[i].nodeCount.load();
    return total;
}

uint64_t getSearchNodeCount(const Variation* variation) {
    const bool isSlot = variation >= &threadVariations[0] && variation < &threadVariations[MAX_SEARCH_THREADS];
    return isSlot ? getTotalNodeCount() : variation->nodeCount.load();
}

void requestSearchStop(Variation* out) {
    const int32_t threads = numberOfThreads.load();
    for (int32_t i = 0; i < threads; i++) threadVariations[i].terminateRequest = 1;
    if (out != nullptr) *out = threadVariations[0];
}

void stopSearch() { requestSearchStop(nullptr); }

void clearPonderFlags() {
    const int32_t threads = numberOfThreads.load();
    for (int32_t i = 0; i < threads; i++) threadVariations[i].ponderMode = 0;
}

void waitForSearchThreads() {
    for (int32_t i = 0; i < MAX_SEARCH_THREADS; i++) joinSlot(i);
}

void clearSearchTables() {
    waitForSearchThreads();
    // A table emptied since its last search (by a resize, or by the mate
    // search after its answer) is not emptied again.
    if (sharedHashtable.searchedSinceReset.load(std::memory_order_relaxed) != 0) resetHashtable(&sharedHashtable);
    tableHoldsMateEntries = 0;
    if (cachesUsedSinceClearing) clearSlotCaches();
}

Variation* getFirstThreadVariation() { return &threadVariations[0]; }

void setNumberOfThreads(int32_t count) {
    if (count < 1) count = 1;
    if (count > MAX_SEARCH_THREADS) count = MAX_SEARCH_THREADS;
    numberOfThreads = count;
}

int searchThreadsStarted() {
    for (int32_t i = 0; i < MAX_SEARCH_THREADS; i++) {
        if (threadUnjoined[i]) return 1;
    }
    return 0;
}
