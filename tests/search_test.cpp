// Node search, quiescence search and root search: draw rules, mate scores,
// bounds, table use, quiescence pruning, iterative deepening and known mates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/make_move.h"
#include "protocol/uci.h"
#include "search_fixture.h"
#include "util/tools.h"

using namespace searchtest;

namespace {

constexpr const char* QUEEN_UP = "rnb1kbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 10 3";
constexpr const char* BACK_RANK_MATED = "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1";
constexpr const char* STALEMATE = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
constexpr const char* HANGING_QUEEN = "4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1";
constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

int32_t searchAt(Variation* v, int32_t ply, int32_t depth, int32_t alpha = VALUE_MATED,
                 int32_t beta = VALUE_INFINITE, uint8_t pvNode = 1) {
    PrincipalVariation pv;
    pv.length = 0;
    return searchNode(v, alpha, beta, ply, depth, pvNode, 0, &pv);
}

int32_t quiesceAt(Variation* v, int32_t ply, int32_t depth, int32_t alpha, int32_t beta, uint8_t pvNode) {
    PrincipalVariation pv;
    pv.length = 0;
    return searchQuiescence(v, alpha, beta, ply, depth, pvNode, &pv);
}

int noEvents(int32_t, Variation*) { return 0; }

Move findLegalMove(Variation* v, const std::string& text) {
    MoveList moves;
    getLegalMoves(v, &moves);
    for (int32_t i = 0; i < moves.moveCount; i++) {
        if (moveText(moves.moves[i]) == text) return moves.moves[i] & 0xFFFF;
    }
    return NO_MOVE;
}

bool isLegalRootMove(const char* fen, Move move) {
    Position position;
    clearPosition(&position);
    readFen(fen, &position);
    completePosition(&position);
    return move != NO_MOVE && moveIsLegal(&position, move) != 0;
}

// ---------------------------------------------------------------------------
// Node search
// ---------------------------------------------------------------------------

TEST(NodeSearch, FiftyMoveRuleComesBeforeEverythingEvenMate) {
    Variation* v = testVariation();
    const std::string mated100 = "R5k1/5ppp/8/8/8/8/8/6K1 b - - 100 80";
    setupSearchRecord(v, mated100.c_str(), 1);
    EXPECT_EQ(searchAt(v, 1, 4), 0);
    uint64_t data = 0;
    EXPECT_EQ(probeHashtable(v->hashtable, v->currentPosition.hashValue, &data), 0) << "a draw by rule is not stored";

    const std::string mated99 = "R5k1/5ppp/8/8/8/8/8/6K1 b - - 99 80";
    setupSearchRecord(v, mated99.c_str(), 1);
    EXPECT_EQ(searchAt(v, 1, 4), 1 + VALUE_MATED);
}

TEST(NodeSearch, MateAndStalemateScoresByPly) {
    struct Case {
        const char* fen;
        int32_t ply;
        int32_t expected;
    };
    const Case cases[] = {
        {BACK_RANK_MATED, 1, 1 + VALUE_MATED},  {BACK_RANK_MATED, 5, 5 + VALUE_MATED},
        {BACK_RANK_MATED, 20, 20 + VALUE_MATED}, {STALEMATE, 1, 0},
        {STALEMATE, 7, 0},
    };
    Variation* v = testVariation();
    for (const Case& c : cases) {
        for (const std::string& fen : {std::string(c.fen), mirrorFen(c.fen)}) {
            setupSearchRecord(v, fen.c_str(), c.ply);
            EXPECT_EQ(searchAt(v, c.ply, 6), c.expected) << fen << " ply " << c.ply;
            uint64_t data = 0;
            ASSERT_EQ(probeHashtable(v->hashtable, v->currentPosition.hashValue, &data), 1) << fen;
            // Mate values are stored relative to the node.
            EXPECT_EQ(adjustValueFromHashtable(getHashEntryValue(data), c.ply), c.expected);
            EXPECT_EQ(getHashEntryFlag(data), HASHVALUE_EXACT);
            EXPECT_EQ(getHashEntryMove(data), NO_MOVE);
            EXPECT_EQ(getHashEntryDepth(data), 3);
        }
    }
}

TEST(NodeSearch, RepetitionFourPliesBackNotTwo) {
    Variation* v = testVariation();
    setupSearchRecord(v, QUEEN_UP, 1);
    const int32_t baseline = searchAt(v, 1, 4);
    ASSERT_GT(baseline, 500);

    struct Case {
        int32_t ply;
        int32_t entry;  // keyHistory index holding the position's own key
        int32_t clock;  // half-move clock of the position
        bool draw;
    };
    const Case cases[] = {
        {1, 97, 10, true},   // a game position four plies back
        {1, 95, 10, true},   // six plies back
        {1, 99, 10, false},  // two plies back: same side to move is impossible
        {1, 98, 10, false},  // the other side to move
        {1, 97, 3, false},   // beyond the last capture or pawn move
        {1, 97, 4, true},    // exactly at the clock's reach
        {5, 101, 10, true},  // a search position four plies back
        {5, 103, 10, false}, // a search position two plies back
        {5, 95, 10, true},   // a game position reached from ply 5
        {5, 91, 14, true},   // ... and one at the clock's reach
        {5, 91, 13, false},  // ... one ply too far for the clock
    };
    for (const Case& c : cases) {
        std::string fen = QUEEN_UP;
        std::string clockField(" ");
        clockField.append(std::to_string(c.clock)).append(" 3");
        fen.replace(fen.find(" 10 3"), 5, clockField);
        setupSearchRecord(v, fen.c_str(), c.ply);
        v->keyHistory[c.entry] = v->currentPosition.hashValue;
        const int32_t value = searchAt(v, c.ply, 4);
        if (c.draw) {
            EXPECT_EQ(value, 0) << "ply " << c.ply << " entry " << c.entry << " clock " << c.clock;
        } else {
            EXPECT_NE(value, 0) << "ply " << c.ply << " entry " << c.entry << " clock " << c.clock;
        }
    }
}

TEST(NodeSearch, RepetitionNeverReadsBeforeTheFirstKey) {
    Variation* v = testVariation();
    setupSearchRecord(v, "rnb1kbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 150 3", 1);
    // Whatever precedes the key history in the record must never be taken for a key.
    const size_t before = offsetof(Variation, keyHistory) - offsetof(Variation, kingSafetyHashtable);
    KingSafetyHashInfo* saved = v->kingSafetyHashtable;
    if (before == sizeof(uint64_t)) {
        v->kingSafetyHashtable = reinterpret_cast<KingSafetyHashInfo*>((uintptr_t)v->currentPosition.hashValue);
    }
    EXPECT_FALSE(positionIsRepeated(v, 1));
    EXPECT_FALSE(positionIsRepeated(v, 0));
    v->kingSafetyHashtable = saved;
    v->keyHistory[1] = v->currentPosition.hashValue;
    EXPECT_TRUE(positionIsRepeated(v, 1)) << "the first key itself is still compared";
}

TEST(NodeSearch, MateDistanceBounds) {
    Variation* v = testVariation();
    const char* quiet = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";
    const char* inCheck = "4k3/8/8/8/8/8/8/r3K3 w - - 0 1";
    const int32_t ply = 3;
    const int32_t lower = ply + VALUE_MATED;
    const int32_t upper = 1 - VALUE_MATED - ply;

    setupSearchRecord(v, quiet, ply);
    EXPECT_EQ(searchAt(v, ply, 6, VALUE_MATED, lower, 0), lower);
    EXPECT_EQ(v->nodeCount.load(), 1u) << "answered by the bounds alone";

    setupSearchRecord(v, quiet, ply);
    EXPECT_EQ(searchAt(v, ply, 6, upper, VALUE_INFINITE, 0), upper);
    EXPECT_EQ(v->nodeCount.load(), 1u);

    // In check, alpha is not raised: the node is searched.
    setupSearchRecord(v, inCheck, ply);
    const int32_t value = searchAt(v, ply, 6, VALUE_MATED, lower, 0);
    EXPECT_GE(value, lower);
    EXPECT_GT(v->nodeCount.load(), 1u);

    // ... but beta is lowered.
    setupSearchRecord(v, inCheck, ply);
    EXPECT_EQ(searchAt(v, ply, 6, upper, VALUE_INFINITE, 0), upper);
    EXPECT_EQ(v->nodeCount.load(), 1u);
}

TEST(NodeSearch, TableCutsOffOnlyOutsideThePrincipalVariation) {
    Variation* v = testVariation();
    setupSearchRecord(v, HANGING_QUEEN, 1);
    const Move kingStep = findLegalMove(v, "e1f1");
    ASSERT_NE(kingStep, NO_MOVE);
    const uint64_t key = v->currentPosition.hashValue;
    storeHashtableEntry(v->hashtable, key, 1234, 20, kingStep, HASHVALUE_EXACT);

    EXPECT_EQ(searchAt(v, 1, 4, -100, 100, 0), 1234);

    // A PV node takes the move but not the value: the hash move comes first,
    // so it makes the cut-off of a window that every move beats.
    v->handleSearchEvent = noEvents;
    PrincipalVariation pv;
    pv.length = 0;
    const int32_t value = searchNode(v, VALUE_MATED, VALUE_MATED + 1000, 1, 4, 1, 0, &pv);
    EXPECT_NE(value, 1234);
    ASSERT_GE(pv.length, 1);
    EXPECT_EQ(pv.moves[0], (uint16_t)kingStep);
    v->handleSearchEvent = nullptr;

    // Too shallow an entry cuts nothing.
    setupSearchRecord(v, HANGING_QUEEN, 1);
    storeHashtableEntry(v->hashtable, key, 1234, 1, kingStep, HASHVALUE_EXACT);
    EXPECT_NE(searchAt(v, 1, 4, -100, 100, 0), 1234);
}

TEST(NodeSearch, TableBoundsInTheMateRangeReturnTheWindow) {
    struct Case {
        int32_t stored;
        int32_t flag;
        int32_t alpha;
        int32_t beta;
        int32_t expected;
    };
    const Case cases[] = {
        {-29950, HASHVALUE_UPPER_LIMIT, -100, -99, -100},
        {-500, HASHVALUE_UPPER_LIMIT, -100, -99, -500},
        {29950, HASHVALUE_LOWER_LIMIT, 99, 100, 100},
        {500, HASHVALUE_LOWER_LIMIT, 99, 100, 500},
    };
    Variation* v = testVariation();
    for (const Case& c : cases) {
        setupSearchRecord(v, START, 1);
        storeHashtableEntry(v->hashtable, v->currentPosition.hashValue, adjustValueForHashtable(c.stored, 1), 10,
                            NO_MOVE, c.flag);
        EXPECT_EQ(searchAt(v, 1, 4, c.alpha, c.beta, 0), c.expected) << c.stored;
        EXPECT_EQ(v->nodeCount.load(), 1u);
    }
}

TEST(NodeSearch, CutOffStoresLowerBoundWithMoveAndFailLowKeepsOldMove) {
    Variation* v = testVariation();
    setupSearchRecord(v, HANGING_QUEEN, 1);
    // Below the null move's depth: the cut-off comes from a move.
    const int32_t value = searchAt(v, 1, 2, VALUE_MATED, VALUE_MATED + 1000, 0);
    EXPECT_GE(value, VALUE_MATED + 1000);
    uint64_t data = 0;
    ASSERT_EQ(probeHashtable(v->hashtable, v->currentPosition.hashValue, &data), 1);
    EXPECT_EQ(getHashEntryFlag(data), HASHVALUE_LOWER_LIMIT);
    const Move cutting = getHashEntryMove(data);
    EXPECT_NE(cutting, NO_MOVE);

    // Nothing beats alpha: an upper bound without a move, which keeps the move.
    EXPECT_LE(searchAt(v, 1, 6, 5000, 5001, 0), 5000);
    ASSERT_EQ(probeHashtable(v->hashtable, v->currentPosition.hashValue, &data), 1);
    EXPECT_EQ(getHashEntryFlag(data), HASHVALUE_UPPER_LIMIT);
    EXPECT_EQ(getHashEntryMove(data), cutting);
}

TEST(NodeSearch, DeepestPlyReturnsTheStaticValue) {
    Variation* v = testVariation();
    setupSearchRecord(v, HANGING_QUEEN, MAX_SEARCH_PLY);
    const int32_t stat = staticValue(v);
    EXPECT_EQ(searchAt(v, MAX_SEARCH_PLY, 10), stat);
    setupSearchRecord(v, HANGING_QUEEN, MAX_SEARCH_PLY - 1);
    EXPECT_NE(searchAt(v, MAX_SEARCH_PLY - 1, 10), stat) << "one ply less still takes the queen";
}

// Deliberate: a stop request ends the node search in every iteration, also
// before a best root move exists, so that a first iteration whose quiescence
// searches explode still answers; do not restore the old rule.
TEST(NodeSearch, StopRequestEndsEveryIteration) {
    Variation* v = testVariation();
    setupSearchRecord(v, QUEEN_UP, 1);
    const int32_t baseline = searchAt(v, 1, 4);
    ASSERT_NE(baseline, 0);
    const Move someMove = packMove(E2, E4, 0);

    struct Case {
        int32_t iteration;
        bool bestMoveSet;
        bool requested;
    };
    const Case cases[] = {{1, false, true}, {1, true, true}, {2, false, true}, {2, true, true}, {1, false, false}};
    for (const Case& c : cases) {
        setupSearchRecord(v, QUEEN_UP, 1);
        v->iteration = c.iteration;
        v->bestMove = c.bestMoveSet ? someMove : NO_MOVE;
        v->terminateRequest = c.requested ? 1 : 0;
        const int32_t value = searchAt(v, 1, 4);
        if (c.requested) {
            EXPECT_EQ(value, 0) << "iteration " << c.iteration;
            EXPECT_EQ(v->searchStatus.load(), SEARCH_STATUS_TERMINATE);
        } else {
            EXPECT_EQ(value, baseline);
            EXPECT_EQ(v->searchStatus.load(), SEARCH_STATUS_RUNNING);
        }
    }
}

TEST(NodeSearch, SelectiveDepthFollowsThePlies) {
    Variation* v = testVariation();
    setupSearchRecord(v, START, 1);
    v->selDepth = 1;
    searchAt(v, 1, 6);
    EXPECT_EQ(v->selDepth, 5) << "every node, the one at the horizon (ply 4) too, counts ply + 1";
}

// ---------------------------------------------------------------------------
// Quiescence search
// ---------------------------------------------------------------------------

TEST(Quiescence, QuietPositionReturnsItsStaticValue) {
    Variation* v = testVariation();
    for (const std::string& fen : {std::string("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1"),
                                   std::string("r3k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 b - - 0 1")}) {
        setupSearchRecord(v, fen.c_str(), 1);
        const int32_t stat = staticValue(v);
        EXPECT_EQ(quiesceAt(v, 1, 0, VALUE_MATED, VALUE_INFINITE, 1), stat) << fen;
        EXPECT_EQ(v->nodeCount.load(), 1u) << fen;
    }
}

TEST(Quiescence, StandPatAtOrAboveBetaReturnsAtOnce) {
    Variation* v = testVariation();
    setupSearchRecord(v, "4k3/8/8/3n4/8/8/8/3QK3 w - - 0 1", 1);
    const int32_t stat = staticValue(v);
    EXPECT_EQ(quiesceAt(v, 1, 0, stat - 10, stat, 0), stat);
    EXPECT_EQ(v->nodeCount.load(), 1u);
    setupSearchRecord(v, "4k3/8/8/3n4/8/8/8/3QK3 w - - 0 1", 1);
    EXPECT_GT(quiesceAt(v, 1, 0, stat - 10, stat + 1, 0), stat) << "the knight falls";
}

TEST(Quiescence, MatedInCheckScoresThePly) {
    Variation* v = testVariation();
    for (const std::string& fen : {std::string(BACK_RANK_MATED), mirrorFen(BACK_RANK_MATED)}) {
        setupSearchRecord(v, fen.c_str(), 3);
        EXPECT_EQ(quiesceAt(v, 3, 0, VALUE_MATED, VALUE_INFINITE, 1), 3 + VALUE_MATED) << fen;
        setupSearchRecord(v, fen.c_str(), 3);
        EXPECT_EQ(quiesceAt(v, 3, -4, VALUE_MATED, VALUE_INFINITE, 0), 3 + VALUE_MATED) << fen;
    }
}

TEST(Quiescence, LosingCaptureIsNeverSearched) {
    Variation* v = testVariation();
    // Qxe5 would give check, but the pawn is defended: the picker defers it and
    // the quiescence lists have no deferred stage.
    setupSearchRecord(v, "4k3/8/5p2/4p3/8/8/4Q3/4K3 w - - 0 1", 1);
    EXPECT_EQ(quiesceAt(v, 1, -2, VALUE_MATED, VALUE_INFINITE, 1), staticValue(v));
    EXPECT_EQ(v->nodeCount.load(), 1u);
    setupSearchRecord(v, "4k3/8/8/4p3/8/8/4Q3/4K3 w - - 0 1", 1);
    quiesceAt(v, 1, -2, VALUE_MATED, VALUE_INFINITE, 1);
    EXPECT_GT(v->nodeCount.load(), 1u) << "the undefended pawn is taken";
}

TEST(Quiescence, DeltaPruningAndItsExceptions) {
    struct Case {
        const char* fen;
        int32_t alphaOverStandPat;  // alpha = stand pat + this
        uint8_t pvNode;
        bool searched;
        int32_t prunedValueOverStandPat;  // the bound returned when pruned
    };
    const Case cases[] = {
        // Rook takes an undefended knight: bound = stand pat + 50 + 350.
        {"4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", 401, 0, false, 400},
        {"4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", 400, 0, true, 0},
        {"4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", 401, 1, true, 0},
        // Capturing a queen is never pruned.
        {"4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1", 2000, 0, true, 0},
        // Neither is a queen promotion.
        {"8/P6k/8/8/8/8/8/4K3 w - - 0 1", 2000, 0, true, 0},
        // A pawn capturing onto the seventh rank is searched; onto the sixth it is pruned.
        {"4k3/1n6/P7/8/8/8/8/4K3 w - - 0 1", 2000, 0, true, 0},
        {"4k3/8/1n6/P7/8/8/8/4K3 w - - 0 1", 2000, 0, false, 400},
        // A capture that gives check is searched.
        {"3k4/8/8/3n4/8/8/8/3RK3 w - - 0 1", 2000, 0, true, 0},
        // En passant counts the pawn: stand pat + 50 + 0 + 90.
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", 141, 0, false, 140},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", 140, 0, true, 0},
    };
    Variation* v = testVariation();
    for (const Case& c : cases) {
        for (const std::string& fen : {std::string(c.fen), mirrorFen(c.fen)}) {
            setupSearchRecord(v, fen.c_str(), 1);
            const int32_t standPat = staticValue(v);
            const int32_t alpha = standPat + c.alphaOverStandPat;
            const int32_t value = quiesceAt(v, 1, -2, alpha, alpha + 1, c.pvNode);
            if (c.searched) {
                EXPECT_GT(v->nodeCount.load(), 1u) << fen;
            } else {
                EXPECT_EQ(v->nodeCount.load(), 1u) << fen;
                EXPECT_EQ(value, standPat + c.prunedValueOverStandPat) << fen;
            }
        }
    }
}

