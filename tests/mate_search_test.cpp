// The mate search: public mate problems with their exact sets of mating
// first moves, the escape test, the found list, and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "search/mate_search.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

// --- An independent solver: plain full-width minimax over legal moves, no
// table, no ordering, no check-only last ply. Slow, but obviously right. ---

bool defenderIsMatedWithin(Variation* v, int32_t moves);

// The side to move mates within `moves` moves.
bool matesWithin(Variation* v, int32_t moves) {
    MoveList legal;
    getLegalMoves(v, &legal);
    for (int32_t i = 0; i < legal.moveCount; i++) {
        makeMove(v, legal.moves[i]);
        const bool mates = defenderIsMatedWithin(v, moves);
        unmakeLastMove(v);
        if (mates) return true;
    }
    return false;
}

// The side to move (the defender, after the attacker's move) is mated now
// or, whatever it plays, within `moves` - 1 further attacker moves.
bool defenderIsMatedWithin(Variation* v, int32_t moves) {
    MoveList legal;
    getLegalMoves(v, &legal);
    if (legal.moveCount == 0) return !activeColorNotInCheck(&v->currentPosition);
    if (moves <= 1) return false;
    for (int32_t i = 0; i < legal.moveCount; i++) {
        makeMove(v, legal.moves[i]);
        const bool mated = matesWithin(v, moves - 1);
        unmakeLastMove(v);
        if (!mated) return false;
    }
    return true;
}

// Root move text -> how often it must stand in the found list of a search
// for mate in n: once for each iteration from its shortest mate on.
std::map<std::string, int32_t> expectedFoundCounts(Variation* v, int32_t n) {
    std::map<std::string, int32_t> counts;
    MoveList legal;
    getLegalMoves(v, &legal);
    for (int32_t i = 0; i < legal.moveCount; i++) {
        makeMove(v, legal.moves[i]);
        for (int32_t k = 1; k <= n; k++) {
            if (defenderIsMatedWithin(v, k)) {
                counts[moveText(legal.moves[i])] = n - k + 1;
                break;
            }
        }
        unmakeLastMove(v);
    }
    return counts;
}

std::map<std::string, int32_t> foundCounts(const MoveList& found) {
    std::map<std::string, int32_t> counts;
    for (int32_t i = 0; i < found.moveCount; i++) counts[moveText(found.moves[i])]++;
    return counts;
}

MoveList* foundList() {
    static MoveList* list = new MoveList();
    return list;
}

MoveList* runMateSearch(Variation* v, const std::string& fen, int32_t n,
                        MateSearchStop stop = MATE_SEARCH_RUNS_ALL) {
    setupSearchRecord(v, fen.c_str(), 0);
    MoveList* found = foundList();
    found->moveCount = 0;
    searchForMate(v, found, n, stop);
    return found;
}

struct MateProblem {
    const char* name;
    const char* fen;
    int32_t mateIn;
    const char* key;  // the published solution
};

// Published mates: each key is the move of the game or the problem.
const MateProblem MATE_PROBLEMS[] = {
    {"Morphy, mate in 2", "kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1", 2, "a1a6"},
    {"Opera game, 16.Qb8+", "4kb1r/p2n1ppp/4q3/4p1B1/4P3/1Q6/PPP2PPP/2KR4 w k - 0 16", 2, "b3b8"},
    {"Immortal game, 22.Nxg7+", "r1b1k1nr/p2p1ppp/n2B4/1p1NPN1P/6P1/3P1Q2/P1P1K3/q5b1 w kq - 1 21", 3, "f5g7"},
    {"Evergreen game, 21.Qxd7+", "1r2k1r1/pbppnp1p/1b3P2/8/Q7/B1PB1q2/P4PPP/3R2K1 w - - 0 21", 4, "a4d7"},
};

TEST(MateSearch, PublishedMatesWithTheirExactSetsForEitherSide) {
    Variation* v = testVariation();
    for (const MateProblem& problem : MATE_PROBLEMS) {
        for (int32_t side = 0; side < 2; side++) {
            const std::string fen = side == 0 ? std::string(problem.fen) : mirrorFen(problem.fen);
            std::string key = problem.key;
            if (side == 1) {
                key[1] = (char)('1' + ('8' - key[1]));
                key[3] = (char)('1' + ('8' - key[3]));
            }
            // Exactly at its depth the key is the one mating move, found once;
            // one move deeper it stands twice.
            for (int32_t n : {problem.mateIn, problem.mateIn + 1}) {
                const MoveList* found = runMateSearch(v, fen, n);
                const std::map<std::string, int32_t> counts = foundCounts(*found);
                if (n == problem.mateIn) {
                    EXPECT_EQ(counts, (std::map<std::string, int32_t>{{key, 1}})) << problem.name << " " << fen;
                } else {
                    EXPECT_EQ(counts.count(key) ? counts.at(key) : 0, 2) << problem.name << " " << fen;
                }
                EXPECT_EQ(moveText(v->bestMove), key) << problem.name;
                EXPECT_EQ(v->pv.value, moveSignedValue(v->bestMove));
                EXPECT_EQ(moveText(v->pv.moves[0]), key);
                for (int32_t i = 0; i < found->moveCount; i++) {
                    EXPECT_GE(moveSignedValue(found->moves[i]), 30001 - 2 * n);
                }
            }
            // One move short of the shortest mate nothing is found.
            v->bestMove = NO_MOVE;
            EXPECT_EQ(runMateSearch(v, fen, problem.mateIn - 1)->moveCount, 0) << problem.name;
            EXPECT_TRUE(movesEqual(v->bestMove, NO_MOVE));
        }
    }
}

