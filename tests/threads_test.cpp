// The search threads: starting, stopping, joining, reporting from slot 0
// only, node totals, limits, and a program that ends while threads search.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "search/coordination.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

constexpr const char* MIDDLEGAME = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";
constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// The callback adds to these from search threads while the test thread may be reading them, as the
// pondering test does, so they are atomic. Relaxed order is enough: the exact counts are read only
// after waitForSearchThreads has joined the searchers.
std::atomic<int32_t> finishedEvents{0};
std::atomic<int32_t> eventsFromOtherSlots{0};
std::atomic<int32_t> allEvents{0};

// The slot is recognised by address. A report that carried the task's own root record instead of a
// slot's copy would also count as coming from another slot.
int recordEvent(int32_t event, Variation* variation) {
    allEvents.fetch_add(1, std::memory_order_relaxed);
    if (variation != &threadVariations[0]) eventsFromOtherSlots.fetch_add(1, std::memory_order_relaxed);
    if (event == EVENT_SEARCH_FINISHED) finishedEvents.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Two task records: a test may set up the next task while the threads of the
// last one still run (the next start stops and joins them).
int32_t currentRecord = 0;
// Both records are allocated on first use and never freed, so a search that is still running when
// the program exits does not lose its task.
Variation* taskRecord() {
    static Variation* records[2] = {new Variation(), new Variation()};
    return records[currentRecord];
}
SearchTask* task() {
    static SearchTask* tasks[2] = {new SearchTask(), new SearchTask()};
    return tasks[currentRecord];
}

// Sets up the other record of the two.
void prepareTask(const char* fen, int32_t type = TASK_SEARCH) {
    ensureEngineReady();
    // Switching comes before the first write below, because threads of the previous search may
    // still be using the other record. The index alternates 0, 1, 0, and so on.
    currentRecord = 1 - currentRecord;
    Variation* root = taskRecord();
    ASSERT_EQ(setupFromFen(root, fen), 0);
    root->handleSearchEvent = recordEvent;
    root->ponderMode = 0;
    root->lastScore = 0;
    SearchTask* t = task();
    t->type = type;
    t->variation = root;
    t->resultValue = NO_MOVE;
    t->totalNodes = 0;
    // An old search that is still running can report after this reset. For that reason the tests
    // which leave a search for the next start to end do not check the event counts.
    finishedEvents = 0;
    eventsFromOtherSlots = 0;
    allEvents = 0;
}

// The thread count must be set before the search starts. Callers mostly pass the limits as a
// temporary that dies when this call returns, so nothing may keep its address. The limits are
// depth, then nodes, and zero means no limit.
void start(int32_t threads, int32_t timeMode, const TimeControl& clock, const SearchLimits& limits) {
    setNumberOfThreads(threads);
    startSearch(task(), &clock, timeMode, &limits);
}

// Goes with TIME_MODE_UNLIMITED, where target and limit are zero whatever the clock holds.
const TimeControl NO_CLOCK = {0, 0, 0, 0};

// Sets up its own position from the FEN, so the answer does not depend on what the search left in
// its records. NO_MOVE is ruled out first and never reaches moveIsLegal.
bool legalIn(const char* fen, Move move) {
    Position position;
    clearPosition(&position);
    readFen(fen, &position);
    completePosition(&position);
    return !movesEqual(move, NO_MOVE) && moveIsLegal(&position, move) != 0;
}

class Threads : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too. The stop has to precede the wait, since a search without
    // limits would otherwise never be joined. Thread count and limits are global and go back to
    // their defaults for the next test.
    void TearDown() override {
        stopSearch();
        waitForSearchThreads();
        setNumberOfThreads(1);
        searchLimits = SearchLimits{0, 0};
    }
};

TEST_F(Threads, NumberOfThreadsIsClamped) {
    // Pairs of requested and expected count: the range is 1 to 4, so -5 becomes 1 and 7 becomes 4.
    const int32_t cases[][2] = {{0, 1}, {-5, 1}, {1, 1}, {3, 3}, {4, 4}, {7, 4}};
    for (const auto& c : cases) {
        setNumberOfThreads(c[0]);
        EXPECT_EQ(numberOfThreads.load(), c[1]) << c[0];
    }
}

