#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/attacks.h"
#include "board/types.h"
#include "protocol/san.h"
#include "search/history.h"
#include "search/root_search.h"
#include "search/variation.h"
#include "test_support.h"

namespace {

class SanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureEngineReady(); }

    void setUp(const char* fen) {
        ASSERT_EQ(setupFromFen(&variation, fen), 0) << fen;
        variation.historyValue = history.value;
        variation.historyTotalCount = history.totalCount;
        variation.historyHitCount = history.hitCount;
    }

    std::string san(int32_t from, int32_t to, int32_t promotion = 0) {
        char buffer[SAN_TEXT_SIZE];
        return moveToSan(&variation, packMove(from, to, promotion), buffer);
    }

    Move read(const char* token) { return parseSanMove(token, &variation.currentPosition); }

    Variation variation;
    HistoryTables history{};
};

// The positions and moves of the engine's own module test, with the SAN
// worked out by hand from the board.
constexpr const char* MODULE_FEN_WHITE = "r2qkb1r/ppp2ppp/3p4/5b2/3PN3/n4N2/PPP1QPPP/R3K2R w KQkq - 0 1";
constexpr const char* MODULE_FEN_BLACK = "r3k2r/n3nppp/3n2P1/8/1q1q4/2B5/1q1pRPPP/5RK1 b kq - 0 1";

struct SanCase {
    int32_t from;
    int32_t to;
    int32_t promotion;
    const char* text;
};

TEST_F(SanTest, ModuleTestMovesWhite) {
    const SanCase cases[] = {
        {D4, D5, 0, "d5"},
        {E1, G1, 0, "O-O"},
        {E1, C1, 0, "O-O-O"},
        {E4, D6, 0, "Nxd6+"},   // double check by knight and queen, Kd7 escapes
        {E4, F6, 0, "Nf6#"},    // double check, d7 and e7 both covered
        {F3, G5, 0, "Nfg5"},    // the e4 knight reaches g5 too
        {E4, G5, 0, "Neg5+"},   // uncovers the queen on the e-file
        {B2, A3, 0, "bxa3"},
    };
    for (const SanCase& c : cases) {
        setUp(MODULE_FEN_WHITE);
        EXPECT_EQ(san(c.from, c.to, c.promotion), c.text);
        // Reading the text back gives the same move.
        EXPECT_EQ(read(c.text), packMove(c.from, c.to, c.promotion)) << c.text;
    }
}

TEST_F(SanTest, ModuleTestMovesBlack) {
    const SanCase cases[] = {
        {E7, F5, 0, "(illegal move: e7-f5)"},  // pinned by the rook on e2
        {D2, D1, BISHOP, "d1=B"},
        {B4, C3, 0, "Qb4xc3"},  // rivals on its file (b2) and its rank (d4)
        {B2, C3, 0, "Q2xc3"},   // rival on its file
        {D4, C3, 0, "Qdxc3"},   // rival on its rank
        {D6, F5, 0, "Nf5"},     // the pinned e7 knight is no rival
        {D6, C8, 0, "Ndc8"},    // a7 reaches c8 too, e7 is pinned
    };
    for (const SanCase& c : cases) {
        setUp(MODULE_FEN_BLACK);
        EXPECT_EQ(san(c.from, c.to, c.promotion), c.text);
    }
    setUp(MODULE_FEN_BLACK);
    EXPECT_EQ(read("d1=B"), packMove(D2, D1, BISHOP));
    EXPECT_EQ(read("Qb4xc3"), packMove(B4, C3, 0));
    EXPECT_EQ(read("Q2xc3"), packMove(B2, C3, 0));
    EXPECT_EQ(read("Qdxc3"), packMove(D4, C3, 0));
    EXPECT_EQ(read("Nf5"), packMove(D6, F5, 0));
    EXPECT_EQ(read("Ndc8"), packMove(D6, C8, 0));
}

