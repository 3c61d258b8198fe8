/*
 * Checks the engine's precomputed board tables and the set operations around them, partly against
 * literal square sets and partly against an independent ray walk. The bits helper builds the
 * literal sets and walkRays the slider sets, so neither expectation comes from the tables under
 * test. Two exhaustive tests run over every square and every occupancy within its mask, adding
 * occupied squares outside the mask to show that they change nothing. The remaining tests pin
 * single entries, chosen mostly at edges, corners and blocked lines.
 */
#include <gtest/gtest.h>

#include <set>

#include "board/bitboard.h"
#include "board/position.h"
#include "test_support.h"

namespace {

class BitboardTest : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, not before each one, so tests
    // must leave the shared tables unchanged.
    static void SetUpTestSuite() { ensureEngineReady(); }
};

Bitboard bits(std::initializer_list<int32_t> squares) {
    Bitboard result = 0;
    // The cast has to come before the shift: a plain int 1 is too narrow for the upper squares. A
    // square listed twice does no harm, since the bits are ORed.
    for (int32_t s : squares) result |= (Bitboard)1 << s;
    return result;
}

// Plain ray walk, independent of the tables under test.
Bitboard walkRays(int32_t square, Bitboard occupancy, bool rook) {
    static const int32_t rookDirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    static const int32_t bishopDirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    const int32_t(*dirs)[2] = rook ? rookDirs : bishopDirs;
    Bitboard result = 0;
    for (int32_t d = 0; d < 4; d++) {
        // Starting one step away keeps the slider's own square out of the result. File and rank
        // are tracked separately so that a ray ends at the board edge instead of wrapping to the
        // next rank.
        int32_t f = square % 8 + dirs[d][0];
        int32_t r = square / 8 + dirs[d][1];
        while (f >= 0 && f < 8 && r >= 0 && r < 8) {
            result |= (Bitboard)1 << (r * 8 + f);
            // The square is added before this test, so the first blocker belongs to the set
            // whatever its colour. With a rook on a1 and a4 occupied, the file gives a2, a3 and
            // a4, then stops.
            if ((occupancy >> (r * 8 + f)) & 1) break;
            f += dirs[d][0];
            r += dirs[d][1];
        }
    }
    return result;
}