// Positions with several mating moves of different lengths: the found list
// holds each as often as the plain solver says, for every depth.
TEST(MateSearch, FoundListMatchesAFullWidthSolver) {
    struct Case {
        const char* fen;
        int32_t deepest;  // the plain solver's cost grows fast with the depth
    };
    const Case cases[] = {
        {"kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1", 3},
        {"7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", 3},
        {"8/7k/8/8/8/8/8/RR4K1 w - - 0 1", 3},
        {"6k1/5rpp/8/6N1/8/8/2Q5/6K1 w - - 0 1", 3},
        {"6k1/6pp/8/8/8/8/1Q6/1R4K1 b - - 0 1", 3},
        {"r1b1k1nr/p2p1ppp/n2B4/1p1NPN1P/6P1/3P1Q2/P1P1K3/q5b1 w kq - 1 21", 2},
        {"4kb1r/p2n1ppp/4q3/4p1B1/4P3/1Q6/PPP2PPP/2KR4 w k - 0 16", 2},
    };
    Variation* v = testVariation();
    static Variation* solver = new Variation();
    for (const Case& c : cases) {
        for (int32_t n = 1; n <= c.deepest; n++) {
            setupSearchRecord(solver, c.fen, 0);
            const std::map<std::string, int32_t> expected = expectedFoundCounts(solver, n);
            EXPECT_EQ(foundCounts(*runMateSearch(v, c.fen, n)), expected) << c.fen << " mate in " << n;
        }
    }
}

// Deliberate: at the attacker's last ply every checking move is tried once,
// under-promotions and promotions that lose material included (the check
// list used to drop them), and a checking capture is not tried twice (it
// used to stand twice in the found list). Both colours.
TEST(MateSearch, FoundListMatchesAFullWidthSolverWithPromotionsAndCaptures) {
    struct Case {
        const char* fen;
        int32_t deepest;
    };
    const Case cases[] = {
        {"6nb/5Ppk/7p/8/8/8/8/K7 w - - 0 1", 3},          // f7f8n mates
        {"4kb2/1P2pp2/1Nn5/1B6/8/8/8/7K w - - 0 1", 2},   // b7b8q (losing) and b7b8r mate
        {"1r5k/P5pp/8/8/8/8/6PP/6K1 w - - 0 1", 2},       // a7xb8 promotes and mates, queen or rook
        {"n6k/6pp/8/8/8/8/6PP/R5K1 w - - 0 1", 2},        // the capture a1xa8 mates
        {"8/5P1k/5K2/8/8/8/8/8 w - - 0 1", 3},            // f7f8q stalemates, f7f8r mates in 2
    };
    Variation* v = testVariation();
    static Variation* solver = new Variation();
    for (const Case& c : cases) {
        for (const std::string& fen : {std::string(c.fen), mirrorFen(c.fen)}) {
            for (int32_t n = 1; n <= c.deepest; n++) {
                setupSearchRecord(solver, fen.c_str(), 0);
                const std::map<std::string, int32_t> expected = expectedFoundCounts(solver, n);
                EXPECT_EQ(foundCounts(*runMateSearch(v, fen, n)), expected) << fen << " mate in " << n;
            }
        }
    }
}

TEST(MateSearch, PublishedSetsMatchAFullWidthSolver) {
    Variation* v = testVariation();
    static Variation* solver = new Variation();
    for (const MateProblem& problem : MATE_PROBLEMS) {
        setupSearchRecord(solver, problem.fen, 0);
        EXPECT_EQ(foundCounts(*runMateSearch(v, problem.fen, problem.mateIn)),
                  expectedFoundCounts(solver, problem.mateIn))
            << problem.name;
    }
}

