// Time allocation: clocks to target and limit, and the per-iteration target.
#include <gtest/gtest.h>

#include <climits>

#include "search/coordination.h"
#include "search/root_search.h"

namespace {

// One clock with both results of determineSearchTime: the target when its last argument is 1, the
// limit when it is 0. The target can be the larger one, as with a fixed time per move.
struct ClockCase {
    const char* name;
    TimeControl clock;  // movesPerPeriod, increment, movesPlayed, timeLeft
    int64_t target;
    int64_t limit;
};

// Expected values are the formulas' results after the 95 per cent share.
const ClockCase CLOCK_CASES[] = {
    {"one minute", {0, 0, 0, 60000}, 1900, 14250},
    {"one minute plus one second", {0, 1000, 0, 60000}, 3800, 15200},
    {"small clock with increment", {0, 100, 0, 1000}, 142, 95},
    {"fixed five seconds a move", {0, 5000, 0, TIME_LEFT_FIXED_PER_MOVE}, 9500, 4750},
    {"forty moves, twenty played", {40, 0, 20, 60000}, 2850, 14250},
    {"last move of the period", {40, 0, 39, 60000}, 28500, 28500},
    {"first move of the period", {40, 0, 0, 60000}, 1425, 7125},
    {"second period", {40, 0, 45, 60000}, 1628, 8142},
    {"period with increment", {40, 2000, 20, 60000}, 2850, 14250},
    // Long clocks must not wrap around.
    {"a hundred hours", {0, 0, 0, 360000000}, 11400000, 85500000},
    {"longest clock", {0, 0, 0, INT_MAX}, 68003648, 510027365},
    {"longest clock in a period", {40, 0, 0, INT_MAX}, 51002736, 255013682},
    {"longest clock with increment", {0, INT_MAX, 0, INT_MAX}, 2142114937, 2550136830},
    // An empty or overdrawn clock gets the minimum, never less: the increment
    // only arrives after the move, so spending it first would lose on time.
    {"no time left", {0, 0, 0, 0}, MINIMUM_SEARCH_TIME, MINIMUM_SEARCH_TIME},
    {"no time left in a period", {40, 1000, 10, 0}, MINIMUM_SEARCH_TIME, MINIMUM_SEARCH_TIME},
    {"no time left with increment", {0, 3000, 0, 0}, MINIMUM_SEARCH_TIME, MINIMUM_SEARCH_TIME},
    {"overdrawn clock", {0, 0, 0, -500}, MINIMUM_SEARCH_TIME, MINIMUM_SEARCH_TIME},
    {"overdrawn clock in a period", {40, 1000, 10, -20}, MINIMUM_SEARCH_TIME, MINIMUM_SEARCH_TIME},
    {"one millisecond", {0, 0, 0, 1}, MINIMUM_SEARCH_TIME, MINIMUM_SEARCH_TIME},
    {"fixed time of zero", {0, 0, 0, TIME_LEFT_FIXED_PER_MOVE}, MINIMUM_SEARCH_TIME, MINIMUM_SEARCH_TIME},
};

// In one minute without increment, 60000 / 30 = 2000 and 60000 / 4 = 15000 become 1900 and 14250.
// With 45 moves played in periods of 40, 35 remain: 60000 / 35 = 1714 becomes 1628. For a hundred
// hours the limit before the share is 90000000, and multiplying that by 95 already needs 64 bits.
TEST(TimeAllocation, ClocksToTargetAndLimit) {
    for (const ClockCase& c : CLOCK_CASES) {
        EXPECT_EQ(determineSearchTime(&c.clock, TIME_MODE_CLOCK, 1), c.target) << c.name;
        EXPECT_EQ(determineSearchTime(&c.clock, TIME_MODE_CLOCK, 0), c.limit) << c.name;
    }
}

// The mode alone decides: fixed, empty and overdrawn clocks give zero as well, not the minimum
// time.
TEST(TimeAllocation, UnlimitedModeHasNoTimes) {
    for (const ClockCase& c : CLOCK_CASES) {
        EXPECT_EQ(determineSearchTime(&c.clock, TIME_MODE_UNLIMITED, 1), 0) << c.name;
        EXPECT_EQ(determineSearchTime(&c.clock, TIME_MODE_UNLIMITED, 0), 0) << c.name;
    }
}

// The same clocks as in the table, before the 95 per cent share. One second of increment adds two
// seconds to the target, 2000 + 2000, but only one to the limit, 15000 + 1000. A fixed time is the
// limit itself, and the target is twice as long.
TEST(TimeAllocation, RawFormulasBeforeTheShare) {
    const TimeControl suddenDeath = {0, 0, 0, 60000};
    EXPECT_EQ(calculateTargetTime(&suddenDeath), 2000);
    EXPECT_EQ(calculateMaximumTime(&suddenDeath), 15000);
    const TimeControl withIncrement = {0, 1000, 0, 60000};
    EXPECT_EQ(calculateTargetTime(&withIncrement), 4000);
    EXPECT_EQ(calculateMaximumTime(&withIncrement), 16000);
    // The limit's lower bound: a tenth of the clock when the reserve eats the rest.
    const TimeControl shortClock = {0, 500, 0, 1000};
    EXPECT_EQ(calculateMaximumTime(&shortClock), 100);
    const TimeControl fixed = {0, 2000, 0, TIME_LEFT_FIXED_PER_MOVE};
    EXPECT_EQ(calculateTargetTime(&fixed), 4000);
    EXPECT_EQ(calculateMaximumTime(&fixed), 2000);
}

// Most cases start from 16000, so the factor can be read off the result. A single root move gives
// a sixteenth, even when the score is dropping. A score 51 below the earlier one gives four times
// the target, while 50 changes nothing. A stable score at the reference halves it, and an easy
// move halves it again. A new best move prevents the cut.
TEST(TimeAllocation, IterationTargetAdjustments) {
    struct Case {
        const char* name;
        // Filled by position in the order given here. The last two cases use a target of
        // 4000000000, beyond 32 bits, to show that neither the cut nor the extension wraps.
        IterationTiming timing;  // target, root moves, value, previous, reference, spread, changed, easy
        int64_t expected;
    };
    const Case cases[] = {
        {"one root move", {16000, 1, 0, 0, 0, 0, 0, 1}, 1000},
        {"one root move while dropping", {16000, 1, -200, 0, 0, 300, 1, 0}, 1000},
        {"score dropping", {16000, 20, -51, 0, 0, 100, 0, 1}, 64000},
        {"drop of exactly the margin", {16000, 20, -50, 0, 0, 100, 0, 0}, 16000},
        {"stable easy move", {16000, 20, 30, 10, 30, 100, 0, 1}, 4000},
        {"stable, not easy", {16000, 20, 30, 10, 30, 100, 0, 0}, 8000},
        {"easy but below the reference, narrow spread", {16000, 20, 20, 10, 30, 49, 0, 1}, 8000},
        {"below the reference, wide spread", {16000, 20, 20, 10, 30, 50, 0, 1}, 16000},
        {"new best move", {16000, 20, 30, 10, 30, 10, 1, 1}, 16000},
        {"long target", {4000000000LL, 20, 30, 10, 30, 10, 0, 1}, 1000000000LL},
        {"long target dropping", {4000000000LL, 20, -100, 10, 30, 10, 0, 1}, 16000000000LL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iterationStopTarget(&c.timing), c.expected) << c.name;
    }
}

}  // namespace
