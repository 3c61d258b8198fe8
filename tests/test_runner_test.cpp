// The report lines of the test-suite runner, seen in process.
#include "protocol/test_runner.h"

#include <gtest/gtest.h>

#include <string>

#include "scratch_directory.h"
#include "search/coordination.h"
#include "test_support.h"

namespace {

TEST(TestRunnerReport, PvLinesShowTheValueFromWhitesView) {
    ensureEngineReady();
    ScratchDirectory scratch(true);
    struct Case {
        int32_t value;
        int32_t side;
        const char* text;
    };
    // Values are from the view of the side to move, so Black's are negated for display. Mate
    // values count plies down from 30000: 29997 is 3 plies away and shows as #2, -29998 is 2 plies
    // away and shows as #1.
    const Case cases[] = {
        {35, WHITE, "0.35"},
        {35, BLACK, "-0.35"},
        {-120, BLACK, "1.20"},
        {29999, WHITE, "#1"},
        // A mate for Black keeps its count of moves under the minus sign.
        {29999, BLACK, "-#1"},
        {29997, BLACK, "-#2"},
        {-29998, BLACK, "#1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 3725999 ms is 1 h 2 min 5.999 s; the expected 01:02:05 shows that the fraction is cut
        // off, not rounded.
        const std::string line =
            capturedOutput([&] { printTestPvLine(5, 3725999, "1. e4 e5", c.value, 1234567, c.side); });
        EXPECT_EQ(line, "5: 01:02:05 1. e4 e5 (" + std::string(c.text) + ") 1,234,567\n");
    }
}

TEST(TestRunnerReport, TheSpeedLineFollowsOnlySearchesOfMoreThanASecond) {
    ensureEngineReady();
    ScratchDirectory scratch(true);
    const int32_t savedThreads = numberOfThreads.load();
    setNumberOfThreads(1);
    static Variation variation;
    // With a single thread this one counter supplies the node total: 3000000 nodes in 2000 - 500 =
    // 1500 ms make 2000 knps.
    threadVariations[0].nodeCount = 3000000;
    variation.startTimeProcess = 500;
    variation.finishTimeProcess = 2000;
    EXPECT_EQ(capturedOutput([&] { onTestSearchEvent(EVENT_SEARCH_FINISHED, &variation); }),
              "3000000 nodes in 1500 msec\n2000 knps\n");
    // Exactly 1000 ms is the boundary, and it must still print no speed line.
    variation.finishTimeProcess = 1500;
    EXPECT_EQ(capturedOutput([&] { onTestSearchEvent(EVENT_SEARCH_FINISHED, &variation); }),
              "3000000 nodes in 1000 msec\n");
    // Other events print nothing.
    EXPECT_EQ(capturedOutput([&] { onTestSearchEvent(EVENT_CURRENT_MOVE, &variation); }), "");
    // The counter and the thread count are globals shared with the other tests of the process, so
    // both are put back.
    threadVariations[0].nodeCount = 0;
    setNumberOfThreads(savedThreads);
}

}  // namespace