TEST_F(BitboardTest, MagicLookupsMatchRayWalkForEveryOccupancySubset) {
    for (int32_t s = 0; s < 64; s++) {
        const Bitboard rookMask = rookMagics[s].mask;
        // Twelve is the corner case, six inner squares on the file and six on the rank, because a
        // piece on the last square of a ray hides nothing. It also limits the subset loop below to
        // 4096 rounds.
        EXPECT_LE(bitCount(rookMask), 12);
        // The lookups read the records' own tables, not copies.
        EXPECT_EQ(rookLookups[s].attacks, rookMagics[s].attacks);
        EXPECT_EQ(bishopLookups[s].attacks, bishopMagics[s].attacks);
#if defined(__BMI2__)
        // Each square's run of the dense tables follows the previous square's.
        EXPECT_EQ(rookDenseLookups[s].mask, rookMask);
        EXPECT_EQ(bishopDenseLookups[s].mask, bishopMagics[s].mask);
        EXPECT_EQ(rookDenseLookups[s].rays, emptyBoardAttacks[ROOK][s]);
        EXPECT_EQ(bishopDenseLookups[s].rays, emptyBoardAttacks[BISHOP][s]);
        // A mask of n bits has 2^n subsets and needs that many entries, so 12 bits take a run of
        // 4096. Square 0 has no predecessor and must start at the table itself.
        const size_t rookRun = s == 0 ? 0 : (size_t)1 << bitCount(rookMagics[s - 1].mask);
        const size_t bishopRun = s == 0 ? 0 : (size_t)1 << bitCount(bishopMagics[s - 1].mask);
        EXPECT_EQ(rookDenseLookups[s].sets,
                  s == 0 ? rookDenseAttacks : rookDenseLookups[s - 1].sets + rookRun);
        EXPECT_EQ(bishopDenseLookups[s].sets,
                  s == 0 ? bishopDenseAttacks : bishopDenseLookups[s - 1].sets + bishopRun);
        // Ending exactly at the table's end, together with the chain of runs, proves that the runs
        // fill the table without gap or overflow.
        if (s == 63) {
            EXPECT_EQ(rookDenseLookups[s].sets + ((size_t)1 << bitCount(rookMask)),
                      rookDenseAttacks + ROOK_DENSE_ATTACK_COUNT);
            EXPECT_EQ(bishopDenseLookups[s].sets + ((size_t)1 << bitCount(bishopMagics[s].mask)),
                      bishopDenseAttacks + BISHOP_DENSE_ATTACK_COUNT);
        }
#endif
        Bitboard subset = 0;
        do {
            ASSERT_EQ(rookAttacks(s, subset), walkRays(s, subset, true)) << "rook square " << s;
            // Squares outside the mask must not matter.
            ASSERT_EQ(rookAttacks(s, subset | ~rookMask), walkRays(s, subset | ~rookMask, true));
            // Steps to the next subset by letting the subtraction borrow through the bits outside
            // the mask. For mask 101 the sequence is 000, 001, 100, 101 and then 000 again, which
            // is why the loop tests at its end: the empty set is both first round and stop sign.
            subset = (subset - rookMask) & rookMask;
        } while (subset);

        const Bitboard bishopMask = bishopMagics[s].mask;
        // Nine is reached in the centre: from d4 the inner diagonal squares are e5, f6, g7, c3,
        // b2, c5, b6, e3 and f2.
        EXPECT_LE(bitCount(bishopMask), 9);
        subset = 0;
        do {
            ASSERT_EQ(bishopAttacks(s, subset), walkRays(s, subset, false)) << "bishop square " << s;
            ASSERT_EQ(bishopAttacks(s, subset | ~bishopMask), walkRays(s, subset | ~bishopMask, false));
            subset = (subset - bishopMask) & bishopMask;
        } while (subset);
    }
}

// The fixed-shift multiplier records are what the program reads without the
// bit-extract instruction; they must hold the right sets in every build.
TEST_F(BitboardTest, FixedShiftRecordsMatchTheLookupsForEveryOccupancySubset) {
    for (int32_t s = 0; s < 64; s++) {
        const RookMagic& rook = rookMagics[s];
        EXPECT_EQ(rook.mask, rookLookups[s].mask);
        Bitboard subset = 0;
        do {
            // Clearing the mask's bits from the constant means it can only add squares off the
            // mask, so the subset under test stays exact.
            const Bitboard noise = subset | (~rook.mask & 0x5A3C96E1F00F8421ULL);
            // The masked product wraps at 64 bits and its top bits form the index. One shift
            // serves all squares, however many bits their masks have.
            ASSERT_EQ(rook.attacks[((noise & rook.mask) * rook.magic) >> ROOK_MAGIC_SHIFT], rookAttacks(s, noise))
                << "rook square " << s;
            // Without this, two lookups wrong in the same way would still agree.
            ASSERT_EQ(rookAttacks(s, noise), walkRays(s, noise, true));
            subset = (subset - rook.mask) & rook.mask;
        } while (subset);

        const BishopMagic& bishop = bishopMagics[s];
        EXPECT_EQ(bishop.mask, bishopLookups[s].mask);
        subset = 0;
        do {
            const Bitboard noise = subset | (~bishop.mask & 0xA5C3691E0FF07BDEULL);
            ASSERT_EQ(bishop.attacks[((noise & bishop.mask) * bishop.magic) >> BISHOP_MAGIC_SHIFT],
                      bishopAttacks(s, noise))
                << "bishop square " << s;
            ASSERT_EQ(bishopAttacks(s, noise), walkRays(s, noise, false));
            subset = (subset - bishop.mask) & bishop.mask;
        } while (subset);
    }
}

