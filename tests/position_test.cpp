/*
 * Sets up chess positions by hand or from FEN, lets completePosition derive the remaining fields,
 * and compares them with figures worked out independently; other tests check the global tables and
 * the move and value encodings. A position goes through clearPosition first, then gets its board,
 * side to move, castling rights and en passant square, and only then completePosition, which also
 * drops rights and en passant squares that the board contradicts. After a later edit of those
 * inputs completePosition must run again, or counts and keys still describe the old board. The
 * tables are shared by the whole process, so a test that writes an option has to put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "board/fen.h"
#include "board/packed_value.h"
#include "board/piece_square.h"
#include "board/position.h"
#include "util/option_values.h"
#include "test_support.h"

namespace {

class PositionTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one, so a change that one test
    // makes to global state is seen by the next.
    static void SetUpTestSuite() { ensureEngineReady(); }
};

// Squares count from a1 = 0 to h8 = 63, so the offsets 0, 8, 48 and 56 are ranks 1, 2, 7 and 8.
// The side to move stays as clearPosition leaves it; KeyRules depends on that being White.
void placeStartPosition(Position* position) {
    clearPosition(position);
    const int32_t backRank[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
    for (int32_t f = 0; f < 8; f++) {
        position->board[f] = backRank[f] | WHITE;
        position->board[8 + f] = WHITE_PAWN;
        position->board[48 + f] = BLACK_PAWN;
        position->board[56 + f] = backRank[f] | BLACK;
    }
    // All four rights: 3 for White and 12 for Black. They must be set before completePosition,
    // because the key it computes includes them.
    position->castlingRights = 15;
    completePosition(position);
}

// A key of zero would leave a hash unchanged when XORed in, and two equal keys would let different
// positions collide. A duplicate shows as a set smaller than 16 * 64 = 1024.
TEST_F(PositionTest, ZobristKeysAreDistinctAndNonZero) {
    std::set<uint64_t> seen;
    for (int32_t p = 0; p < 16; p++) {
        for (int32_t s = 0; s < 64; s++) {
            EXPECT_NE(zobristKeys[p][s], 0u);
            seen.insert(zobristKeys[p][s]);
        }
    }
    EXPECT_EQ(seen.size(), 1024u);
}

TEST_F(PositionTest, StartPosition) {
    Position p;
    placeStartPosition(&p);
    EXPECT_EQ(p.phaseWeight, 24);
    EXPECT_EQ(p.phase, 0);
    EXPECT_EQ(p.pieceCount[WHITE], 16);
    EXPECT_EQ(p.pieceCount[BLACK], 16);
    EXPECT_EQ(p.pawnCount[WHITE], 8);
    EXPECT_EQ(p.pawnCount[BLACK], 8);
    // One hex digit per kind of piece, four for each colour: three kinds stand twice and the queen
    // once. Pawns have no digit, and neither do kings, since bare kings give 0.
    EXPECT_EQ(p.materialSignature, 0x22212221u);
    EXPECT_EQ(p.balance, 0);
    EXPECT_EQ(p.kingSquare[WHITE], E1);
    EXPECT_EQ(p.kingSquare[BLACK], E8);
    EXPECT_EQ(p.castlingRights, 15);
    EXPECT_EQ(p.allPieces, 0xFFFF00000000FFFFull);
    EXPECT_EQ(p.piecesOfColor[WHITE], 0xFFFFull);
    EXPECT_EQ(p.piecesByCode[BLACK_KNIGHT], ((Bitboard)1 << B8) | ((Bitboard)1 << G8));
    EXPECT_EQ(pieceCountOf(&p, WHITE_ROOK), 2);
    EXPECT_EQ(pieceCountOf(&p, BLACK_BISHOP), 2);
    EXPECT_EQ(pieceCountOf(&p, BLACK_QUEEN), 1);
    // The king counts here: 16 pieces less 8 pawns.
    EXPECT_EQ(nonPawnCount(&p, WHITE), 8);
    EXPECT_EQ(p.hashValue, computeHashValue(&p));
    EXPECT_EQ(p.pawnHashValue, computePawnHashValue(&p));
}

TEST_F(PositionTest, BareKingsAndOddMaterial) {
    Position p;
    clearPosition(&p);
    p.board[E1] = WHITE_KING;
    p.board[E8] = BLACK_KING;
    completePosition(&p);
    EXPECT_EQ(p.phaseWeight, 0);
    // No weight left gives ((24 - 0) * 256 + 12) / 24 = 6156 / 24, cut to 256, the pure endgame.
    EXPECT_EQ(p.phase, 256);
    EXPECT_EQ(p.materialSignature, 0u);
    EXPECT_EQ(p.pawnHashValue, 0u);

    // Three white queens and a black knight: counts and phase from the weights.
    p.board[A1] = WHITE_QUEEN;
    p.board[B1] = WHITE_QUEEN;
    p.board[C1] = WHITE_QUEEN;
    p.board[H8] = BLACK_KNIGHT;
    p.board[A7] = BLACK_PAWN;
    // The same position is completed a second time, so the counts below also show that it starts
    // afresh instead of adding to the earlier totals.
    completePosition(&p);
    EXPECT_EQ(pieceCountOf(&p, WHITE_QUEEN), 3);
    EXPECT_EQ(pieceCountOf(&p, BLACK_KNIGHT), 1);
    // Three queens at 4 and a knight at 1; the pawn and the kings add nothing.
    EXPECT_EQ(p.phaseWeight, 13);
    // Adding half the divisor rounds to the nearest: 2828 / 24 gives 117.
    EXPECT_EQ(p.phase, ((24 - 13) * 256 + 12) / 24);
    EXPECT_EQ(p.pieceCount[WHITE], 4);
    EXPECT_EQ(p.pieceCount[BLACK], 3);
    EXPECT_EQ(p.pawnCount[BLACK], 1);
    EXPECT_EQ(p.pawnHashValue, zobristKeys[BLACK_PAWN][A7]);
}

TEST_F(PositionTest, CastlingRightsThatTheBoardContradictsAreDropped) {
    Position p;
    placeStartPosition(&p);
    p.board[H1] = NO_PIECE;
    p.castlingRights = 15;
    completePosition(&p);
    EXPECT_EQ(p.castlingRights, 15 - CASTLING_WHITE_SHORT);

    // Both black rooks are at home, but with the king on d8 neither black right can hold, so only
    // White's two remain.
    placeStartPosition(&p);
    p.board[E8] = NO_PIECE;
    p.board[D8] = BLACK_KING;
    p.castlingRights = 15;
    completePosition(&p);
    EXPECT_EQ(p.castlingRights, CASTLING_WHITE_SHORT | CASTLING_WHITE_LONG);
}

TEST_F(PositionTest, EnPassantSquareNeedsTheDoubleStep) {
    Position p;
    placeStartPosition(&p);
    p.board[E2] = NO_PIECE;
    p.board[E4] = WHITE_PAWN;
    p.activeColor = BLACK;
    p.enPassantSquare = E3;
    completePosition(&p);
    EXPECT_EQ(p.enPassantSquare, E3);

    // The board is unchanged, but with White to move e3 lies behind White's own pawn, and there is
    // nothing to capture.
    p.activeColor = WHITE;
    p.enPassantSquare = E3;
    completePosition(&p);
    EXPECT_EQ(p.enPassantSquare, NO_SQUARE);

    p.activeColor = BLACK;
    p.enPassantSquare = D3;  // no white pawn on d4
    completePosition(&p);
    EXPECT_EQ(p.enPassantSquare, NO_SQUARE);
}

// Deliberate: beside the rank and the pawn that made the double step, the
// square the pawn passed over and the square it came from must both be empty,
// or no double step led here and the square is dropped as if the field were
// '-'. Taking en passant onto a piece would lift two pieces off the board.
TEST_F(PositionTest, EnPassantSquareOnOrBehindAPieceIsDropped) {
    struct Case {
        const char* fen;
        const char* withoutField;  // null: the square is kept
    };
    const Case cases[] = {
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", nullptr},
        // A white knight on the square, the mover's own pawn on it, e2
        // occupied (e4 came from elsewhere).
        {"4k3/8/8/8/3pP3/4N3/8/4K3 b - e3 0 1", "4k3/8/8/8/3pP3/4N3/8/4K3 b - - 0 1"},
        {"4k3/8/8/8/3pP3/4p3/8/4K3 b - e3 0 1", "4k3/8/8/8/3pP3/4p3/8/4K3 b - - 0 1"},
        {"4k3/8/8/8/3pP3/8/4N3/4K3 b - e3 0 1", "4k3/8/8/8/3pP3/8/4N3/4K3 b - - 0 1"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", nullptr},
        {"4k3/8/3n4/3pP3/8/8/8/4K3 w - d6 0 1", "4k3/8/3n4/3pP3/8/8/8/4K3 w - - 0 1"},
        {"4k3/3r4/8/3pP3/8/8/8/4K3 w - d6 0 1", "4k3/3r4/8/3pP3/8/8/8/4K3 w - - 0 1"},
        {"k7/8/8/8/3pP3/2Nqp3/PPQQ4/bK6 b - e3 0 1", "k7/8/8/8/3pP3/2Nqp3/PPQQ4/bK6 b - - 0 1"},
    };
    for (const Case& c : cases) {
        Position p;
        clearPosition(&p);
        ASSERT_EQ(readFen(c.fen, &p), 0) << c.fen;
        completePosition(&p);
        // Both sides are truth values: the square must be gone exactly when the case names a FEN
        // without it.
        EXPECT_EQ(p.enPassantSquare == NO_SQUARE, c.withoutField != nullptr) << c.fen;
        if (c.withoutField == nullptr) continue;
        // Dropped, the position is exactly the one without the field, key included.
        Position without;
        clearPosition(&without);
        ASSERT_EQ(readFen(c.withoutField, &without), 0) << c.withoutField;
        completePosition(&without);
        EXPECT_TRUE(positionsAreEqual(&p, &without)) << c.fen;
    }
}

TEST_F(PositionTest, KeyRules) {
    Position white;
    placeStartPosition(&white);
    Position black = white;
    black.activeColor = BLACK;
    completePosition(&black);
    // The side to move is encoded by inverting the whole key, not by XORing in a key of its own.
    EXPECT_EQ(black.hashValue, ~white.hashValue);

    Position none = white;
    none.castlingRights = 0;
    completePosition(&none);
    // Row 0 of the table belongs to no piece and holds the castling keys, indexed by the rights
    // value. XORing the two hashes cancels the pieces and leaves the keys for 0 and 15.
    EXPECT_EQ(none.hashValue ^ white.hashValue, zobristKeys[0][0] ^ zobristKeys[0][15]);
    EXPECT_EQ(none.pawnHashValue, white.pawnHashValue);
}

TEST_F(PositionTest, PieceValuesFromTheOptions) {
    EXPECT_EQ(pieceValue[WHITE_QUEEN], 975);
    EXPECT_EQ(pieceValue[BLACK_ROOK], 520);
    EXPECT_EQ(pieceValue[WHITE_BISHOP], 350);
    EXPECT_EQ(pieceValue[BLACK_KNIGHT], 350);
    EXPECT_EQ(pieceValue[WHITE_PAWN], 90);
    // The king's 30000 appears only in this table; its piece-square entries hold just small
    // placement terms, such as V(50, -48) on g1.
    EXPECT_EQ(pieceValue[BLACK_KING], 30000);
    EXPECT_EQ(pieceValue[NO_PIECE], 0);
}

TEST_F(PositionTest, PhaseTable) {
    EXPECT_EQ(phaseOfWeight[0], 256);
    EXPECT_EQ(phaseOfWeight[24], 0);
    // Promotions can lift the weight above the 24 of the start position; the phase then stays at 0
    // instead of turning negative.
    EXPECT_EQ(phaseOfWeight[88], 0);
    EXPECT_EQ(phaseOfWeight[12], 128);
    for (int32_t w = 1; w <= 88; w++) EXPECT_LE(phaseOfWeight[w], phaseOfWeight[w - 1]);
}

TEST_F(PositionTest, MaterialInfoIndexTable) {
    // pawns << 12 | knights << 8 | rooks << 4 | queens
    EXPECT_EQ(materialInfoIndexTable[0], 0);
    // Queens take bit 0, knights and rooks two bits each from bits 1 and 5, and pawns start at bit
    // 7, where eight become 3. The index is 1 + 4 + 64 + 384 = 453.
    EXPECT_EQ(materialInfoIndexTable[(8 << 12) | (2 << 8) | (2 << 4) | 1], 1 | (2 << 1) | (2 << 5) | (3 << 7));
    // Counts beyond a field's width are capped so that they cannot spill into the next one: three
    // queens become 1, five knights and four rooks become 3 each.
    EXPECT_EQ(materialInfoIndexTable[(0 << 12) | (5 << 8) | (4 << 4) | 3], 1 | (3 << 1) | (3 << 5));
    EXPECT_EQ(materialInfoIndexTable[(9 << 12)], 0);  // nine pawns never occur
}

TEST_F(PositionTest, CastlingTables) {
    EXPECT_EQ(castlingRightsOfColor[WHITE], 3);
    EXPECT_EQ(castlingRightsOfColor[BLACK], 12);
    // A mask holds the rights that survive a move touching the square: 13 is 15 without bit 2, 12
    // clears both white rights, and 15 clears nothing.
    EXPECT_EQ(castlingMask[A1], 13);
    EXPECT_EQ(castlingMask[E1], 12);
    EXPECT_EQ(castlingMask[H1], 14);
    EXPECT_EQ(castlingMask[A8], 7);
    EXPECT_EQ(castlingMask[E8], 3);
    EXPECT_EQ(castlingMask[H8], 11);
    EXPECT_EQ(castlingMask[D4], 15);
    // Indexed by the square the king lands on; the entry is the corner the rook comes from.
    EXPECT_EQ(castlingRookSquare[G1], H1);
    EXPECT_EQ(castlingRookSquare[C8], A8);
}

TEST_F(PositionTest, MoveEncoding) {
    const Move m = packMoveWithValue(E7, E8, QUEEN, -5);
    EXPECT_EQ(moveFrom(m), E7);
    EXPECT_EQ(moveTo(m), E8);
    EXPECT_EQ(movePromotion(m), QUEEN);
    // The value sits in 16 bits, so -5 reads unsigned as 65536 - 5 = 0xFFFB; moveSignedValue
    // restores the sign.
    EXPECT_EQ(moveValue(m), 0xFFFB);
    EXPECT_EQ(moveSignedValue(m), -5);
    // Equality looks at squares and promotion but not at the value, so a scored move still matches
    // a plain one.
    EXPECT_EQ(movesEqual(m, packMove(E7, E8, QUEEN)), 1);
    EXPECT_EQ(movesEqual(m, packMove(E7, E8, KNIGHT)), 0);
    Move n = m;
    setMoveValue(&n, 300);
    EXPECT_EQ(moveSignedValue(n), 300);
    EXPECT_EQ(moveLow16(n), moveLow16(m));
    // No chess piece moves from a1 to b4, so the marker cannot be mistaken for a real move.
    EXPECT_EQ(NO_MOVE, packMove(A1, B4, 0));

    std::vector<Move> moves = {packMoveWithValue(A2, A3, 0, -5), packMoveWithValue(B2, B3, 0, 3),
                               packMoveWithValue(C2, C3, 0, -30000), packMoveWithValue(D2, D3, 0, 32000)};
    // The comparison puts the highest value first and must be signed: read as unsigned, -5 would
    // be 65531 and sort ahead of 32000.
    std::sort(moves.begin(), moves.end(),
              [](Move a, Move b) { return compareMoveValues(&a, &b) < 0; });
    EXPECT_EQ(moveFrom(moves[0]), D2);
    EXPECT_EQ(moveFrom(moves[1]), B2);
    EXPECT_EQ(moveFrom(moves[2]), A2);
    EXPECT_EQ(moveFrom(moves[3]), C2);
}

TEST_F(PositionTest, PackedValueReadBack) {
    // The pairs mix signs and large magnitudes, since a negative number in one half must not
    // disturb what is read from the other.
    const int32_t cases[][2] = {{0, 0}, {-1, 1}, {100, -100}, {-32000, 32000}, {32000, -32000}, {-5, -7}};
    for (const auto& c : cases) {
        const PackedValue v = V(c[0], c[1]);
        EXPECT_EQ(getOpeningValue(v), c[0]);
        EXPECT_EQ(getEndgameValue(v), c[1]);
    }
    // One subtraction works on both halves at once: 10 - 30 = -20 and 20 - 5 = 15.
    EXPECT_EQ(getOpeningValue(V(10, 20) - V(30, 5)), -20);
    EXPECT_EQ(getEndgameValue(V(10, 20) - V(30, 5)), 15);
}

TEST_F(PositionTest, PieceSquareTableExamples) {
    EXPECT_EQ(pieceSquareTable[WHITE_KNIGHT][A1], V(300, 290));
    EXPECT_EQ(pieceSquareTable[WHITE_KNIGHT][E5], V(370, 340));
    EXPECT_EQ(pieceSquareTable[WHITE_KNIGHT][A8], V(215, 290));
    EXPECT_EQ(pieceSquareTable[WHITE_KING][G1], V(50, -48));
    EXPECT_EQ(pieceSquareTable[WHITE_KING][D4], V(-30, 24));
    EXPECT_EQ(pieceSquareTable[WHITE_PAWN][E4], V(100, 90));
    EXPECT_EQ(pieceSquareTable[WHITE_PAWN][A2], V(60, 90));
    // Black's entries mirror White's by rank and keep the same sign, so the colour has to be
    // accounted for where they are used.
    EXPECT_EQ(pieceSquareTable[BLACK_PAWN][A7], pieceSquareTable[WHITE_PAWN][A2]);
    EXPECT_EQ(pieceSquareTable[BLACK_KNIGHT][B8], pieceSquareTable[WHITE_KNIGHT][B1]);
    for (int32_t code = 0; code < 4; code++) {
        for (int32_t s = 0; s < 64; s++) EXPECT_EQ(pieceSquareTable[code][s], 0);
    }
    // The sums are left written out to show base value plus placement terms; here they come to
    // V(969, 967).
    EXPECT_EQ(pieceSquareTable[WHITE_QUEEN][D1], V(975 - 1 - 5, 975 + 4 * (1 - 3)));
    EXPECT_EQ(pieceSquareTable[WHITE_BISHOP][C1], V(350 + 2 * (0 - 3) - 10, 330 + 3 * (0 - 3)));
    EXPECT_EQ(pieceSquareTable[WHITE_BISHOP][D4], V(350 + 2 * (1 + 1) + 4, 330 + 3 * (1 + 1)));
    EXPECT_EQ(pieceSquareTable[WHITE_ROOK][D1], V(503, 520));
}

// The tables keep the values they were filled with, so writing an option later reaches neither of
// them.
TEST_F(PositionTest, PieceValueOptionsAfterStartUpChangeNothing) {
    const PackedValue before = pieceSquareTable[WHITE_QUEEN][D4];
    const int32_t valueBefore = pieceValue[WHITE_QUEEN];
    writeOption(valueQueenOpening, 1000);
    EXPECT_EQ(pieceSquareTable[WHITE_QUEEN][D4], before);
    EXPECT_EQ(pieceValue[WHITE_QUEEN], valueBefore);
    // Options outlive the test, so the default is put back for whatever runs next in the process.
    writeOption(valueQueenOpening, DEFAULT_VALUE_QUEEN_OPENING);
}

}  // namespace
