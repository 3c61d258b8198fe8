// The retrograde solver against public endgame facts, and every value
// against a one-ply look-ahead through the engine's own move generation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "movegen_test_support.h"
#include "tbgen/solver.h"
#include "tbgen_test_support.h"
#include "test_support.h"

namespace {

using tbgen_test::codeOfPosition;

// What the codes of the successors make of a position.
uint8_t codeByLookAhead(const Position& position) {
    const std::vector<Move> moves =
        movegen_test::legalOnly(position, movegen_test::plainPseudoLegalMoves(position));
    // With no legal move the position ends here: in check it is lost in 0 plies, the bare
    // SOLVED_DECIDED, otherwise it is stalemate.
    if (moves.empty()) return movegen_test::inCheck(position) ? SOLVED_DECIDED : SOLVED_DRAW;
    // Both start values lie outside the real range: a shortestWin still above SOLVED_MAX_PLIES
    // means that no winning move was found.
    int32_t shortestWin = SOLVED_MAX_PLIES + 1, longestLoss = -1;
    bool draw = false;
    for (Move move : moves) {
        // The child's code is from the view of the opponent, who is now to move, so a lost child
        // is a win for the mover, one ply longer. A child mated now (0 plies) gives shortestWin 1.
        const uint8_t child = codeOfPosition(movegen_test::positionAfter(position, move));
        EXPECT_TRUE(solvedIsLegal(child)) << fenOf(position) << " " << moveText(move);
        if (solvedResult(child) < 0) {
            shortestWin = std::min(shortestWin, solvedPlies(child) + 1);
        } else if (solvedResult(child) > 0) {
            longestLoss = std::max(longestLoss, solvedPlies(child) + 1);
        } else {
            draw = true;
        }
    }
    // The mover takes the quickest win, else a draw, else the longest resistance. If neither
    // return is taken, each move loses and longestLoss has been set.
    if (shortestWin <= SOLVED_MAX_PLIES) return (uint8_t)(SOLVED_DECIDED + shortestWin);
    if (draw) return SOLVED_DRAW;
    return (uint8_t)(SOLVED_DECIDED + longestLoss);
}

// Checks every `stride`-th legal entry of a table by look-ahead; returns how
// many were checked.
int32_t checkByLookAhead(const char* name, uint64_t stride) {
    ensureEngineReady();
    SolvedMaterial table;
    EXPECT_EQ(solveMaterial(name, &table), 0);
    int32_t checked = 0, failures = 0;
    int32_t squares[SOLVER_MAX_MEN];
    int32_t side;
    char fen[FEN_BUFFER_SIZE];
    // The entries of both sides to move lie in one array of 2 * sideSize values. The walk gives up
    // after five failures, which keeps a broken table from flooding the log.
    for (uint64_t index = 0; index < 2 * table.sideSize && failures < 5; index += stride) {
        const uint8_t code = table.values[index];
        if (!solvedIsLegal(code)) continue;
        // The index is turned into squares, then a FEN, then an engine position, so the expected
        // value rests on the engine's move rules and not on the solver's.
        solvedSquaresOfIndex(&table, index, &side, squares);
        solvedFen(&table, side, squares, fen, sizeof(fen));
        const Position position = positionFromFen(fen);
        const uint8_t expected = codeByLookAhead(position);
        if (expected != code) {
            failures++;
            ADD_FAILURE() << name << " " << fen << ": solver " << (int)code << ", look-ahead " << (int)expected;
        }
        checked++;
    }
    return checked;
}

// Length in plies of the longest win for `side`, or -1 when that side has none. The squares are
// only a buffer for the call and are not read here.
int32_t longestWin(const char* name, int32_t side) {
    SolvedMaterial table;
    EXPECT_EQ(solveMaterial(name, &table), 0) << name;
    int32_t squares[SOLVER_MAX_MEN];
    return solvedLongestWin(&table, side, squares);
}

TEST(TbgenSolver, KpkHasTheKnownNumberOfLegalPositions) {
    SolvedMaterial table;
    ASSERT_EQ(solveMaterial("kpk", &table), 0);
    SolvedCounts white, black;
    countSolved(&table, WHITE, &white);
    countSolved(&table, BLACK, &black);
    EXPECT_EQ(white.legal + black.legal, 331352u);
}

// Passed through the untyped context pointer of forEachSolvedPosition, since a plain function used
// as callback cannot capture the table or the counters.
struct VisitTally {
    const SolvedMaterial* table;
    uint64_t visits;
    uint64_t mismatches;
};

void tallyVisit(void* context, int32_t side, const int32_t* squares, uint8_t code) {
    VisitTally* tally = static_cast<VisitTally*>(context);
    tally->visits++;
    // The code handed to the callback must equal a separate lookup by side and squares, which ties
    // the iteration order to the index calculation.
    if (code != solvedCode(tally->table, side, squares) || !solvedIsLegal(code)) tally->mismatches++;
}

TEST(TbgenSolver, IterationVisitsEveryLegalEntryWithItsCode) {
    SolvedMaterial table;
    ASSERT_EQ(solveMaterial("kpk", &table), 0);
    VisitTally tally = {&table, 0, 0};
    forEachSolvedPosition(&table, tallyVisit, &tally);
    EXPECT_EQ(tally.visits, 331352u);
    EXPECT_EQ(tally.mismatches, 0u);
}

TEST(TbgenSolver, LongestKqkAndKrkMates) {
    // The winner makes the first and the last move, so mate in n moves takes 2n - 1 plies: 2 * 10
    // - 1 = 19 and 2 * 16 - 1 = 31.
    EXPECT_EQ(longestWin("kqk", WHITE), 19);  // mate in 10 moves
    EXPECT_EQ(longestWin("krk", WHITE), 31);  // mate in 16 moves
    // Black has a bare king here and can never mate, hence -1.
    EXPECT_EQ(longestWin("kqk", BLACK), -1);
    EXPECT_EQ(longestWin("krk", BLACK), -1);
}

// Unlike the direct table queries above, this goes through codeOfPosition, which builds the name
// "kqk" from the board and maps the men to the table's slots.
TEST(TbgenSolver, KnownKqkPositionIsMateInTen) {
    ensureEngineReady();
    const uint8_t code = codeOfPosition(positionFromFen("8/8/8/5k2/8/8/1Q6/K7 w - - 0 1"));
    EXPECT_EQ(solvedResult(code), 1);
    EXPECT_EQ(solvedMoves(code), 10);
    EXPECT_EQ(solvedPlies(code), 19);
}

// The smallest codes, where an error of one ply or a mix-up of mate and stalemate would show
// first.
TEST(TbgenSolver, EdgeCodes) {
    ensureEngineReady();
    struct Case {
        const char* fen;
        uint8_t code;
    };
    const Case cases[] = {
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", SOLVED_DECIDED},      // mated now
        {"k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", SOLVED_DRAW},         // stalemate
        {"k7/1Q6/8/8/8/8/8/7K b - - 0 1", SOLVED_DRAW},          // the queen falls: bare kings
        {"k7/2P5/1K6/8/8/8/8/8 w - - 0 1", SOLVED_DECIDED + 1},  // c8=Q mates
    };
    for (const Case& c : cases) {
        EXPECT_EQ((int)codeOfPosition(positionFromFen(c.fen)), (int)c.code) << c.fen;
    }
}

TEST(TbgenSolver, KpkAgreesWithLookAheadThroughTheEngine) {
    // Sanitizer builds look at fewer entries; normal builds at every 11th.
    const uint64_t stride = SANITIZED_BUILD ? 67 : 11;
    // A walk that checked hardly anything would also report no mismatch, so the count has a floor:
    // at stride 11 about 331352 / 11 = 30122 legal entries are expected and more than 25454
    // demanded.
    EXPECT_GT(checkByLookAhead("kpk", stride), (int32_t)(280000 / stride));
}

TEST(TbgenSolver, MalformedNamesAreRefused) {
    SolvedMaterial table;
    // In turn: empty, a lone king, no second king, a name not starting with a king, three kings,
    // an unknown letter, and three names of five men.
    for (const char* name : {"", "k", "kq", "qkk", "kqkk", "kxk", "kppkp", "kpppk", "kqrkr"}) {
        EXPECT_EQ(solveMaterial(name, &table), -1) << name;
    }
}

TEST(TbgenSolver, SLOW_LongestKbnkAndKqkrMates) {
    EXPECT_EQ(longestWin("kbnk", WHITE), 65);  // mate in 33 moves
    EXPECT_EQ(longestWin("kqkr", WHITE), 69);  // mate in 35 moves
}

// Promotions lead out of the table under test. When Black queens in kpkp, codeOfPosition finds
// Black the stronger side, swaps the colours and reads kqkp.
TEST(TbgenSolver, SLOW_PawnEndingsAgreeWithLookAheadThroughTheEngine) {
    EXPECT_GT(checkByLookAhead("kpkp", 997), 10000);
    EXPECT_GT(checkByLookAhead("kqkp", 4999), 2000);
}

// Every position where a double push lets the opponent take en passant:
// the entry before the push must account for the capture.
TEST(TbgenSolver, SLOW_DoublePushesIntoEnPassantAgreeWithLookAhead) {
    ensureEngineReady();
    SolvedMaterial table;
    ASSERT_EQ(solveMaterial("kpkp", &table), 0);
    int32_t squares[4];
    int32_t side;
    char fen[FEN_BUFFER_SIZE];
    int32_t checked = 0, failures = 0;
    for (uint64_t index = 0; index < 2 * table.sideSize && failures < 5; index++) {
        const uint8_t code = table.values[index];
        if (!solvedIsLegal(code)) continue;
        solvedSquaresOfIndex(&table, index, &side, squares);
        // squares[1] holds White's pawn and squares[3] Black's. A double push adds or subtracts
        // 16: e2 (12) lands on e4 (28), and a black pawn on d4 (27) or f4 (29) passes the filter.
        const int32_t pusher = side == WHITE ? squares[1] : squares[3];
        const int32_t other = side == WHITE ? squares[3] : squares[1];
        const int32_t landing = side == WHITE ? pusher + 16 : pusher - 16;
        if (rankOf(pusher) != (side == WHITE ? 1 : 6) || rankOf(other) != rankOf(landing) ||
            std::abs(fileOf(other) - fileOf(landing)) != 1) {
            continue;
        }
        solvedFen(&table, side, squares, fen, sizeof(fen));
        // Once the look-ahead has made the double push and the position carries an en-passant
        // square, codeOfPosition asks solvedEnPassantCode instead of the plain entry.
        const uint8_t expected = codeByLookAhead(positionFromFen(fen));
        if (expected != code) {
            failures++;
            ADD_FAILURE() << fen << ": solver " << (int)code << ", look-ahead " << (int)expected;
        }
        checked++;
    }
    EXPECT_GT(checked, 50000);
}

}  // namespace
