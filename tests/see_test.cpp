// Static exchange evaluation: the exchange table's cases with the default
// piece values, and agreement with a board-replaying reference over many
// positions, with the position left exactly as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/fen.h"
#include "board/position.h"
#include "board/see.h"
#include "board_reference.h"
#include "search/variation.h"
#include "test_support.h"

namespace {

class StaticExchange : public ::testing::Test {
protected:
    void SetUp() override { ensureEngineReady(); }
};


constexpr int32_t RECAPTURE_TYPES[] = {PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING};

// Both sides recapture with their cheapest piece as long as it pays,
// replaying every capture on a copy of the board, so that x-rays appear by
// themselves. Value for side of capturing on square next.
int32_t referenceRecapture(int32_t* board, int32_t square, int32_t side) {
    const Bitboard attackers = reference::attackerSet(board, square, side);
    if (attackers == 0) return 0;
    int32_t from = -1;
    for (int32_t type : RECAPTURE_TYPES) {
        for (int32_t s = 63; s >= 0 && from < 0; s--) {
            if ((attackers >> s & 1) && pieceType(board[s]) == type) from = s;
        }
        if (from >= 0) break;
    }
    const int32_t victim = board[square];
    if (pieceIsKing(victim)) return KING_VALUE;
    int32_t gain = pieceValue[victim];
    int32_t piece = board[from];
    const int32_t lastRank = side == WHITE ? 7 : 0;
    if (pieceIsPawn(piece) && rankOf(square) == lastRank) {
        gain += pieceValue[QUEEN | side] - pieceValue[PAWN | side];
        piece = QUEEN | side;
    }
    board[square] = piece;
    board[from] = NO_PIECE;
    const int32_t value = gain - referenceRecapture(board, square, opponentColor(side));
    return value > 0 ? value : 0;
}

int32_t referenceExchange(const Position& p, Move move) {
    const int32_t from = moveFrom(move), to = moveTo(move);
    const int32_t mover = pieceColor(p.board[from]);
    int32_t victim = p.board[to];
    if (pieceIsKing(victim)) return KING_VALUE;
    if (pieceIsPawn(p.board[from]) && to == p.enPassantSquare) victim = p.board[makeSquare(fileOf(to), rankOf(from))];
    int32_t gain = pieceValue[victim];
    if (movePromotion(move)) gain += pieceValue[movePromotion(move) | mover] - pieceValue[PAWN | mover];
    int32_t board[64];
    reference::playOnBoard(&p, move, board);
    const int32_t value = gain - referenceRecapture(board, to, opponentColor(mover));
    return value > EXCHANGE_FLOOR ? value : EXCHANGE_FLOOR;
}

TEST_F(StaticExchange, ExchangeTableWithDefaultValues) {
    ASSERT_EQ(pieceValue[WHITE_QUEEN], 975);
    ASSERT_EQ(pieceValue[BLACK_ROOK], 520);
    ASSERT_EQ(pieceValue[WHITE_BISHOP], 350);
    ASSERT_EQ(pieceValue[BLACK_KNIGHT], 350);
    ASSERT_EQ(pieceValue[WHITE_PAWN], 90);
    struct Case {
        const char* fen;
        const char* move;
        int32_t expected;
    };
    const Case cases[] = {
        {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 350},               // undefended knight
        {"4k3/2p5/3n4/4P3/8/8/8/4K3 w - - 0 1", "e5d6", 350 - 90},        // knight defended by a pawn
        {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 90 - 975},         // queen for a defended pawn
        {"3r2k1/3r4/8/8/8/8/3R4/3R2K1 w - - 0 1", "d2d7", 520},           // the d1 rook joins behind d2
        {"6k1/5b2/8/6N1/2B5/8/8/6K1 w - - 0 1", "g5f7", 350},             // the king may not recapture
        {"4k3/8/8/2p5/8/5N2/8/4K3 w - - 0 1", "f3d4", -350},              // quiet move onto a pawn's square
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 90},                // en passant
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7a8q", 520 + 975 - 90},    // capture with promotion
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", 975 - 90},           // promotion onto an empty square
        {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 975 - 90 - 975},    // the new queen is taken
        {"4k3/8/8/8/8/3p4/2p5/3K4 w - - 0 1", "d1c2", 90 - 30000},        // a king into a defended square
        {"4k3/8/8/8/8/8/2p5/3K4 w - - 0 1", "d1c2", 90},
        {"4k3/8/8/8/3p4/2P5/8/R3K3 w - - 0 1", "c3d4", 90},
        // Pawn takes pawn, queen recaptures, rook behind the bishop retakes.
        {"4k3/8/5q2/4p3/3P4/2B5/1B6/4K3 w - - 0 1", "d4e5", 90},
        // A bishop behind the capturing queen on the diagonal joins in.
        {"6k1/8/1n6/3p4/4Q3/5B2/8/4K3 w - - 0 1", "e4d5", 90 - 975 + 350},
        // The en-passant victim's removal opens the d-file for the d1 rook's recapture.
        {"4k3/8/4r3/3pP3/8/8/8/3RK3 w - d6 0 1", "e5d6", 90},
    };
    for (const Case& c : cases) {
        Position p = positionFromFen(c.fen);
        const Position before = p;
        const Move move = moveFromText(c.move);
        EXPECT_EQ(staticExchangeValue(&p, move), c.expected) << c.fen << " " << c.move;
        EXPECT_EQ(referenceExchange(before, move), c.expected) << "reference: " << c.fen << " " << c.move;
        EXPECT_TRUE(positionsAreEqual(&before, &p)) << c.fen;
    }
}

TEST_F(StaticExchange, ATargetHoldingAKingIsWorthAKingAtOnce) {
    // Not a position a game reaches: built directly, without the FEN checks.
    Position p;
    clearPosition(&p);
    p.board[E1] = WHITE_KING;
    p.board[E4] = WHITE_ROOK;
    p.board[E8] = BLACK_KING;
    p.board[D8] = BLACK_QUEEN;
    completePosition(&p);
    const Position before = p;
    EXPECT_EQ(staticExchangeValue(&p, packMove(E4, E8, 0)), KING_VALUE);
    EXPECT_TRUE(positionsAreEqual(&before, &p));
}

TEST_F(StaticExchange, AgreesWithTheReplayingReferenceAndRestoresThePosition) {
    const std::vector<Position> positions = reference::randomGamePositions(3, 60, 4242);
    int32_t failures = 0;
    int32_t exchanges = 0;
    for (const Position& original : positions) {
        Position p = original;
        for (Move move : reference::pseudoLegalMoves(&original)) {
            if (pieceIsKing(original.board[moveFrom(move)]) && kingDistance[moveFrom(move)][moveTo(move)] == 2) continue;
            const int32_t value = staticExchangeValue(&p, move);
            exchanges++;
            const bool restored = positionsAreEqual(&original, &p);
            const int32_t expected = referenceExchange(original, move);
            if (value != expected || !restored) {
                char fen[FEN_BUFFER_SIZE];
                char text[16];
                ADD_FAILURE() << writeFen(&original, fen) << " move " << formatCoordinateMove(move, text) << " value "
                              << value << " reference " << expected << (restored ? "" : " position changed");
                p = original;
                if (++failures >= 5) return;
            }
        }
    }
    EXPECT_GT(exchanges, 100000);
}

}  // namespace