TEST(Quiescence, QuietChecksOnlyAtDepthZero) {
    Variation* v = testVariation();
    const char* fen = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";
    setupSearchRecord(v, fen, 1);
    quiesceAt(v, 1, 0, VALUE_MATED, VALUE_INFINITE, 1);
    EXPECT_GT(v->nodeCount.load(), 1u) << "Ra8+ is tried";
    setupSearchRecord(v, fen, 1);
    quiesceAt(v, 1, -2, VALUE_MATED, VALUE_INFINITE, 1);
    EXPECT_EQ(v->nodeCount.load(), 1u);
    // A check onto a square where the piece is lost is not tried either.
    setupSearchRecord(v, "4k3/8/8/8/8/8/8/3RK3 w - - 0 1", 1);
    quiesceAt(v, 1, 0, VALUE_MATED, VALUE_INFINITE, 1);
    EXPECT_EQ(v->nodeCount.load(), 1u) << "Rd8+ hangs the rook";
}

TEST(Quiescence, RepetitionIsADrawButTheFiftyMoveRuleIsNot) {
    Variation* v = testVariation();
    setupSearchRecord(v, QUEEN_UP, 1);
    v->keyHistory[97] = v->currentPosition.hashValue;
    EXPECT_EQ(quiesceAt(v, 1, 0, VALUE_MATED, VALUE_INFINITE, 1), 0);
    setupSearchRecord(v, "rnb1kbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 100 3", 1);
    EXPECT_GT(quiesceAt(v, 1, 0, VALUE_MATED, VALUE_INFINITE, 1), 500);
}