TEST_F(SanTest, DisambiguationByFileRankAndSquare) {
    const struct {
        const char* fen;
        int32_t from;
        int32_t to;
        const char* text;
    } cases[] = {
        {"4k3/8/8/8/8/8/6K1/R6R w - - 0 1", A1, D1, "Rad1"},
        {"4k3/8/8/8/8/8/6K1/R6R w - - 0 1", H1, D1, "Rhd1"},
        {"4k3/8/8/R7/8/8/6K1/R7 w - - 0 1", A1, A3, "R1a3"},
        {"4k3/8/8/R7/8/8/6K1/R7 w - - 0 1", A5, A3, "R5a3"},
        {"4k3/8/1Q6/8/8/8/1Q3Q2/4K3 w - - 0 1", B2, D4, "Qb2d4"},
        {"4k3/8/1Q6/8/8/8/1Q3Q2/4K3 w - - 0 1", B6, D4, "Q6d4"},
        {"4k3/8/1Q6/8/8/8/1Q3Q2/4K3 w - - 0 1", F2, D4, "Qfd4"},
        {"1n2k3/8/5n2/8/8/8/8/4K3 b - - 0 1", B8, D7, "Nbd7"},
        {"1n2k3/8/5n2/8/8/8/8/4K3 b - - 0 1", F6, D7, "Nfd7"},
        // A rival that may not move there does not count.
        {"4k3/4r3/8/8/8/8/4N3/1N2K3 w - - 0 1", B1, C3, "Nc3"},
    };
    for (const auto& c : cases) {
        setUp(c.fen);
        EXPECT_EQ(san(c.from, c.to), c.text) << c.fen;
        EXPECT_EQ(read(c.text), packMove(c.from, c.to, 0)) << c.text;
    }
}