TEST_F(BitboardTest, PopHighestSquareRunsFromTheTop) {
    Bitboard set = bits({A1, H8});
    EXPECT_EQ(popHighestSquare(&set), H8);
    EXPECT_EQ(popHighestSquare(&set), A1);
    EXPECT_EQ(popHighestSquare(&set), -1);
    EXPECT_EQ(set, 0u);
    for (int32_t s = 0; s < 64; s++) {
        // The shift binds tighter than the OR, so the set is s plus a1. For s = 0 both are the
        // same bit.
        Bitboard one = (Bitboard)1 << s | 1;
        EXPECT_EQ(popHighestSquare(&one), s);
    }
}

TEST_F(BitboardTest, BitCount) {
    EXPECT_EQ(bitCount(~(Bitboard)0), 64);
    EXPECT_EQ(bitCount(0), 0);
    EXPECT_EQ(bitCount(bits({A1, H1, A8, H8, D4})), 5);
}

TEST_F(BitboardTest, EmptyBoardAndBlockedSliders) {
    EXPECT_EQ(bitCount(rookAttacks(A1, 0)), 14);
    EXPECT_EQ(rookAttacks(A1, bits({A4})), bits({A2, A3, A4, B1, C1, D1, E1, F1, G1, H1}));
    // Both blockers are attacked, but g7, h8 and a1 behind them are not.
    EXPECT_EQ(bishopAttacks(D4, bits({F6, B2})), bits({E5, F6, C3, B2, C5, B6, A7, E3, F2, G1}));
    EXPECT_EQ(queenAttacks(D4, 0), emptyBoardAttacks[QUEEN][D4]);
}

TEST_F(BitboardTest, StepTables) {
    EXPECT_EQ(kingAttacks(H1), bits({G1, G2, H2}));
    EXPECT_EQ(knightAttacks(A1), bits({B3, C2}));
    EXPECT_EQ(bitCount(knightAttacks(D4)), 8);
    // From a2 a capture to the left would leave the board; a bare shift would put it on h2.
    EXPECT_EQ(emptyBoardAttacks[WHITE_PAWN][A2], bits({B3}));
    EXPECT_EQ(emptyBoardAttacks[WHITE_PAWN][E8], 0u);
    EXPECT_EQ(emptyBoardAttacks[BLACK_PAWN][H7], bits({G6}));
    EXPECT_EQ(emptyBoardAttacks[BLACK_PAWN][D1], 0u);
    EXPECT_EQ(taxiDistanceRings[0][E4], bits({E4}));
    // The ring for distance 1 still holds a1 itself, so it is cumulative.
    EXPECT_EQ(taxiDistanceRings[1][A1], bits({A1, A2, B1}));
}

TEST_F(BitboardTest, LineTables) {
    EXPECT_EQ(squaresBetween[A1][H8], bits({B2, C3, D4, E5, F6, G7}));
    EXPECT_EQ(squaresBetween[A1][B3], 0u);
    EXPECT_EQ(squaresBetween[A1][A2], 0u);
    EXPECT_EQ(squaresBetween[E4][E4], 0u);
    EXPECT_EQ(squaresBetween[H1][A1], bits({B1, C1, D1, E1, F1, G1}));
    // The first index is the near square and the second the viewpoint: seen from a1, these lie
    // beyond c3. Unlike squaresBetween, swapping the indexes changes the answer.
    EXPECT_EQ(squaresBehind[C3][A1], bits({D4, E5, F6, G7, H8}));
    EXPECT_EQ(squaresBehind[A1][C3], 0u);
    EXPECT_EQ(squaresBehind[E4][E1], bits({E5, E6, E7, E8}));
    EXPECT_EQ(squaresBehind[B3][A1], 0u);
    // Every between set is symmetric and lies on the line.
    for (int32_t a = 0; a < 64; a++) {
        for (int32_t b = 0; b < 64; b++) {
            ASSERT_EQ(squaresBetween[a][b], squaresBetween[b][a]);
            ASSERT_EQ(squaresBetween[a][b] & ~emptyBoardAttacks[QUEEN][a], 0u);
        }
    }
}