TEST_F(Threads, FourThreadsSearchToDepthAndOnlySlotZeroReports) {
    prepareTask(MIDDLEGAME);
    start(4, TIME_MODE_UNLIMITED, NO_CLOCK, SearchLimits{6, 0});
    waitForSearchThreads();
    EXPECT_TRUE(legalIn(MIDDLEGAME, task()->resultValue));
    EXPECT_EQ(finishedEvents.load(), 1);
    EXPECT_EQ(eventsFromOtherSlots.load(), 0);
    // The finish is one event, so more than one shows that slot 0 also reported during the search.
    EXPECT_GT(allEvents.load(), 1);
    uint64_t sum = 0;
    for (int32_t i = 0; i < MAX_SEARCH_THREADS; i++) {
        EXPECT_EQ(threadVariations[i].searchStatus.load(), SEARCH_STATUS_FINISHED) << i;
        EXPECT_EQ(threadVariations[i].threadNumber, i);
        // Slots above 0 have no handler at all, which is what keeps them silent.
        EXPECT_EQ(threadVariations[i].handleSearchEvent == nullptr, i > 0) << i;
        // The main hash table is shared by all slots, while each slot has a pawn hash table of its
        // own.
        EXPECT_EQ(threadVariations[i].hashtable, &sharedHashtable);
        EXPECT_EQ(threadVariations[i].pawnHashtable, pawnHashtables[i]);
        EXPECT_GT(threadVariations[i].nodeCount.load(), 0u) << i;
        sum += threadVariations[i].nodeCount.load();
    }
    // The total stored in the task must equal the sum over the slots, and getTotalNodeCount must
    // still give the same figure after the search.
    EXPECT_EQ(task()->totalNodes, sum);
    EXPECT_EQ(getTotalNodeCount(), sum);
}

TEST_F(Threads, StopDuringTheFirstIterationStillGivesALegalMove) {
    for (int32_t round = 0; round < 20; round++) {
        prepareTask(KIWIPETE);
        // Runs through 1, 2, 3 and 4 threads, five times each. With neither depth nor node limit,
        // only the stop that follows at once can end the search.
        start(1 + round % 4, TIME_MODE_UNLIMITED, NO_CLOCK, SearchLimits{0, 0});
        stopSearch();
        waitForSearchThreads();
        EXPECT_TRUE(legalIn(KIWIPETE, task()->resultValue)) << round;
        EXPECT_EQ(finishedEvents.load(), 1) << round;
    }
}