TEST_F(SanTest, CaptureMarksPromotionAndChecks) {
    const struct {
        const char* fen;
        int32_t from;
        int32_t to;
        int32_t promotion;
        const char* text;
    } cases[] = {
        {"5r1k/4P3/8/8/8/8/8/4K3 w - - 0 1", E7, F8, QUEEN, "exf8=Q+"},
        {"5r1k/4P3/8/8/8/8/8/4K3 w - - 0 1", E7, F8, KNIGHT, "exf8=N"},
        {"5r1k/4P3/8/8/8/8/8/4K3 w - - 0 1", E7, E8, ROOK, "e8=R"},
        {"6k1/5ppp/8/8/8/8/8/R3K3 w - - 0 1", A1, A8, 0, "Ra8#"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", E5, D6, 0, "exd6"},
        {"r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", E8, C8, 0, "O-O-O"},
        {"r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", E8, G8, 0, "O-O"},
        {"r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", E8, D8, 0, "Kd8"},
        {"r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", A8, A1, 0, "Ra1+"},
    };
    for (const auto& c : cases) {
        setUp(c.fen);
        EXPECT_EQ(san(c.from, c.to, c.promotion), c.text) << c.fen;
    }
}

TEST_F(SanTest, ReadingCastlingPawnMovesAndPromotions) {
    setUp("r3k2r/4P3/8/8/8/8/4P3/R3K2R w KQkq - 0 1");
    EXPECT_EQ(read("O-O"), packMove(E1, G1, 0));
    EXPECT_EQ(read("O-O+"), packMove(E1, G1, 0));
    EXPECT_EQ(read("O-O-O"), packMove(E1, C1, 0));
    // Any other text that starts with O reads as the long castling.
    EXPECT_EQ(read("OO"), packMove(E1, C1, 0));
    EXPECT_EQ(read("0-0"), NO_MOVE);
    EXPECT_EQ(read("e4"), packMove(E2, E4, 0));
    EXPECT_EQ(read("e3"), packMove(E2, E3, 0));
    EXPECT_EQ(read("e8=Q"), packMove(E7, E8, QUEEN));
    EXPECT_EQ(read("e8=N"), packMove(E7, E8, KNIGHT));
    EXPECT_EQ(read("e8=R+"), packMove(E7, E8, ROOK));
    EXPECT_EQ(read("e8=B!?"), packMove(E7, E8, BISHOP));
    EXPECT_EQ(read("e8=X"), packMove(E7, E8, QUEEN));
    // Without '=' no promotion is read, and the push is not legal.
    const Move bare = read("e8Q");
    EXPECT_EQ(bare, packMove(E7, E8, 0));
    EXPECT_FALSE(moveIsLegal(&variation.currentPosition, bare));

    setUp("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1");
    EXPECT_EQ(read("O-O"), packMove(E8, G8, 0));
    EXPECT_EQ(read("O-O-O"), packMove(E8, C8, 0));

    setUp("4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1");
    EXPECT_EQ(read("exd5"), packMove(E4, D5, 0));
    EXPECT_EQ(read("e5"), packMove(E4, E5, 0));
    setUp("4k3/8/8/3p4/4P3/8/8/4K3 b - - 0 1");
    EXPECT_EQ(read("dxe4"), packMove(D5, E4, 0));
    EXPECT_EQ(read("d4"), packMove(D5, D4, 0));
}

TEST_F(SanTest, KnightHintsAndCandidateOrder) {
    setUp("1n2k3/8/5n2/8/8/8/8/4K3 b - - 0 1");
    EXPECT_EQ(read("Nbd7"), packMove(B8, D7, 0));
    EXPECT_EQ(read("Nfd7"), packMove(F6, D7, 0));
    EXPECT_EQ(read("N6d7"), packMove(F6, D7, 0));
    EXPECT_EQ(read("N8d7"), packMove(B8, D7, 0));
    // Without a hint the highest square whose move is legal comes first.
    EXPECT_EQ(read("Nd7"), packMove(B8, D7, 0));
    EXPECT_EQ(read("Nxd7"), packMove(B8, D7, 0));
    // Both hints name the square outright.
    EXPECT_EQ(read("Nb8d7"), packMove(B8, D7, 0));
    // No knight reaches d6.
    EXPECT_EQ(read("Nd6"), NO_MOVE);
}

TEST_F(SanTest, TokensThatNameNoSquareOnTheBoard) {
    setUp("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const char* tokens[] = {"Ni9", "Nz3", "N", "Nf", "a9", "a0", "h", "xx", "e", "axz9", "Q@3", "K11", "", "?",
                            "Pe4", "a1", "h1", "bxa9"};
    for (const char* token : tokens) {
        const Move move = read(token);
        EXPECT_FALSE(moveIsLegal(&variation.currentPosition, move)) << token;
        EXPECT_GE(moveFrom(move), 0);
        EXPECT_LT(moveTo(move), 64);
    }
    // White pawn "pushes" to the first rank would come from below the board.
    EXPECT_EQ(read("a1"), NO_MOVE);
    setUp("4k3/8/8/8/8/8/8/4K3 b - - 0 1");
    EXPECT_EQ(read("h8"), NO_MOVE);
}

TEST_F(SanTest, PieceLettersForBothColours) {
    const int32_t types[] = {KING, QUEEN, ROOK, BISHOP, KNIGHT, PAWN};
    const char letters[] = {'K', 'Q', 'R', 'B', 'N', 'P'};
    for (int32_t i = 0; i < 6; i++) {
        EXPECT_EQ(sanPieceLetter[types[i] | WHITE], letters[i]);
        EXPECT_EQ(sanPieceLetter[types[i] | BLACK], letters[i]);
    }
}

// Every legal move of a set of positions, written and read back, is itself.
TEST_F(SanTest, WrittenMovesReadBackForAllLegalMoves) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        MODULE_FEN_WHITE,
        MODULE_FEN_BLACK,
        "4k3/8/1Q6/8/8/8/1Q3Q2/4K3 w - - 0 1",
        "1Q5Q/8/k7/8/8/8/8/1Q2K2Q w - - 0 1",
    };
    int32_t checked = 0;
    for (const char* fen : fens) {
        setUp(fen);
        MoveList list;
        getLegalMoves(&variation, &list);
        for (int32_t i = 0; i < list.moveCount; i++) {
            const Move move = moveLow16(list.moves[i]);
            setUp(fen);
            char buffer[SAN_TEXT_SIZE];
            const std::string text = moveToSan(&variation, move, buffer);
            EXPECT_EQ(text.find("illegal"), std::string::npos) << fen << " " << text;
            EXPECT_EQ(read(text.c_str()), move) << fen << " " << text;
            checked++;
        }
    }
    EXPECT_GT(checked, 200);
}

}  // namespace