TEST_F(BitboardTest, PawnPushTargets) {
    EXPECT_EQ(pawnPushTargets(WHITE, E2, bits({E4})), bits({E3}));
    // A blocker directly ahead also stops the double step, although e4 is free.
    EXPECT_EQ(pawnPushTargets(WHITE, E2, bits({E3})), 0u);
    EXPECT_EQ(pawnPushTargets(WHITE, E2, 0), bits({E3, E4}));
    EXPECT_EQ(pawnPushTargets(WHITE, E3, 0), bits({E4}));
    EXPECT_EQ(pawnPushTargets(BLACK, D7, 0), bits({D6, D5}));
    EXPECT_EQ(pawnPushTargets(BLACK, D7, bits({D5})), bits({D6}));
}

TEST_F(BitboardTest, CastlingTargets) {
    // e1 and h1 occupied, f1 and g1 empty, b1 occupied.
    const int32_t backRank = (1 << 4) | (1 << 7) | (1 << 1);
    // The last index is the back rank's occupancy, one bit per file. The piece on b1 rules out c1
    // even though the king would not cross it.
    EXPECT_EQ(castlingTargets[WHITE][3][backRank], bits({G1}));
    EXPECT_EQ(castlingTargets[WHITE][3][(1 << 4) | (1 << 0) | (1 << 7)], bits({G1, C1}));
    EXPECT_EQ(castlingTargets[WHITE][12][0], 0u);
    // Only the king's bit is set, yet both targets are expected: the table goes by rights and
    // empty squares and does not look for the rooks.
    EXPECT_EQ(castlingTargets[BLACK][12][(1 << 4)], bits({G8, C8}));
    EXPECT_EQ(castlingTargets[BLACK][4][(1 << 4) | (1 << 6)], 0u);
}

TEST_F(BitboardTest, MasksAndShifts) {
    EXPECT_EQ(bitCount(darkSquares), 32);
    EXPECT_TRUE(testSquare(darkSquares, A1));
    EXPECT_TRUE(testSquare(lightSquares, H1));
    EXPECT_EQ(darkSquares | lightSquares, ~(Bitboard)0);
    EXPECT_EQ(bitCount(edgeSquares), 28);
    EXPECT_EQ(seventhRank[WHITE], rankMask[6]);
    EXPECT_EQ(seventhRank[BLACK], rankMask[1]);
    EXPECT_EQ(whitePawnAttacks(bits({A2, H2})), bits({B3, G3}));
    EXPECT_EQ(blackPawnAttacks(bits({A7, H7})), bits({B6, G6}));
    // a4 has no western neighbour; without the edge guard it would wrap to h3.
    EXPECT_EQ(shiftWest(bits({A4, D4})), bits({C4}));
    EXPECT_EQ(shiftEast(bits({H4, D4})), bits({E4}));
    EXPECT_EQ(rankNeighbours(bits({D4})), bits({C4, E4}));
    EXPECT_EQ(kingStepsOfSet(bits({A1, H8})), bits({A2, B1, B2, G8, G7, H7}));
    EXPECT_EQ(emptyBoardAttacks[ROW_RANKS_BELOW_A][C3], rankMask[0] | rankMask[1]);
    EXPECT_EQ(emptyBoardAttacks[ROW_RANKS_ABOVE_B][C6], rankMask[6] | rankMask[7]);
}

TEST_F(BitboardTest, ChunkSquareListsHighestFirst) {
    // Chunk 2 covers squares 32 to 47, so bits 15, 3 and 0 become 47, 35 and 32.
    const ChunkSquareList& list = chunkSquareLists[2][(1 << 3) | (1 << 15) | 1];
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.squares[0], 47);
    EXPECT_EQ(list.squares[1], 35);
    EXPECT_EQ(list.squares[2], 32);
    EXPECT_EQ(chunkSquareLists[0][0].count, 0);
    EXPECT_EQ(chunkSquareLists[3][0xFFFF].count, 16);
}

TEST_F(BitboardTest, DistanceTables) {
    EXPECT_EQ(fileDistance[A1][H8], 7);
    EXPECT_EQ(rankDistance[A1][B3], 2);
    // King distance is the larger of file and rank distance, here 1 and 2; taxi distance is their
    // sum.
    EXPECT_EQ(kingDistance[A1][B3], 2);
    EXPECT_EQ(taxiDistance[A1][H8], 14);
    EXPECT_EQ(kingDistance[E4][E4], 0);
}

}  // namespace