// ---------------------------------------------------------------------------
// Root search
// ---------------------------------------------------------------------------

Move rootSearch(Variation* v, const char* fen, int32_t depth) {
    setupSearchRecord(v, fen, 0);
    searchLimits = SearchLimits{depth, 0};
    const Move best = searchBestMove(v, nullptr);
    searchLimits = SearchLimits{0, 0};
    return best;
}

struct MatePuzzle {
    const char* name;
    const char* fen;
    int32_t mateIn;
    const char* solution;  // null when several first moves mate as fast
};

const MatePuzzle MATE_PUZZLES[] = {
    {"scholar", "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", 1, "h5f7"},
    {"back rank", "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 1, "a1a8"},
    {"smothered", "6rk/6pp/8/6N1/8/8/8/7K w - - 0 1", 1, "g5f7"},
    {"Morphy", "kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1", 2, "a1a6"},
    {"Legal", "rn1qkbnr/ppp2p1p/3p2p1/4N3/2B1P3/2N5/PPPP1PPP/R1BbK2R w KQkq - 0 6", 2, "c4f7"},
    {"rook roller", "7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", 2, nullptr},
    {"Immortal game", "r1b1k1nr/p2p1ppp/n2B4/1p1NPN1P/6P1/3P1Q2/P1P1K3/q5b1 w kq - 1 21", 3, "f5g7"},
    {"rook roller 3", "8/7k/8/8/8/8/8/RR4K1 w - - 0 1", 3, nullptr},
};

std::string mirrorMoveText(const std::string& text) {
    std::string mirrored = text;
    mirrored[1] = (char)('1' + ('8' - text[1]));
    mirrored[3] = (char)('1' + ('8' - text[3]));
    return mirrored;
}

TEST(RootSearch, KnownMatesForEitherSide) {
    Variation* v = testVariation();
    for (const MatePuzzle& puzzle : MATE_PUZZLES) {
        for (int32_t side = 0; side < 2; side++) {
            const std::string fen = side == 0 ? std::string(puzzle.fen) : mirrorFen(puzzle.fen);
            const Move best = rootSearch(v, fen.c_str(), 2 * puzzle.mateIn + 2);
            const int32_t expected = 30001 - 2 * puzzle.mateIn;
            EXPECT_EQ(moveSignedValue(best), expected) << puzzle.name << " " << fen;
            if (puzzle.solution != nullptr) {
                const std::string solution =
                    side == 0 ? std::string(puzzle.solution) : mirrorMoveText(puzzle.solution);
                EXPECT_EQ(moveText(best), solution) << puzzle.name << " " << fen;
            }
            // The search ends by itself once the mate is within the iteration's depth.
            EXPECT_EQ(v->iteration, 2 * puzzle.mateIn - 1) << puzzle.name;
            EXPECT_EQ(v->searchStatus.load(), SEARCH_STATUS_TERMINATE);
        }
    }
}

TEST(RootSearch, RootWithoutLegalMoves) {
    Variation* v = testVariation();
    for (const char* fen : {BACK_RANK_MATED, STALEMATE}) {
        const Move best = rootSearch(v, fen, 0);
        EXPECT_TRUE(movesEqual(best, NO_MOVE)) << fen;
        EXPECT_EQ(moveSignedValue(best), VALUE_MATED) << fen;
        EXPECT_EQ(v->iteration, 1) << fen;
        EXPECT_EQ(v->numberOfMoves, 0) << fen;
    }
}

TEST(RootSearch, DepthLimitEndsAfterThatIteration) {
    Variation* v = testVariation();
    for (int32_t depth : {1, 2, 4}) {
        const Move best = rootSearch(v, START, depth);
        EXPECT_EQ(v->iteration, depth);
        EXPECT_TRUE(isLegalRootMove(START, best));
        EXPECT_EQ(v->searchStatus.load(), SEARCH_STATUS_TERMINATE);
    }
}

TEST(RootSearch, NodeLimitEndsTheSearch) {
    Variation* v = testVariation();
    const char* fen = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";
    setupSearchRecord(v, fen, 0);
    const uint64_t limit = 50000;
    searchLimits = SearchLimits{0, limit};
    const Move best = searchBestMove(v, nullptr);
    searchLimits = SearchLimits{0, 0};
    EXPECT_TRUE(isLegalRootMove(fen, best));
    EXPECT_GE(v->nodeCount.load(), limit);
    EXPECT_LE(v->nodeCount.load(), limit + NODE_LIMIT_CHECK_INTERVAL + 64);
    EXPECT_GT(v->iteration, 1);
}

TEST(RootSearch, OneLegalMoveIsAnEasyMove) {
    Variation* v = testVariation();
    for (const std::string& fen :
         {std::string("kr6/8/8/8/8/8/8/R6K b - - 0 1"), mirrorFen("kr6/8/8/8/8/8/8/R6K b - - 0 1")}) {
        const Move best = rootSearch(v, fen.c_str(), 3);
        EXPECT_EQ(v->numberOfMoves, 1);
        EXPECT_EQ(v->easyMove, 1);
        EXPECT_TRUE(isLegalRootMove(fen.c_str(), best));
    }
}

TEST(RootSearch, EasyMoveNeedsAClearMargin) {
    Variation* v = testVariation();
    rootSearch(v, HANGING_QUEEN, 1);
    EXPECT_EQ(v->easyMove, 1) << "only Rxd5 keeps the material";
    rootSearch(v, START, 1);
    EXPECT_EQ(v->easyMove, 0);
}

// Deliberate: a stop request ends the first iteration too; with no root move
// valued yet the answer is the first legal root move in the order searched,
// never no move; do not restore the old rule.
TEST(RootSearch, StopRequestBeforeAnyValueAnswersWithTheFirstRootMove) {
    Variation* v = testVariation();
    const char* fens[] = {START, "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
                          "1k6/qqqqqqqq/8/8/8/8/QQQQQQQQ/1K6 w - - 0 1"};
    for (const char* fen : fens) {
        setupSearchRecord(v, fen, 0);
        MoveList order;
        getLegalMoves(v, &order);
        ASSERT_GT(order.moveCount, 0);
        setupSearchRecord(v, fen, 0);
        v->terminateRequest = 1;
        const Move best = searchBestMove(v, nullptr);
        EXPECT_EQ(v->iteration, 1) << fen;
        EXPECT_TRUE(movesEqual(best, order.moves[0])) << fen;
        EXPECT_TRUE(isLegalRootMove(fen, best)) << fen;
        EXPECT_EQ(moveSignedValue(best), staticValue(v)) << fen;
        EXPECT_EQ(v->pv.length, 1) << fen;
        EXPECT_TRUE(movesEqual(v->pv.moves[0], best)) << fen;
    }
}

// Deliberate: an interrupted iteration, the first one included, registers no
// best move; do not restore the old rule.
TEST(RootSearch, InterruptedIterationRegistersNothing) {
    Variation* v = testVariation();
    PrincipalVariation child;
    child.length = 0;
    for (int32_t iteration : {1, 2}) {
        setupSearchRecord(v, START, 0);
        Move rootMove = packMove(E2, E4, 0);
        v->iteration = iteration;
        v->searchStatus = SEARCH_STATUS_TERMINATE;
        registerBestMove(v, &rootMove, 35, &child);
        EXPECT_TRUE(movesEqual(v->bestMove, NO_MOVE)) << iteration;
    }
    setupSearchRecord(v, START, 0);
    Move rootMove = packMove(E2, E4, 0);
    v->iteration = 1;
    registerBestMove(v, &rootMove, 35, &child);
    EXPECT_TRUE(movesEqual(v->bestMove, rootMove));
    EXPECT_EQ(moveSignedValue(v->bestMove), 35);
}

// Deliberate: the node limit and the time limit end the first iteration;
// do not restore the old rule.
TEST(RootSearch, LimitsEndTheFirstIteration) {
    Variation* v = testVariation();
    // Many queens facing each other: the first iteration alone takes millions of nodes.
    const char* fen = "1k6/qqqqqqqq/8/8/8/8/QQQQQQQQ/1K6 w - - 0 1";
    constexpr uint64_t NODE_LIMIT = 1000;
    setupSearchRecord(v, fen, 0);
    searchLimits = SearchLimits{0, NODE_LIMIT};
    Move best = searchBestMove(v, nullptr);
    searchLimits = SearchLimits{0, 0};
    EXPECT_EQ(v->iteration, 1);
    EXPECT_TRUE(isLegalRootMove(fen, best));
    EXPECT_LT(v->nodeCount.load(), NODE_LIMIT + NODE_LIMIT_CHECK_INTERVAL);

    constexpr int64_t LIMIT_MS = 20;
    constexpr int64_t LATE_MS = 15;  // room for a busy machine
    setupSearchRecord(v, fen, 0);
    v->timeTarget = 2 * LIMIT_MS;
    v->timeLimit = LIMIT_MS;
    const int64_t start = wallClockMs();
    best = searchBestMove(v, nullptr);
    EXPECT_LT(wallClockMs() - start, LIMIT_MS + LATE_MS);
    EXPECT_EQ(v->iteration, 1);
    EXPECT_TRUE(isLegalRootMove(fen, best));
}

// Deliberate: the search's clock runs from the command that started it
// (clockStart), not from the moment its thread got going; do not restore the
// thread's own start as the clock's start.
TEST(RootSearch, ClockRunsFromTheStartingCommand) {
    Variation* v = testVariation();
    constexpr int64_t LIMIT_MS = 20;
    setupSearchRecord(v, "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 0);
    v->timeTarget = 2 * LIMIT_MS;
    v->timeLimit = LIMIT_MS;
    v->clockStart = wallClockMs() - LIMIT_MS;
    const int64_t start = wallClockMs();
    const Move best = searchBestMove(v, nullptr);
    const int64_t used = wallClockMs() - start;
    const int64_t clockStart = v->clockStart;
    v->clockStart = 0;
    EXPECT_EQ(v->startTime, clockStart);
    EXPECT_LT(used, LIMIT_MS / 2);
    EXPECT_NE(moveLow16(best), NO_MOVE);
}

TEST(RootSearch, PonderingPastTheTargetOnlyMarksTheTimeOut) {
    Variation* v = testVariation();
    setupSearchRecord(v, START, 0);
    v->ponderMode = 1;
    v->timeTarget = 1;
    v->timeLimit = 1;
    searchLimits = SearchLimits{4, 0};
    searchBestMove(v, nullptr);
    searchLimits = SearchLimits{0, 0};
    EXPECT_EQ(v->iteration, 4);
    EXPECT_EQ(v->ponderTimeOut.load(), 1);
}

TEST(RootSearch, SameSearchSameNodes) {
    Variation* v = testVariation();
    const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    const Move first = rootSearch(v, fen, 4);
    const uint64_t nodes = v->nodeCount.load();
    const Move second = rootSearch(v, fen, 4);
    EXPECT_EQ(first, second);
    EXPECT_EQ(v->nodeCount.load(), nodes);
}

TEST(RootSearch, MirroredPositionsSearchAlike) {
    Variation* v = testVariation();
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };
    for (const char* fen : fens) {
        const Move white = rootSearch(v, fen, 3);
        const std::string mirrored = mirrorFen(fen);
        const Move black = rootSearch(v, mirrored.c_str(), 3);
        EXPECT_EQ(moveSignedValue(white), moveSignedValue(black)) << fen;
    }
}

// Deliberate: the root search clears no table inside its clock, whatever the
// protocol's new-game flag says; "ucinewgame" does the clearing before
// "readyok". Do not restore the clearing at the search's start.
TEST(RootSearch, SearchClearsNoTable) {
    Variation* v = testVariation();
    setupSearchRecord(v, START, 0);
    const uint64_t strangerKey = 0x0123456789ABCDEFULL;
    storeHashtableEntry(v->hashtable, strangerKey, 77, 9, NO_MOVE, HASHVALUE_EXACT);
    PawnHashInfo* pawnEntry = &v->pawnHashtable[strangerKey & PAWN_HASHTABLE_MASK];
    pawnEntry->hashKey = strangerKey;
    uint64_t data = 0;
    writeNewGameFlag(1);
    searchLimits = SearchLimits{2, 0};
    searchBestMove(v, nullptr);
    searchLimits = SearchLimits{0, 0};
    writeNewGameFlag(0);
    EXPECT_EQ(probeHashtable(v->hashtable, strangerKey, &data), 1);
    EXPECT_EQ(pawnEntry->hashKey, strangerKey);
}

TEST(RootSearch, AspirationWindowSequence) {
    struct Step {
        int32_t failures;
        int32_t value;
        int32_t alpha;
        int32_t low;
        int32_t high;
    };
    // From the first window of half-width 20 around the previous value.
    const Step steps[] = {
        {1, 100, VALUE_MATED, 70, 130},   {2, 130, VALUE_MATED, 90, 170},
        {3, 170, VALUE_MATED, 120, 220},  {4, 220, VALUE_MATED, 160, 280},
        {5, 280, VALUE_MATED, VALUE_MATED, VALUE_INFINITE},
    };
    int32_t delta = ASPIRATION_HALF_WIDTH;
    for (const Step& step : steps) {
        int32_t low = 0;
        int32_t high = 0;
        widenAspirationWindow(step.failures, step.value, step.alpha, &delta, &low, &high);
        EXPECT_EQ(low, step.low) << step.failures;
        EXPECT_EQ(high, step.high) << step.failures;
    }
    // The window never reaches below alpha nor above the infinite bound.
    delta = ASPIRATION_HALF_WIDTH;
    int32_t low = 0;
    int32_t high = 0;
    widenAspirationWindow(1, 29990, 29980, &delta, &low, &high);
    EXPECT_EQ(low, 29980);
    EXPECT_EQ(high, VALUE_INFINITE);
}

int countedEvents = 0;
int countNewPv(int32_t event, Variation*) {
    if (event == EVENT_NEW_PV) countedEvents++;
    return 0;
}

TEST(RootSearch, AspirationSearchFindsTheExactValueFromAnyStart) {
    Variation* v = testVariation();
    const char* legal = "rn1qkbnr/ppp2p1p/3p2p1/4N3/2B1P3/2N5/PPPP1PPP/R1BbK2R w KQkq - 0 6";
    for (int32_t previous : {-3000, -200, -25, 0, 25, 200, 3000}) {
        setupSearchRecord(v, legal, 0);
        v->handleSearchEvent = countNewPv;
        countedEvents = 0;
        Move rootMove = findLegalMove(v, "c4f7");
        ASSERT_NE(rootMove, NO_MOVE);
        savePlyState(v);
        makeWhiteMove(v, rootMove);
        v->plyRecord[0].inCheck = 1;
        PrincipalVariation child;
        child.length = 0;
        const int32_t value = aspirationSearch(v, &child, &rootMove, VALUE_MATED, 8, previous);
        unmakeLastMove(v);
        v->handleSearchEvent = nullptr;
        EXPECT_EQ(value, 30001 - 2 * 2) << previous;
        EXPECT_LE(countedEvents, ASPIRATION_MAX_FAILURES) << "fail highs before the full window";
    }
}

}  // namespace