TEST(MateSearch, MateInOneSearchesOnlyChecks) {
    Variation* v = testVariation();
    // Back-rank mate Ra8 beside quiet moves and a capture.
    const MoveList* found = runMateSearch(v, "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 1);
    ASSERT_EQ(found->moveCount, 1);
    EXPECT_EQ(moveText(found->moves[0]), "a1a8");
    EXPECT_EQ(moveSignedValue(found->moves[0]), 29999);
    EXPECT_EQ(v->iteration, 1);
}

TEST(MateSearch, RootsWithoutMovesAndDepthsOutOfRange) {
    Variation* v = testVariation();
    const char* mated = "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1";
    const char* stalemated = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
    for (const char* fen : {mated, stalemated}) {
        setupSearchRecord(v, fen, 0);
        v->bestMove = NO_MOVE;
        MoveList* found = foundList();
        searchForMate(v, found, 3);
        EXPECT_EQ(found->moveCount, 0);
        EXPECT_TRUE(movesEqual(v->bestMove, NO_MOVE));
        // The last report says mated or stalemated.
        EXPECT_EQ(v->pv.value, fen == mated ? VALUE_MATED : 0);
    }
    // Nothing is searched for a depth of 0 or less.
    for (int32_t n : {0, -1, -2147483647 - 1}) {
        const MoveList* found = runMateSearch(v, MATE_PROBLEMS[0].fen, n);
        EXPECT_EQ(found->moveCount, 0) << n;
        EXPECT_EQ(v->nodeCount.load(), 0u) << n;
    }
}

// Deliberate: a large depth is cut to what the ply records hold (33 moves),
// and the found list never grows past its capacity. Sanitizer builds catch
// a write beyond either. A queen ending keeps the deep iterations cheap;
// every one of its moves mates within 33 moves.
TEST(MateSearch, LargeDepthsStayWithinTheRecordsAndTheList) {
    Variation* v = testVariation();
    const MoveList* found = runMateSearch(v, "k7/8/1K6/8/8/8/8/2Q5 w - - 0 1", 1000);
    EXPECT_EQ(v->iteration, 2 * MATE_SEARCH_MAX_DEPTH - 1);
    EXPECT_EQ(found->moveCount, MOVE_LIST_CAPACITY);
    EXPECT_EQ(moveText(found->moves[0]), "c1c8");
    EXPECT_EQ(moveSignedValue(found->moves[0]), 29999);
    EXPECT_EQ(moveText(v->bestMove), "c1c8");
}

TEST(MateSearch, StopEndsOnlyAStoppableSearch) {
    Variation* v = testVariation();
    const char* fen = MATE_PROBLEMS[0].fen;
    // A test-suite mate problem runs all its iterations whatever the flags say.
    setupSearchRecord(v, fen, 0);
    v->terminateRequest = 1;
    MoveList* found = foundList();
    searchForMate(v, found, 3, MATE_SEARCH_RUNS_ALL);
    EXPECT_EQ(foundCounts(*found), (std::map<std::string, int32_t>{{"a1a6", 2}}));
    // A "go mate" search ends at once, keeping nothing it did not finish.
    setupSearchRecord(v, fen, 0);
    v->terminateRequest = 1;
    v->bestMove = NO_MOVE;
    searchForMate(v, found, 3, MATE_SEARCH_STOPS_ON_REQUEST);
    EXPECT_EQ(found->moveCount, 0);
    EXPECT_TRUE(movesEqual(v->bestMove, NO_MOVE));
    EXPECT_EQ(v->searchStatus.load(), SEARCH_STATUS_TERMINATE);
}

// Deliberate: a "go mate" ends with the first iteration that finds a mate
// (deeper ones prove only longer mates); a mate problem runs them all.
TEST(MateSearch, GoMateEndsWithTheFirstIterationThatMates) {
    Variation* v = testVariation();
    const MateProblem& problem = MATE_PROBLEMS[1];
    const MoveList* found = runMateSearch(v, problem.fen, 30, MATE_SEARCH_STOPS_ON_REQUEST);
    EXPECT_EQ(v->iteration, 2 * problem.mateIn - 1);
    EXPECT_EQ(foundCounts(*found), (std::map<std::string, int32_t>{{problem.key, 1}}));
    EXPECT_EQ(moveText(v->bestMove), problem.key);
    EXPECT_EQ(v->pv.value, 30001 - 2 * problem.mateIn);
    EXPECT_EQ(v->searchStatus.load(), SEARCH_STATUS_TERMINATE);
    // Without a mate it searches every iteration asked for.
    runMateSearch(v, problem.fen, problem.mateIn - 1, MATE_SEARCH_STOPS_ON_REQUEST);
    EXPECT_EQ(v->iteration, 2 * problem.mateIn - 3);
    found = runMateSearch(v, problem.fen, problem.mateIn + 2, MATE_SEARCH_RUNS_ALL);
    EXPECT_EQ(v->iteration, 2 * problem.mateIn + 3);
    EXPECT_EQ(foundCounts(*found).at(problem.key), 3);
}

TEST(MateSearch, RepetitionInsideTheSearchScoresZero) {
    Variation* v = testVariation();
    setupSearchRecord(v, MATE_PROBLEMS[0].fen, 1);
    // The node's key four plies back: a repetition.
    v->keyHistory[KEY_HISTORY_OFFSET + 1 - 4] = v->currentPosition.hashValue;
    v->currentPosition.halfMoveClock = 10;
    PrincipalVariation pv;
    pv.length = 0;
    EXPECT_EQ(searchMate(v, 29000, 29001, 1, 3, &pv), 0);
}

// --- canEscapeCheck ---

struct EscapeCase {
    const char* name;
    const char* fen;  // the side to move is in check
    bool escapes;
};

const EscapeCase ESCAPE_CASES[] = {
    {"double check, a capture of one checker is no escape", "r3R2k/5Npp/8/8/8/8/8/6K1 b - - 0 1", false},
    {"double check, the king steps away", "4k3/8/8/1B6/8/8/4R3/4K3 b - - 0 1", true},
    {"a step back along the checking line is no escape", "R3k3/3ppp2/8/8/8/8/8/4K3 b - - 0 1", false},
    {"back rank mate", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", false},
    {"unpinned piece captures the checker", "R5k1/5ppp/8/8/8/8/r7/6K1 b - - 0 1", true},
    {"pinned capturer", "3R3k/7p/5b1P/8/8/8/8/B5K1 b - - 0 1", false},
    {"unpinned capturer", "3R3k/7p/5b1P/8/8/8/8/6K1 b - - 0 1", true},
    {"pinned interposer", "6k1/5ppp/8/2b5/6n1/4N3/6PP/r5K1 w - - 0 1", false},
    {"unpinned interposer", "6k1/5ppp/8/8/6n1/4N3/6PP/r5K1 w - - 0 1", true},
    {"en-passant capture of the checking pawn", "8/8/pp1N4/k7/1Pp5/P7/2B5/4K3 b - b3 0 1", true},
    {"the same checking pawn without en passant", "8/8/pp1N4/k7/1Pp5/P7/2B5/4K3 b - - 0 1", false},
    {"interposition by a double pawn push", "4k3/8/8/b7/8/8/1P5r/3BKB2 w - - 0 1", true},
    {"double push blocked", "4k3/8/8/b7/8/1p6/1P5r/3BKB2 w - - 0 1", false},
    {"interposition by a single pawn push", "4k3/8/8/b7/8/8/2P4r/3BKB2 w - - 0 1", true},
    {"smothered mate", "6rk/5Npp/8/8/8/8/8/6K1 b - - 0 1", false},
};

TEST(MateSearch, CanEscapeCheckCases) {
    ensureEngineReady();
    for (const EscapeCase& c : ESCAPE_CASES) {
        for (int32_t side = 0; side < 2; side++) {
            const std::string fen = side == 0 ? std::string(c.fen) : mirrorFen(c.fen);
            Position position = positionFromFen(fen.c_str());
            ASSERT_FALSE(activeColorNotInCheck(&position)) << c.name;
            EXPECT_EQ(canEscapeCheck(&position), c.escapes) << c.name << " " << fen;
        }
    }
}

// Every check given in sample positions: an escape exists exactly when the
// checked side has a legal move.
TEST(MateSearch, CanEscapeCheckAgreesWithTheLegalMoves) {
    static Variation* v = new Variation();
    int32_t checks = 0;
    int32_t mates = 0;
    std::vector<std::string> fens = samplePositions(3, 40);
    for (const MateProblem& problem : MATE_PROBLEMS) fens.push_back(problem.fen);
    for (const EscapeCase& c : ESCAPE_CASES) fens.push_back(c.fen);
    for (const std::string& fen : fens) {
        setupSearchRecord(v, fen.c_str(), 0);
        MoveList moves;
        getLegalMoves(v, &moves);
        for (int32_t i = 0; i < moves.moveCount; i++) {
            makeMove(v, moves.moves[i]);
            if (!activeColorNotInCheck(&v->currentPosition)) {
                MoveList replies;
                getLegalMoves(v, &replies);
                checks++;
                mates += replies.moveCount == 0 ? 1 : 0;
                EXPECT_EQ(canEscapeCheck(&v->currentPosition), replies.moveCount > 0)
                    << fen << " after " << moveText(moves.moves[i]);
            }
            unmakeLastMove(v);
        }
    }
    EXPECT_GT(checks, 200);
    EXPECT_GE(mates, 5);
}

}  // namespace