TEST_F(Threads, RepeatedStartsAndStopsNeitherHangNorCrash) {
    const char* fens[] = {MIDDLEGAME, KIWIPETE, "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"};
    // Position, thread count and the skipped stop repeat every 3, 4 and 5 rounds, so 60 rounds
    // meet each combination of them exactly once. Round 59 leaves its search running, and TearDown
    // ends it.
    for (int32_t round = 0; round < 60; round++) {
        const char* fen = fens[round % 3];
        prepareTask(fen);
        start(1 + round % 4, TIME_MODE_UNLIMITED, NO_CLOCK, SearchLimits{0, 0});
        if (round % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (round % 5 != 4) {
            stopSearch();
            waitForSearchThreads();
            ASSERT_TRUE(legalIn(fen, task()->resultValue)) << round;
        }
        // Every fifth round the next start has to stop and join the search itself.
    }
}

TEST_F(Threads, AStartWhileSearchingStopsAndJoinsTheOldSearch) {
    prepareTask(MIDDLEGAME);
    start(4, TIME_MODE_UNLIMITED, NO_CLOCK, SearchLimits{0, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    prepareTask(KIWIPETE);
    start(2, TIME_MODE_UNLIMITED, NO_CLOCK, SearchLimits{3, 0});
    waitForSearchThreads();
    EXPECT_TRUE(legalIn(KIWIPETE, task()->resultValue));
    // Slot 1 must have been given the new root, not kept the one from the interrupted search.
    EXPECT_EQ(threadVariations[1].startPosition.hashValue, taskRecord()->startPosition.hashValue);
    // Slots 2 and 3 took part only in the first search, and they too must have ended.
    for (int32_t i = 0; i < MAX_SEARCH_THREADS; i++) {
        EXPECT_EQ(threadVariations[i].searchStatus.load(), SEARCH_STATUS_FINISHED) << i;
    }
}

TEST_F(Threads, TimeLimitEndsTheSearch) {
    prepareTask(MIDDLEGAME);
    // In fixed mode the increment field holds the time per move. After the 95 per cent share, 300
    // ms gives a limit of 285, and the target is twice that, 570.
    const TimeControl moveTime = {0, 300, 0, TIME_LEFT_FIXED_PER_MOVE};
    const auto begin = std::chrono::steady_clock::now();
    start(4, TIME_MODE_CLOCK, moveTime, SearchLimits{0, 0});
    // Read while the search may still be running: startSearch must have set both times on the root
    // before it returns.
    EXPECT_EQ(taskRecord()->timeLimit, 285);
    EXPECT_EQ(taskRecord()->timeTarget, 570);
    waitForSearchThreads();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_GE(elapsed, 100);
    EXPECT_LT(elapsed, 5000);
    EXPECT_TRUE(legalIn(MIDDLEGAME, task()->resultValue));
}

TEST_F(Threads, ClockOfTheRootPositionSetsTheTimes) {
    // Move 21 of a 40-move period: twenty moves left.
    prepareTask("r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 21");
    // Moves played is given as 0 here, yet the results are those for 20 played, so startSearch
    // takes the count from the root's move number, 21 - 1. Then 60000 / 20 = 3000 gives a target
    // of 2850, and five times that gives a limit of 14250.
    const TimeControl period = {40, 0, 0, 60000};
    start(1, TIME_MODE_CLOCK, period, SearchLimits{1, 0});
    EXPECT_EQ(taskRecord()->timeTarget, 2850);
    EXPECT_EQ(taskRecord()->timeLimit, 14250);
    waitForSearchThreads();
}

TEST_F(Threads, NodeLimitCountsAllThreads) {
    prepareTask(MIDDLEGAME);
    const uint64_t limit = 400000;
    start(4, TIME_MODE_UNLIMITED, NO_CLOCK, SearchLimits{0, limit});
    waitForSearchThreads();
    EXPECT_TRUE(legalIn(MIDDLEGAME, task()->resultValue));
    const uint64_t total = getTotalNodeCount();
    EXPECT_GE(total, limit);
    // Four threads that each counted to 400000 alone would reach about 1600000, far above this
    // bound of 800000. The room above the limit allows for nodes searched before every thread
    // notices it.
    EXPECT_LT(total, 2 * limit) << "no thread searched the limit on its own";
}

TEST_F(Threads, PonderingSearchWaitsForThePonderHit) {
    prepareTask(MIDDLEGAME);
    taskRecord()->ponderMode = 1;
    const TimeControl moveTime = {0, 20, 0, TIME_LEFT_FIXED_PER_MOVE};
    start(2, TIME_MODE_CLOCK, moveTime, SearchLimits{0, 0});
    // Five times the 20 ms move time, so a search that applied its limit while pondering would
    // have finished by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(finishedEvents.load(), 0) << "the limit does not apply while pondering";
    EXPECT_EQ(getFirstThreadVariation()->searchStatus.load(), SEARCH_STATUS_RUNNING);
    // From here on the limit applies, and as its time has already passed the search ends without a
    // stop request.
    clearPonderFlags();
    waitForSearchThreads();
    EXPECT_EQ(finishedEvents.load(), 1);
    EXPECT_TRUE(legalIn(MIDDLEGAME, task()->resultValue));
}

TEST_F(Threads, MateTaskEndsOnSlotZeroWithoutAResult) {
    prepareTask(MIDDLEGAME, TASK_MATE_SEARCH);
    task()->mateDepth = 3;
    // Records are reused from test to test and prepareTask does not set this field itself, so it
    // is cleared before slot 0 gets its copy of the root.
    taskRecord()->bestMove = NO_MOVE;
    start(3, TIME_MODE_UNLIMITED, NO_CLOCK, SearchLimits{0, 0});
    waitForSearchThreads();
    EXPECT_EQ(finishedEvents.load(), 1);
    // No mate within three moves is found here, so the list stays empty and the result keeps the
    // NO_MOVE that prepareTask put there.
    EXPECT_EQ(task()->mateMoves.moveCount, 0);
    EXPECT_EQ(task()->resultValue, NO_MOVE);
    EXPECT_TRUE(movesEqual(getFirstThreadVariation()->bestMove, NO_MOVE));
}

TEST_F(Threads, MateTaskRunsOnSlotZeroOnly) {
    // Mate in two by the quiet rook move a1-a6: after b7xa6 the pawn mates on b7, and after a
    // bishop move the rook mates on a7.
    const char* morphy = "kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1";
    for (int32_t type : {TASK_MATE_SEARCH, TASK_MATE_PROBLEM}) {
        prepareTask(morphy, type);
        task()->mateDepth = 2;
        taskRecord()->bestMove = NO_MOVE;
        start(3, TIME_MODE_UNLIMITED, NO_CLOCK, SearchLimits{0, 0});
        waitForSearchThreads();
        EXPECT_EQ(finishedEvents.load(), 1);
        EXPECT_EQ(eventsFromOtherSlots.load(), 0);
        ASSERT_EQ(task()->mateMoves.moveCount, 1);
        EXPECT_TRUE(movesEqual(task()->mateMoves.moves[0], packMove(A1, A6, 0)));
        EXPECT_TRUE(movesEqual(threadVariations[0].bestMove, packMove(A1, A6, 0)));
        EXPECT_GT(threadVariations[0].nodeCount.load(), 0u);
        // Three threads were requested, but slots 1 and 2 must show no nodes, not even counts left
        // from an earlier search.
        for (int32_t i = 1; i < 3; i++) EXPECT_EQ(threadVariations[i].nodeCount.load(), 0u) << "slot " << i;
        EXPECT_EQ(task()->totalNodes, threadVariations[0].nodeCount.load());
    }
}

TEST_F(Threads, SlotZeroAsksTheOthersToStopWhenItEnds) {
    for (int32_t threads = 1; threads <= MAX_SEARCH_THREADS; threads++) {
        prepareTask(KIWIPETE);
        start(threads, TIME_MODE_UNLIMITED, NO_CLOCK, SearchLimits{3, 0});
        waitForSearchThreads();
        // Nobody but slot 0 asked for a stop: each slot ended by its own depth limit.
        EXPECT_EQ(threadVariations[0].terminateRequest.load(), 0) << threads;
        // Slot 0 sets this request in the others when it ends. With one thread there are no others
        // and the loop is empty.
        for (int32_t i = 1; i < threads; i++) {
            EXPECT_EQ(threadVariations[i].terminateRequest.load(), 1) << threads << " threads, slot " << i;
        }
        EXPECT_TRUE(legalIn(KIWIPETE, task()->resultValue)) << threads;
    }
}

TEST_F(Threads, ProgramEndsWhileThreadsSearch) {
    int errorPipe[2];
    ASSERT_EQ(pipe(errorPipe), 0);
    // The fork copies only the calling thread. Earlier tests have joined their searchers in
    // TearDown, so no search is cut off halfway in the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(errorPipe[1], 2);
        close(errorPipe[0]);
        prepareTask(MIDDLEGAME);
        start(4, TIME_MODE_UNLIMITED, NO_CLOCK, SearchLimits{0, 0});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Exit handlers and static destructors run here while four threads are searching. The
        // child must also end here and not return, or it would go on to run the remaining tests a
        // second time.
        std::exit(0);
    }
    // Without this close the parent would itself hold the write end open, and the read loop would
    // never see the end of the pipe. Reading before waitpid also keeps a child with much output
    // from blocking on a full pipe.
    close(errorPipe[1]);
    std::string errors;
    char buffer[256];
    ssize_t count;
    while ((count = read(errorPipe[0], buffer, sizeof(buffer))) > 0) errors.append(buffer, (size_t)count);
    close(errorPipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An abort or a crash ends the child by a signal and fails here; any text on its error output
    // fails the last check.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(errors, "");
}

}  // namespace

namespace {

// Moves played is the move number less one. Plain subtraction would leave the 32-bit range for the
// lowest number and give -1 for move 0. Only positive times are required, not exact ones.
TEST_F(Threads, AnyMoveNumberFromTheFenGivesASaneAllocation) {
    // Move numbers come from outside; the moves-played count must not overflow.
    const char* fens[] = {
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 -2147483648",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 2147483647",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 0",
    };
    const TimeControl clock = {40, 0, 0, 60000};
    for (const char* fen : fens) {
        prepareTask(fen);
        start(1, TIME_MODE_CLOCK, clock, SearchLimits{2, 0});
        waitForSearchThreads();
        EXPECT_TRUE(legalIn(fen, task()->resultValue)) << fen;
        EXPECT_GT(taskRecord()->timeTarget, 0) << fen;
        EXPECT_GT(taskRecord()->timeLimit, 0) << fen;
    }
}

}  // namespace