namespace {

// The node total of the search benchmark is the search's functional
// signature: any change to what the search or the evaluation does changes
// it. Both the 64-bit and the 32-bit program must give this number; a change
// that alters the search on purpose records the new one here (the last:
// no null move at a beta above the value its cut-off may return, 172069 before).
constexpr const char* SIGNATURE_DEPTH = "4";
constexpr unsigned long long SIGNATURE_NODES = 172042;

TEST(SearchBench, NodeTotalIsTheRecordedSignature) {
    const std::string command = std::string(TARVOSK_BENCH_BINARY) + " search " + SIGNATURE_DEPTH;
    FILE* output = popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    char line[512];
    unsigned long long nodes = 0;
    long long ms = 0;
    unsigned long long nps = 0;
    int32_t positions = 0;
    bool total = false;
    while (fgets(line, sizeof(line), output) != nullptr) {
        if (std::sscanf(line, "nodes %llu time %lld nps %llu", &nodes, &ms, &nps) == 3) {
            total = true;
        } else {
            positions++;
        }
    }
    EXPECT_EQ(pclose(output), 0);
    ASSERT_TRUE(total);
    EXPECT_GE(positions, 25);
    EXPECT_EQ(nodes, SIGNATURE_NODES);
}

}  // namespace

namespace {

constexpr const char* ROOT_POSITIONS[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1",
    "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};

struct RegisteredPv {
    Move move;
    int32_t value;
};
std::vector<RegisteredPv> registeredPvs;
int recordNewPv(int32_t event, Variation* v) {
    if (event == EVENT_NEW_PV) registeredPvs.push_back({v->bestMove, v->pv.value});
    return 0;
}

// Iteration 1 searches every root move, in the order of the legal move list,
// as a PV node with the full window (-30000, 30000): the nodes it counts, the
// best moves it registers and the easy-move decision are those of exactly
// these searches.
TEST(RootSearch, FirstIterationSearchesEveryRootMoveWithTheFullWindow) {
    Variation* v = testVariation();
    for (const char* fen : ROOT_POSITIONS) {
        for (const std::string& side : {std::string(fen), mirrorFen(fen)}) {
            setupSearchRecord(v, side.c_str(), 0);
            v->handleSearchEvent = recordNewPv;
            registeredPvs.clear();
            searchLimits = SearchLimits{1, 0};
            const Move best = searchBestMove(v, nullptr);
            searchLimits = SearchLimits{0, 0};
            const uint64_t nodes = v->nodeCount.load();
            const uint8_t easy = v->easyMove;
            const std::vector<RegisteredPv> registered = registeredPvs;

            setupSearchRecord(v, side.c_str(), 0);
            v->handleSearchEvent = noEvents;
            v->iteration = 1;
            MoveList moves;
            getLegalMoves(v, &moves);
            savePlyState(v);
            std::vector<RegisteredPv> expected;
            std::vector<int32_t> values;
            int32_t runningBest = VALUE_MATED;
            for (int32_t i = 0; i < moves.moveCount; i++) {
                const Move move = moves.moves[i];
                makeSearchMove(v, move);
                const uint8_t check = activeColorNotInCheck(&v->currentPosition) ? 0 : 1;
                v->plyRecord[0].inCheck = check;
                const int32_t depth = check ? 2 * DEPTH_RESOLUTION : DEPTH_RESOLUTION;
                PrincipalVariation child;
                child.length = 0;
                const int32_t value =
                    -searchNode(v, VALUE_MATED, VALUE_INFINITE, 1, depth - DEPTH_RESOLUTION, 1, 0, &child);
                unmakeLastMove(v);
                values.push_back(value);
                if (value > runningBest) {
                    runningBest = value;
                    expected.push_back({move, value});
                }
            }
            v->handleSearchEvent = nullptr;

            EXPECT_EQ(nodes, v->nodeCount.load()) << side;
            ASSERT_EQ(registered.size(), expected.size()) << side;
            for (size_t i = 0; i < expected.size(); i++) {
                EXPECT_TRUE(movesEqual(registered[i].move, expected[i].move)) << side << " #" << i;
                EXPECT_EQ(registered[i].value, expected[i].value) << side << " #" << i;
            }
            EXPECT_EQ(moveSignedValue(best), runningBest) << side;
            // The easy move compares the two best exact values.
            std::vector<int32_t> sorted = values;
            std::stable_sort(sorted.begin(), sorted.end(), [](int32_t a, int32_t b) { return a > b; });
            const uint8_t expectedEasy = sorted.size() < 2 || sorted[0] > sorted[1] + EASY_MOVE_MARGIN ? 1 : 0;
            EXPECT_EQ(easy, expectedEasy) << side;
        }
    }
}

// The aspiration windows one root move is searched with, and the values
// reported as fail highs, for scripted search results.
TEST(RootSearch, AspirationReSearchSequence) {
    struct Window {
        int32_t low;
        int32_t high;
        int32_t returned;
    };
    struct Case {
        const char* name;
        int32_t alpha;
        int32_t previous;
        std::vector<Window> windows;  // the windows in order, with the value each search returns
        std::vector<int32_t> failHighs;
        int32_t result;
    };
    const Case cases[] = {
        {"inside the first window", VALUE_MATED, 10, {{-10, 30, 25}}, {}, 25},
        {"five fail highs, then the full window",
         VALUE_MATED,
         10,
         {{-10, 30, 45}, {15, 75, 90}, {50, 130, 140}, {90, 190, 200}, {140, 260, 300}, {VALUE_MATED, VALUE_INFINITE, 320}},
         {45, 90, 140, 200, 300},
         320},
        {"fail lows above alpha",
         -100,
         0,
         {{-20, 20, -20}, {-50, 10, -60}, {-100, -20, -90}},
         {},
         -90},
        {"fail lows and highs mixed",
         VALUE_MATED,
         0,
         {{-20, 20, 20}, {-10, 50, -15}, {-55, 25, -70}, {-120, -20, -121}, {-181, -61, -150}},
         {20},
         -150},
        {"at or below alpha ends at once", -100, 0, {{-20, 20, -100}}, {}, VALUE_MATED},
        {"below alpha after a fail low", -100, 0, {{-20, 20, -30}, {-60, 0, -101}}, {}, VALUE_MATED},
        {"alpha bounds the first window", 5, 0, {{5, 20, 12}}, {}, 12},
        {"the infinite bound caps the window", VALUE_MATED, 29990, {{29970, VALUE_INFINITE, 29995}}, {}, 29995},
        {"a mate score fails high to the cap",
         VALUE_MATED,
         100,
         {{80, 120, 29997}, {29967, VALUE_INFINITE, 29997}},
         {29997},
         29997},
    };
    for (const Case& c : cases) {
        size_t step = 0;
        std::vector<int32_t> failHighs;
        const int32_t result = runAspirationWindows(
            c.alpha, c.previous,
            [&](int32_t low, int32_t high) {
                if (step >= c.windows.size()) {
                    ADD_FAILURE() << c.name << ": more searches than expected";
                    return c.alpha;  // ends the loop at once
                }
                const Window& w = c.windows[step++];
                EXPECT_EQ(low, w.low) << c.name << " search " << step;
                EXPECT_EQ(high, w.high) << c.name << " search " << step;
                return w.returned;
            },
            [&](int32_t value) { failHighs.push_back(value); });
        EXPECT_EQ(step, c.windows.size()) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(failHighs, c.failHighs) << c.name;
        if (step > c.windows.size()) break;
    }
}

// The root search's own bookkeeping as the handler sees it at every event.
struct EventLog {
    int32_t iteration = 0;
    int32_t expectedMoveNumber = 0;
    bool laterMoveRegistered = false;  // in this iteration
    int32_t finished = 0;
    int32_t afterFinish = 0;
    int32_t laterMoveNewPvs = 0;       // iterations 2 and later
    int32_t changedBestMoves = 0;      // iterations 5 and later
    std::vector<std::string> faults;
};
EventLog eventLog;

void eventFault(const std::string& what, const Variation* v) {
    eventLog.faults.push_back(what + " (iteration " + std::to_string(v->iteration) + ", move " +
                              std::to_string(v->currentMoveNumber) + ")");
}

int checkEvent(int32_t event, Variation* v) {
    EventLog& log = eventLog;
    if (log.finished > 0) log.afterFinish++;
    if (v->iteration != log.iteration) {
        log.iteration = v->iteration;
        log.expectedMoveNumber = 1;
        log.laterMoveRegistered = false;
    }
    switch (event) {
        case EVENT_CURRENT_MOVE:
            // After the move is made, before it is searched.
            if (v->ply != 1) eventFault("current move announced at ply " + std::to_string(v->ply), v);
            if (!movesEqual(v->plyRecord[0].movePlayed, v->currentMove)) eventFault("current move not made", v);
            if (v->currentMoveNumber != log.expectedMoveNumber) eventFault("current move number", v);
            log.expectedMoveNumber++;
            break;
        case EVENT_NEW_PV: {
            if (v->pv.length < 1 || !movesEqual(v->bestMove, v->pv.moves[0])) eventFault("pv without the best move", v);
            if (moveSignedValue(v->bestMove) != v->pv.value) eventFault("best move value differs from pv", v);
            const bool later = v->currentMoveNumber > 1;
            // A later root move only becomes best through the null-window
            // fail high, which marks the score as dropping until it is valued.
            const uint8_t dropping = v->iteration > 1 && later ? 1 : 0;
            if (v->scoreDropping.load() != dropping) eventFault("score dropping flag", v);
            if (later && v->iteration > 1) log.laterMoveNewPvs++;
            if (later) log.laterMoveRegistered = true;
            const uint8_t changed = v->iteration >= 5 && log.laterMoveRegistered ? 1 : 0;
            if (v->bestMoveChanged != changed) eventFault("best move changed flag", v);
            if (changed) {
                log.changedBestMoves++;
                if (v->easyMove != 0) eventFault("easy move kept after a change", v);
            }
            break;
        }
        case EVENT_STATISTICS:
            // Only from the time check, on a multiple of its node interval.
            if (v->nodeCount.load() % STATISTICS_TICK_INTERVAL != 0) eventFault("statistics between ticks", v);
            break;
        case EVENT_SEARCH_FINISHED:
            log.finished++;
            if (v->finishTime < v->startTime || v->finishTime == 0) eventFault("finish time not set", v);
            break;
        default:
            eventFault("unexpected event " + std::to_string(event), v);
            break;
    }
    return 0;
}

TEST(RootSearch, EventsAndFlagsAtTheirSteps) {
    Variation* v = testVariation();
    int32_t laterMoveNewPvs = 0;
    int32_t changedBestMoves = 0;
    for (const char* fen : ROOT_POSITIONS) {
        setupSearchRecord(v, fen, 0);
        v->handleSearchEvent = checkEvent;
        v->finishTime = 0;
        eventLog = EventLog();
        searchLimits = SearchLimits{8, 0};
        searchBestMove(v, nullptr);
        searchLimits = SearchLimits{0, 0};
        v->handleSearchEvent = nullptr;
        EXPECT_EQ(eventLog.finished, 1) << fen;
        EXPECT_EQ(eventLog.afterFinish, 0) << fen;
        for (const std::string& fault : eventLog.faults) ADD_FAILURE() << fen << ": " << fault;
        laterMoveNewPvs += eventLog.laterMoveNewPvs;
        changedBestMoves += eventLog.changedBestMoves;
    }
    // The positions do exercise the rules checked above.
    EXPECT_GT(laterMoveNewPvs, 0);
    EXPECT_GT(changedBestMoves, 0);
}

// After each iteration the reporting record hands its variation to the next
// search: every legal move of it, even beyond its length, as an upper bound
// of 30000 at depth 0 that never cuts anything off.
TEST(RootSearch, PrincipalVariationIsStoredAsUpperBoundsOfNoDepth) {
    Variation* v = testVariation();
    setupSearchRecord(v, START, 0);
    const char* line[] = {"e2e4", "e7e5", "g1f3"};
    uint64_t keys[3];
    for (int32_t i = 0; i < 3; i++) {
        const Move move = findLegalMove(v, line[i]);
        ASSERT_NE(move, NO_MOVE);
        v->pv.moves[i] = (uint16_t)move;
        keys[i] = v->currentPosition.hashValue;
        makeMove(v, move);
    }
    const uint64_t afterLine = v->currentPosition.hashValue;
    for (int32_t i = 0; i < 3; i++) unmakeLastMove(v);
    v->pv.moves[3] = (uint16_t)packMove(E2, E4, 0);  // not legal for Black there
    v->pv.length = 1;
    storePvInHashtable(v, 0);
    EXPECT_EQ(v->currentPosition.hashValue, keys[0]) << "the position is restored";
    EXPECT_EQ(v->ply, 0);
    for (int32_t i = 0; i < 3; i++) {
        uint64_t data = 0;
        ASSERT_EQ(probeHashtable(v->hashtable, keys[i], &data), 1) << line[i];
        EXPECT_EQ(getHashEntryMove(data), v->pv.moves[i]) << line[i];
        EXPECT_EQ(getHashEntryValue(data), VALUE_INFINITE) << line[i];
        EXPECT_EQ(getHashEntryDepth(data), 0) << line[i];
        EXPECT_EQ(getHashEntryFlag(data), HASHVALUE_UPPER_LIMIT) << line[i];
    }
    uint64_t data = 0;
    EXPECT_EQ(probeHashtable(v->hashtable, afterLine, &data), 0) << "the walk stops at the illegal move";
}

// Only a record with a handler stores its variation; the root position is
// not a node of the search, so only that store puts it into the table.
TEST(RootSearch, OnlyTheReportingRecordStoresItsVariation) {
    Variation* v = testVariation();
    for (const bool reporting : {false, true}) {
        setupSearchRecord(v, HANGING_QUEEN, 0);
        v->handleSearchEvent = reporting ? noEvents : nullptr;
        searchLimits = SearchLimits{3, 0};
        const Move best = searchBestMove(v, nullptr);
        searchLimits = SearchLimits{0, 0};
        v->handleSearchEvent = nullptr;
        uint64_t data = 0;
        const int found = probeHashtable(v->hashtable, v->currentPosition.hashValue, &data);
        EXPECT_EQ(found, reporting ? 1 : 0);
        if (found) {
            EXPECT_TRUE(movesEqual(getHashEntryMove(data), best));
            EXPECT_EQ(getHashEntryFlag(data), HASHVALUE_UPPER_LIMIT);
            EXPECT_EQ(getHashEntryDepth(data), 0);
            EXPECT_EQ(getHashEntryValue(data), VALUE_INFINITE);
        }
    }
}

}  // namespace

namespace {

MoveList solutionList(Variation* v, const char* move) {
    MoveList list;
    list.moveCount = 0;
    const Move m = findLegalMove(v, move);
    EXPECT_NE(m, NO_MOVE) << move;
    list.moves[list.moveCount++] = m;
    return list;
}

// A test-suite search ends once its solution is confirmed, and counts the
// nodes up to the first iteration of the final run of solved ones.
TEST(RootSearch, TestSuiteSolutionsEndTheSearch) {
    struct Case {
        const char* fen;
        const char* solution;
        int32_t depthLimit;
        int32_t lastIteration;   // the iteration the search ends after
        int32_t countedThrough;  // nodes are those of a search to this depth
    };
    const Case cases[] = {
        // Rxd5 wins the queen from iteration 1 on: the second solved iteration
        // with a value of 25 or more confirms it.
        {HANGING_QUEEN, "d1d5", 8, 2, 1},
        // Never found: the search runs to its limit.
        {HANGING_QUEEN, "e1f1", 4, 4, 4},
    };
    Variation* v = testVariation();
    for (const Case& c : cases) {
        for (const bool mirrored : {false, true}) {
            const std::string fen = mirrored ? mirrorFen(c.fen) : std::string(c.fen);
            const std::string solution = mirrored ? mirrorMoveText(c.solution) : std::string(c.solution);
            rootSearch(v, fen.c_str(), c.countedThrough);
            const uint64_t expectedNodes = v->nodeCount.load();

            setupSearchRecord(v, fen.c_str(), 0);
            const MoveList solutions = solutionList(v, solution.c_str());
            searchLimits = SearchLimits{c.depthLimit, 0};
            searchBestMove(v, &solutions);
            searchLimits = SearchLimits{0, 0};
            EXPECT_EQ(v->iteration, c.lastIteration) << fen << " " << solution;
            EXPECT_EQ(v->nodeCount.load(), expectedNodes) << fen << " " << solution;
        }
    }
}

}  // namespace
