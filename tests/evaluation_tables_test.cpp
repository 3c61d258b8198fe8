// The evaluation's start-up tables and the passed-pawn tests built on them.
#include <gtest/gtest.h>

#include <initializer_list>

#include "board/bitboard.h"
#include "evaluation/evaluation_tables.h"
#include "evaluation/passed_pawns.h"
#include "test_support.h"

namespace {

int32_t sq(const char* text) { return squareFromText(text); }

class EvaluationTables : public ::testing::Test {
protected:
    // Runs before each test, so a test run alone also finds the tables filled before it reads
    // them.
    void SetUp() override { ensureEngineReady(); }
};

TEST_F(EvaluationTables, Masks) {
    // File masks count from 0 at the a-file, so 3 and 4 are the d- and e-files. The c- and f-files
    // belong to neither this set nor the next.
    EXPECT_EQ(centreFiles, fileMask[3] | fileMask[4]);
    EXPECT_EQ(outerFiles, fileMask[0] | fileMask[1] | fileMask[6] | fileMask[7]);
    // Squares count from a1 = 0 with eight to a rank, so bits 32 to 63 are a5 to h8.
    EXPECT_EQ(ranksFiveToEight, 0xFFFFFFFF00000000ULL);
    EXPECT_EQ(ranksOneToFour, 0x00000000FFFFFFFFULL);
    EXPECT_EQ(cornerTrapSquares[WHITE], squareSetOf({"a1", "b1", "c1", "a2", "b2", "f1", "g1", "h1", "g2", "h2"}));
    EXPECT_EQ(cornerTrapSquares[BLACK], squareSetOf({"a8", "b8", "c8", "a7", "b7", "f8", "g8", "h8", "g7", "h7"}));
    EXPECT_EQ(weakSquareArea[WHITE], squareSetOf({"c3", "d3", "e3", "f3", "c4", "d4", "e4", "f4"}));
    EXPECT_EQ(weakSquareArea[BLACK], squareSetOf({"c5", "d5", "e5", "f5", "c6", "d6", "e6", "f6"}));
    Bitboard recogniser = 0;
    // Each file adds its start square and everything above it. The rank of a4 is 3, so r runs from
    // 3 to 7 and adds a4 to a8; the b- and g-files add only their ranks 6 to 8.
    for (const char* from : {"a4", "b6", "c4", "d4", "e4", "f4", "g6", "h4"}) {
        const int32_t s = sq(from);
        for (int32_t r = rankOf(s); r < 8; r++) recogniser |= squareBit[makeSquare(fileOf(s), r)];
    }
    EXPECT_EQ(recognizerFileMask[WHITE], recogniser);
    EXPECT_EQ(recognizerFileMask[BLACK], mirrorBitboard(recogniser));
    EXPECT_EQ(squaresA1C1, squareSetOf({"a1", "c1"}));
    EXPECT_EQ(squaresF1H1, squareSetOf({"f1", "h1"}));
    EXPECT_EQ(squaresA1B1, squareSetOf({"a1", "b1"}));
    EXPECT_EQ(squaresG1H1, squareSetOf({"g1", "h1"}));
    // The expected values for Black's tables come from mirrorBitboard, so literal squares check it
    // on its own: the rank flips and the file stays.
    EXPECT_EQ(mirrorBitboard(squareSetOf({"a1", "h2", "e4"})), squareSetOf({"a8", "h7", "e5"}));
}

TEST_F(EvaluationTables, SquareTablesFromTheirExamples) {
    EXPECT_EQ(innerSquaresOnRank[sq("d4")], 0u);
    EXPECT_EQ(innerSquaresOnRank[sq("e4")], 0u);
    // The set holds the squares strictly between the given one and the nearer of the d- and
    // e-files, on the same rank. From c5 nothing is left, since d5 is its neighbour.
    EXPECT_EQ(innerSquaresOnRank[sq("a1")], squareSetOf({"b1", "c1"}));
    EXPECT_EQ(innerSquaresOnRank[sq("h8")], squareSetOf({"f8", "g8"}));
    EXPECT_EQ(innerSquaresOnRank[sq("c5")], 0u);
    EXPECT_EQ(innerSquaresOnRank[sq("g2")], squareSetOf({"f2"}));

    // One rank from promotion, a7 reaches the squares at king distance 1 or less that are not
    // behind it.
    EXPECT_EQ(pawnSquare[WHITE][sq("a7")], squareSetOf({"a7", "b7", "a8", "b8"}));
    Bitboard fromA2 = 0;
    for (int32_t s = 0; s < 64; s++) {
        // The same rule from a2: six ranks remain to a8, so the reach is 6, with no cut for the
        // first double step. The rank test drops rank 1, which leaves a2 to g8.
        if (rankOf(s) >= 1 && kingDistance[sq("a2")][s] <= 6) fromA2 |= squareBit[s];
    }
    EXPECT_EQ(pawnSquare[WHITE][sq("a2")], fromA2);
    EXPECT_EQ(pawnSquare[BLACK][sq("h2")], squareSetOf({"g1", "h1", "g2", "h2"}));

    // The colour index is that of the attacking pawns, not of the king. A black pawn on e3 attacks
    // f2, next to g1, while one on g4 attacks only f3 and h3, out of the king's reach. The masks
    // leave the other squares of the set unchecked.
    EXPECT_EQ(kingZonePawnSquares[BLACK][sq("g1")] & squareSetOf({"e3", "g3", "h3"}), squareSetOf({"e3", "g3", "h3"}));
    EXPECT_EQ(kingZonePawnSquares[BLACK][sq("g1")] & squareSetOf({"d3", "g4", "e4", "c2"}), 0u);
    EXPECT_EQ(kingZonePawnSquares[WHITE][sq("g8")], mirrorBitboard(kingZonePawnSquares[BLACK][sq("g1")]));

    EXPECT_EQ(fileAhead[WHITE][sq("e4")], squareSetOf({"e5", "e6", "e7", "e8"}));
    EXPECT_EQ(fileAhead[BLACK][sq("e4")], squareSetOf({"e3", "e2", "e1"}));
    // Sentries stand on the neighbouring files strictly ahead of the square; supporters stand
    // there level with it or behind, so b7 is a sentry square for a6 and b6 is not.
    EXPECT_EQ(sentrySquares[WHITE][sq("a6")], squareSetOf({"b7", "b8"}));
    EXPECT_EQ(supporterSquares[WHITE][sq("b2")], squareSetOf({"a1", "a2", "c1", "c2"}));
    EXPECT_EQ(supporterSquares[BLACK][sq("h7")], squareSetOf({"g7", "g8"}));
    // Unlike the sentry squares, this span includes the square itself and its own rank.
    EXPECT_EQ(forwardThreeFiles[BLACK][sq("h2")], squareSetOf({"g1", "h1", "g2", "h2"}));
    EXPECT_EQ(besideSquares[sq("a5")], squareSetOf({"b5"}));
    EXPECT_EQ(besideSquares[sq("d5")], squareSetOf({"c5", "e5"}));
    EXPECT_EQ(adjacentFiles[sq("h3")], fileMask[6]);
}

// Comparing the colours alone would also pass if both tables were empty; the literal squares of
// the test above rule that out.
TEST_F(EvaluationTables, ColourTablesAreMirrorImages) {
    for (int32_t s = 0; s < 64; s++) {
        // Flipping the three rank bits keeps the file: e2 is 12 and becomes 52, which is e7.
        const int32_t m = s ^ 56;
        ASSERT_EQ(forwardThreeFiles[BLACK][m], mirrorBitboard(forwardThreeFiles[WHITE][s])) << s;
        ASSERT_EQ(supporterSquares[BLACK][m], mirrorBitboard(supporterSquares[WHITE][s])) << s;
        ASSERT_EQ(sentrySquares[BLACK][m], mirrorBitboard(sentrySquares[WHITE][s])) << s;
        ASSERT_EQ(fileAhead[BLACK][m], mirrorBitboard(fileAhead[WHITE][s])) << s;
        ASSERT_EQ(pawnSquare[BLACK][m], mirrorBitboard(pawnSquare[WHITE][s])) << s;
        ASSERT_EQ(kingZonePawnSquares[BLACK][m], mirrorBitboard(kingZonePawnSquares[WHITE][s])) << s;
        ASSERT_EQ(besideSquares[m], mirrorBitboard(besideSquares[s])) << s;
        ASSERT_EQ(innerSquaresOnRank[m], mirrorBitboard(innerSquaresOnRank[s])) << s;
        ASSERT_EQ(pawnSquareWeight[m], pawnSquareWeight[s]) << s;
        // Exchanging the colours leaves the corner drives alone.
        ASSERT_EQ(cornerDrive[m], cornerDrive[s]) << s;
        // A rank flip changes a square's shade, so the dark corners a1 and h8 land on the light
        // ones a8 and h1, and the two tables swap.
        ASSERT_EQ(darkCornerDrive[m], lightCornerDrive[s]) << s;
    }
}

TEST_F(EvaluationTables, CornerDrives) {
    struct Case {
        const char* square;
        int32_t dark;
        int32_t light;
        int32_t any;
    };
    // The dark and light columns equal 3 * (7 - steps to the nearest corner of that shade) +
    // centre distance, with steps counted along files and ranks. For b1 that is 3 * 6 + 3 = 21 and
    // 3 * 1 + 3 = 6.
    const Case cases[] = {
        {"a1", 24, 3, 9},   // centre 3, dark 0, light 7
        {"h1", 3, 24, 9},
        {"d4", 3, 0, 0},    // centre 0, dark corner 6 away, light corners 7
        {"e5", 3, 0, 0},
        {"h8", 24, 3, 9},
        {"b1", 21, 6, 8},   // centre 3, dark 1, light 6
    };
    for (const Case& c : cases) {
        EXPECT_EQ(darkCornerDrive[sq(c.square)], c.dark) << c.square;
        EXPECT_EQ(lightCornerDrive[sq(c.square)], c.light) << c.square;
        EXPECT_EQ(cornerDrive[sq(c.square)], c.any) << c.square;
    }
}

TEST_F(EvaluationTables, InteractionTables) {
    EXPECT_EQ(pinBonus[WHITE_BISHOP][BLACK_ROOK], V(15, 25));
    EXPECT_EQ(pinBonus[WHITE_ROOK][BLACK_QUEEN], V(10, 20));
    EXPECT_EQ(pinBonus[WHITE_QUEEN][WHITE_PAWN], V(1, 2));
    EXPECT_EQ(pinBonus[WHITE_QUEEN][BLACK_PAWN], 0);
    EXPECT_EQ(pinBonus[WHITE_ROOK][NO_PIECE], 0);
    EXPECT_EQ(attackBonus[WHITE_KNIGHT][BLACK_ROOK], V(8, 10));
    EXPECT_EQ(attackBonus[WHITE_PAWN][BLACK_QUEEN], V(-8, -10));
    EXPECT_EQ(attackBonus[WHITE_ROOK][BLACK_ROOK], 0);
    // Black's rows are White's with the colours of the columns exchanged.
    for (int32_t a = 0; a < 16; a += 2) {
        // The lowest bit of a piece code is its colour, so t ^ 1 turns a column into the same man
        // of the other side.
        for (int32_t t = 0; t < 16; t++) {
            ASSERT_EQ(pinBonus[a | BLACK][t ^ 1], pinBonus[a][t]) << a << " " << t;
            ASSERT_EQ(attackBonus[a | BLACK][t ^ 1], attackBonus[a][t]) << a << " " << t;
        }
    }
    // By the loop above this equals White's bishop against a black knight; the literal also fixes
    // the amount.
    EXPECT_EQ(attackBonus[BLACK_BISHOP][WHITE_KNIGHT], V(5, 5));
    EXPECT_EQ(pinBonus[BLACK_BISHOP][BLACK_KING], V(3, 5));
}

TEST_F(EvaluationTables, WeightsByRankAndSquare) {
    EXPECT_EQ(pawnSquareWeight[sq("d4")], 5);
    EXPECT_EQ(pawnSquareWeight[sq("a2")], 1);
    EXPECT_EQ(pawnSquareWeight[sq("c6")], 3);
    // No pawn can stand on the last rank, but the table still has entries there, and they must be
    // 0.
    EXPECT_EQ(pawnSquareWeight[sq("e8")], 0);
    EXPECT_EQ(candidatePawnBonus[6], V(55, 110));
    EXPECT_EQ(candidatePawnBonus[7], V(5, 10));
}

TEST_F(EvaluationTables, PassedPawnTests) {
    struct Case {
        const char* fen;
        const char* square;
        int32_t color;
        // False when an enemy pawn stands ahead on the same or a neighbouring file. For Black's d4
        // a white pawn on e3 is ahead, while one on c5 is already behind.
        bool passed;
    };
    const Case cases[] = {
        {"4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", "e4", WHITE, true},
        {"4k3/3p4/8/8/4P3/8/8/4K3 w - - 0 1", "e4", WHITE, false},   // sentry on d7
        {"4k3/4p3/8/8/4P3/8/8/4K3 w - - 0 1", "e4", WHITE, false},   // blocker on e7
        {"4k3/8/8/8/4P3/3p4/8/4K3 w - - 0 1", "e4", WHITE, true},    // d3 is behind
        {"4k3/8/2p5/8/2N5/1B6/8/4K3 b - - 0 1", "c6", BLACK, true},  // only pawns count
        {"4k3/8/8/2P5/3p4/8/8/4K3 b - - 0 1", "d4", BLACK, true},
        {"4k3/8/8/8/3p4/4P3/8/4K3 b - - 0 1", "d4", BLACK, false},
    };
    for (const Case& c : cases) {
        const Position position = positionFromFen(c.fen);
        EXPECT_EQ(isPassedPawn(&position, sq(c.square), c.color), c.passed) << c.fen << " " << c.square;
    }
    // The first argument is the square asked about, the second the pawn's. From e4, g5 is two
    // files away, and d3 lies behind for White but ahead for Black.
    EXPECT_TRUE(isInForwardSpan(sq("f7"), sq("e4"), WHITE));
    EXPECT_TRUE(isInForwardSpan(sq("e4"), sq("e4"), WHITE));
    EXPECT_FALSE(isInForwardSpan(sq("g5"), sq("e4"), WHITE));
    EXPECT_FALSE(isInForwardSpan(sq("d3"), sq("e4"), WHITE));
    EXPECT_TRUE(isInForwardSpan(sq("d3"), sq("e4"), BLACK));
}

}  // namespace
