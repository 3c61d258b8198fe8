// Faults found in play, each pinned by a test: the time limit's cadence, the
// table date of a search on several threads, node counts of all threads in
// the principal-variation line, and the slots' caches in memory before the
// first search.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/uci.h"
#include "search/coordination.h"
#include "search/selectivity.h"
#include "search_fixture.h"
#include "util/tools.h"

using namespace searchtest;

namespace {

constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// Deliberate: the clock is read every 4096 nodes (it was 65536, which at
// short clocks overran the limit by several milliseconds).
TEST(SearchMends, TimeLimitIsLookedAtEvery4096Nodes) {
    Variation* v = testVariation();
    setupSearchRecord(v, KIWIPETE, 1);
    v->timeLimit = 1;
    v->startTime = wallClockMs() - 1000;
    PrincipalVariation pv;
    pv.length = 0;
    searchNode(v, VALUE_MATED, VALUE_INFINITE, 1, 2 * 12, 1, 0, &pv);
    EXPECT_EQ(v->searchStatus.load(), SEARCH_STATUS_TERMINATE);
    EXPECT_GE(v->nodeCount.load(), TIME_CHECK_INTERVAL);
    EXPECT_LT(v->nodeCount.load(), TIME_CHECK_INTERVAL + 64) << "the search ends at the first time check";
}

// Deliberate: the null move is not tried when beta lies above the value its
// cut-off may return (NULL_MOVE_VALUE_CAP), so that a node never returns a
// "cut-off" below beta, which its parent reads as the opposite bound and so
// loses the mate. Here White mates at once, and again after passing.
TEST(SearchMends, NullMoveCutoffNeverReturnsBelowAMateBeta) {
    Variation* v = testVariation();
    const char* mateEitherWay = "7k/8/6K1/8/8/8/8/R7 w - - 0 1";
    for (int32_t depth = NULL_MOVE_MIN_DEPTH; depth < NULL_MOVE_VERIFICATION_DEPTH; depth++) {
        for (int32_t beta : {29901, 29950, 29990}) {
            setupSearchRecord(v, mateEitherWay, 1);
            PrincipalVariation pv;
            pv.length = 0;
            EXPECT_GE(searchNode(v, beta - 1, beta, 1, depth, 0, 0, &pv), beta) << depth << " " << beta;
        }
        // At or below the cap the null move still cuts off as before.
        setupSearchRecord(v, mateEitherWay, 1);
        PrincipalVariation pv;
        pv.length = 0;
        EXPECT_GE(searchNode(v, NULL_MOVE_VALUE_CAP - 1, NULL_MOVE_VALUE_CAP, 1, depth, 0, 0, &pv), NULL_MOVE_VALUE_CAP);
    }
}

SearchTask* mendTask() {
    static SearchTask* task = new SearchTask();
    return task;
}
Variation* mendRecord() {
    static Variation* record = new Variation();
    return record;
}

void runThreads(int32_t threads, int32_t depth) {
    Variation* root = mendRecord();
    ASSERT_EQ(setupFromFen(root, KIWIPETE), 0);
    root->handleSearchEvent = nullptr;
    root->ponderMode = 0;
    root->lastScore = 0;
    SearchTask* task = mendTask();
    task->type = TASK_SEARCH;
    task->variation = root;
    setNumberOfThreads(threads);
    const TimeControl noClock = {0, 0, 0, 0};
    const SearchLimits limits = {depth, 0};
    startSearch(task, &noClock, TIME_MODE_UNLIMITED, &limits);
    waitForSearchThreads();
}

// Deliberate: the shared table's date moves once per search, by slot 0 (every
// thread used to move it, so entries a few searches old looked current).
TEST(SearchMends, TableDateMovesOncePerSearchOnAnyNumberOfThreads) {
    ensureEngineReady();
    for (int32_t threads = 1; threads <= MAX_SEARCH_THREADS; threads++) {
        const int32_t before = sharedHashtable.date.load();
        runThreads(threads, 3);
        EXPECT_EQ(sharedHashtable.date.load(), (before + 1) & HASHTABLE_DATE_MASK) << threads << " threads";
    }
    setNumberOfThreads(1);
    searchLimits = SearchLimits{0, 0};
}

// Deliberate: the nodes of a principal-variation line are those of all
// threads, as in the statistics line (a GUI's figure no longer jumps back).
TEST(SearchMends, PrincipalVariationLineCountsTheNodesOfAllThreads) {
    ensureEngineReady();
    runThreads(2, 2);
    threadVariations[0].nodeCount = 1000;
    threadVariations[1].nodeCount = 234;
    threadVariations[0].pv.length = 0;
    ::testing::internal::CaptureStdout();
    sendPvInfo(&threadVariations[0], 1);
    const std::string line = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(line.find(" nodes 1234 "), std::string::npos) << line;
    // A record outside the slots counts its own.
    static Variation* own = new Variation();
    *own = threadVariations[0];
    own->nodeCount = 77;
    ::testing::internal::CaptureStdout();
    sendPvInfo(own, 1);
    const std::string ownLine = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(ownLine.find(" nodes 77 "), std::string::npos) << ownLine;
    setNumberOfThreads(1);
    searchLimits = SearchLimits{0, 0};
}

// Pages of the block that are not in memory (every page when the kernel cannot tell).
size_t pagesNotInMemory(const void* start, size_t bytes) {
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t first = (uintptr_t)start & ~(page - 1);
    const size_t length = (uintptr_t)start + bytes - first;
    std::vector<unsigned char> resident((length + page - 1) / page);
    if (mincore((void*)first, length, resident.data()) != 0) return resident.size();
    size_t missing = 0;
    for (unsigned char flags : resident) missing += (flags & 1) == 0 ? 1 : 0;
    return missing;
}

constexpr uint64_t LEFTOVER_KEY = 0x0FEDCBA987654321ULL;

// Run in a fresh process: each fault found is told on the error output and counted.
int faultsOfTheStartedCaches() {
    ensureEngineReady();
    int faults = 0;
    const struct {
        const char* name;
        const void* start;
        size_t bytes;
    } caches[] = {
        {"pawn", pawnHashtables, sizeof(pawnHashtables)},
        {"shelter", kingSafetyHashtables, sizeof(kingSafetyHashtables)},
        {"evaluation", evaluationCaches, sizeof(evaluationCaches)},
    };
    for (const auto& cache : caches) {
        const size_t missing = pagesNotInMemory(cache.start, cache.bytes);
        if (missing != 0) {
            std::fprintf(stderr, "%zu pages of the %s caches not in memory\n", missing, cache.name);
            faults++;
        }
    }
    // Left as a search would leave them: still there after the first new game.
    for (int32_t slot = 0; slot < MAX_SEARCH_THREADS; slot++) {
        pawnHashtables[slot][LEFTOVER_KEY & PAWN_HASHTABLE_MASK].hashKey = LEFTOVER_KEY;
        kingSafetyHashtables[slot][LEFTOVER_KEY & KING_SAFETY_HASHTABLE_MASK].word = LEFTOVER_KEY;
        evaluationCaches[slot][LEFTOVER_KEY & EVALUATION_CACHE_MASK].entries[0].key = LEFTOVER_KEY;
    }
    char line[] = "ucinewgame";
    handleUciLine(line);
    for (int32_t slot = 0; slot < MAX_SEARCH_THREADS; slot++) {
        if (pawnHashtables[slot][LEFTOVER_KEY & PAWN_HASHTABLE_MASK].hashKey != LEFTOVER_KEY ||
            kingSafetyHashtables[slot][LEFTOVER_KEY & KING_SAFETY_HASHTABLE_MASK].word != LEFTOVER_KEY ||
            evaluationCaches[slot][LEFTOVER_KEY & EVALUATION_CACHE_MASK].entries[0].key != LEFTOVER_KEY) {
            std::fprintf(stderr, "the first new game wrote slot %d's caches again\n", (int)slot);
            faults++;
        }
    }
    return faults;
}

// Deliberate: the slots' caches are written at start-up, before "uciok", so
// that the first search of a process pays no first touch of their pages (a
// large page could take over 20 ms to come, inside the first search's clock
// when no "ucinewgame" came first), and the first new game finds them clean
// and does not write them a second time. Do not leave the first writing to a
// new game or a search again. Checked in a process of its own, whose start-up
// is the only thing that may have touched them.
TEST(SearchMends, SlotCachesAreInMemoryBeforeTheFirstSearch) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::exit(faultsOfTheStartedCaches() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
