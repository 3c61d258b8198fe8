#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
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

    struct ReadCase {
        const char* text;
        Move move;
    };

    // The text reads in the position as the move, and a move it names is legal there.
    void expectRead(const char* fen, const char* text, Move move) {
        setUp(fen);
        EXPECT_EQ(read(text), move) << fen << " " << text;
        if (move != NO_MOVE) {
            EXPECT_TRUE(moveIsLegal(&variation.currentPosition, move)) << fen << " " << text;
        }
    }

    void expectReads(const char* fen, std::initializer_list<ReadCase> cases) {
        for (const ReadCase& c : cases) expectRead(fen, c.text, c.move);
    }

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
    EXPECT_EQ(read("O-O-O#"), packMove(E1, C1, 0));
    EXPECT_EQ(read("e4"), packMove(E2, E4, 0));
    EXPECT_EQ(read("e3"), packMove(E2, E3, 0));
    EXPECT_EQ(read("e8=Q"), packMove(E7, E8, QUEEN));
    EXPECT_EQ(read("e8=N"), packMove(E7, E8, KNIGHT));
    EXPECT_EQ(read("e8=R+"), packMove(E7, E8, ROOK));
    EXPECT_EQ(read("e8=B!?"), packMove(E7, E8, BISHOP));
    // Deliberate: a promotion without '=' is no pawn move at all. It used to
    // be read as the push without promotion, which the caller refused.
    EXPECT_EQ(read("e8Q"), NO_MOVE);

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
    // Deliberate: without a hint both knights fit, so the text names no move.
    // The candidate on the highest square used to be taken.
    EXPECT_EQ(read("Nd7"), NO_MOVE);
    EXPECT_EQ(read("Nxd7"), NO_MOVE);
    // Both hints name the square outright.
    EXPECT_EQ(read("Nb8d7"), packMove(B8, D7, 0));
    // No knight reaches d6.
    EXPECT_EQ(read("Nd6"), NO_MOVE);
}

// Deliberate: castling is read only as written, with letters or zeros, and
// followed by nothing but marks. Any other text that starts with 'O' used to
// be the long castling (so "O-O*" was O-O-O), and zeros were no castling.
TEST_F(SanTest, CastlingIsReadOnlyAsWritten) {
    expectReads("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {
        {"O-O", packMove(E1, G1, 0)},     {"O-O+", packMove(E1, G1, 0)},    {"O-O!?", packMove(E1, G1, 0)},
        {"O-O*", packMove(E1, G1, 0)},    {"O-O-O", packMove(E1, C1, 0)},   {"O-O-O#", packMove(E1, C1, 0)},
        {"0-0", packMove(E1, G1, 0)},     {"0-0+", packMove(E1, G1, 0)},    {"0-0-0", packMove(E1, C1, 0)},
        {"0-0-0{c}", packMove(E1, C1, 0)}, {"OO", NO_MOVE},                  {"O-Ox", NO_MOVE},
        {"O-O-O-O", NO_MOVE},             {"O-O.", NO_MOVE},                {"O-O1-0", NO_MOVE},
        {"O-", NO_MOVE},                  {"O", NO_MOVE},                   {"O-0", NO_MOVE},
        {"0-O", NO_MOVE},                 {"00", NO_MOVE},                  {"0-0-0-0", NO_MOVE},
        {"0-1", NO_MOVE},
    });
    setUp("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1");
    EXPECT_EQ(read("0-0"), packMove(E8, G8, 0));
    EXPECT_EQ(read("0-0-0"), packMove(E8, C8, 0));
}

// Deliberate: a promotion names one of the four pieces, in either case; any
// other letter names no move. Every letter but R, B and N used to be a queen.
TEST_F(SanTest, APromotionNamesItsPiece) {
    expectReads("1n2k3/P1P5/8/8/8/8/8/4K3 w - - 0 1", {
        {"a8=Q", packMove(A7, A8, QUEEN)},   {"a8=q", packMove(A7, A8, QUEEN)},
        {"a8=R", packMove(A7, A8, ROOK)},    {"a8=r", packMove(A7, A8, ROOK)},
        {"a8=B", packMove(A7, A8, BISHOP)},  {"a8=b", packMove(A7, A8, BISHOP)},
        {"a8=N+", packMove(A7, A8, KNIGHT)}, {"a8=n", packMove(A7, A8, KNIGHT)},
        {"cxb8=Q", packMove(C7, B8, QUEEN)}, {"a8=K", NO_MOVE},
        {"a8=P", NO_MOVE},                   {"a8=X", NO_MOVE},
        {"a8=k", NO_MOVE},                   {"cxb8=K", NO_MOVE},
        {"a8=1", NO_MOVE},
    });
}

// Deliberate: a piece move that more than one piece of its type can legally
// make (after its hint) names no move; the reader used to take the candidate
// on the highest square. A pinned piece is no candidate.
TEST_F(SanTest, AnAmbiguousPieceMoveNamesNoMove) {
    const struct {
        const char* fen;
        const char* text;
        Move move;
    } cases[] = {
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nd2", NO_MOVE},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nbd2", packMove(B1, D2, 0)},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "N3d2", packMove(F3, D2, 0)},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nf3d2", packMove(F3, D2, 0)},
        {"4k3/8/8/3b4/8/5N2/8/1N5K w - - 0 1", "Nd2", packMove(B1, D2, 0)},
        {"4k3/8/8/8/8/8/6K1/R6R w - - 0 1", "Rd1", NO_MOVE},
        {"4k3/8/8/8/8/8/6K1/R6R w - - 0 1", "Rhd1", packMove(H1, D1, 0)},
        {"4k3/8/8/R7/8/8/6K1/R7 w - - 0 1", "Raa3", NO_MOVE},
        {"4k3/8/8/R7/8/8/6K1/R7 w - - 0 1", "R5a3", packMove(A5, A3, 0)},
        {"4k3/8/1Q6/8/8/8/1Q3Q2/4K3 w - - 0 1", "Qbd4", NO_MOVE},
        {"4k3/8/1Q6/8/8/8/1Q3Q2/4K3 w - - 0 1", "Q2d4", NO_MOVE},
        {"4k3/8/1Q6/8/8/8/1Q3Q2/4K3 w - - 0 1", "Qb2d4", packMove(B2, D4, 0)},
    };
    for (const auto& c : cases) {
        setUp(c.fen);
        EXPECT_EQ(read(c.text), c.move) << c.fen << " " << c.text;
    }
    // A lone candidate whose move is illegal is still returned, for the
    // caller's legality test to refuse with the move named.
    setUp("4k3/8/8/3b4/8/5N2/8/7K w - - 0 1");
    const Move pinned = read("Nd2");
    EXPECT_EQ(pinned, packMove(F3, D2, 0));
    EXPECT_FALSE(moveIsLegal(&variation.currentPosition, pinned));
}

// Deliberate: a token names a move only when all of it is one SAN move of
// the piece it names, followed by nothing but marks. A pawn text used to move
// whatever stood behind its square, a square hint whatever stood on it, and
// letters inside or after the move were passed over.
TEST_F(SanTest, ATokenIsOneMoveOfThePieceItNames) {
    constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    constexpr const char* AFTER_E4_E5 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
    constexpr const char* AFTER_A4_E5 = "rnbqkbnr/pppp1ppp/8/4p3/P7/8/1PPPPPPP/RNBQKBNR w KQkq - 0 2";
    constexpr const char* BLACK_AFTER_NF3 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2";
    constexpr const char* BISHOP_TAKES = "4k3/8/8/8/8/2n5/1B6/4K3 w - - 0 1";
    constexpr const char* PAWNS_MEET = "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1";
    constexpr const char* PROMOTES = "4k3/6P1/8/8/8/8/8/4K3 w - - 0 1";
    constexpr const char* TWO_KNIGHTS = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";
    constexpr const char* CASTLINGS = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    constexpr const char* QUEEN_ON_E1 = "1k6/8/8/8/8/8/8/4Q2K w - - 0 1";
    constexpr const char* PINNED_KNIGHT = "4k3/8/8/8/1b6/2N5/8/4K1N1 w - - 0 1";
    const struct {
        const char* fen;
        const char* text;
        Move move;
    } cases[] = {
        // A pawn text needs a pawn of the side to move on its from-square.
        {AFTER_E4_E5, "e2", NO_MOVE},  // the king stands behind e2
        {AFTER_A4_E5, "a3", NO_MOVE},  // the rook stands behind a3
        {BLACK_AFTER_NF3, "e7", NO_MOVE},
        {BISHOP_TAKES, "bxc3", NO_MOVE},
        {BISHOP_TAKES, "Bxc3", packMove(B2, C3, 0)},
        {START, "e4", packMove(E2, E4, 0)},
        // Both hints name a square that holds the piece written.
        {START, "Qg1f3", NO_MOVE},
        {START, "Ne2e4", NO_MOVE},
        // Castling moves the king, not another piece from its square.
        {QUEEN_ON_E1, "O-O-O", NO_MOVE},
        {QUEEN_ON_E1, "O-O", NO_MOVE},
        // Nothing inside a move or after it but marks.
        {START, "e3e4", NO_MOVE},
        {START, "e3-e4", NO_MOVE},
        {START, "e4zz", NO_MOVE},
        {START, "e2e4", NO_MOVE},
        {PAWNS_MEET, "exd5e6", NO_MOVE},
        {PAWNS_MEET, "exd5+!", packMove(E4, D5, 0)},
        {PROMOTES, "g8=Q=R", NO_MOVE},
        {PROMOTES, "g8=R", packMove(G7, G8, ROOK)},
        {TWO_KNIGHTS, "Nb1f3d2", NO_MOVE},
        {TWO_KNIGHTS, "N1bd2", NO_MOVE},  // the rank hint before the file hint
        {TWO_KNIGHTS, "Nxbd2", NO_MOVE},
        {TWO_KNIGHTS, "Nbxxd2", NO_MOVE},
        {TWO_KNIGHTS, "Nbd2abcdefghijkl", NO_MOVE},  // longer than any move
        {TWO_KNIGHTS, "KRd1", NO_MOVE},
        {CASTLINGS, "O-O+Zz", NO_MOVE},
        {CASTLINGS, "O-O+?#!", packMove(E1, G1, 0)},
        // Over-disambiguated moves and a capture mark on a quiet move still read.
        {START, "Ng1f3", packMove(G1, F3, 0)},
        {START, "Ng1xf3", packMove(G1, F3, 0)},
        {TWO_KNIGHTS, "Ke1f1", packMove(E1, F1, 0)},
        {TWO_KNIGHTS, "Nxd4", packMove(F3, D4, 0)},
        {PINNED_KNIGHT, "Nge2", packMove(G1, E2, 0)},
        {PINNED_KNIGHT, "Ne2", packMove(G1, E2, 0)},
        {"1k6/8/8/8/8/8/8/4R2K w - - 0 1", "R1e2", packMove(E1, E2, 0)},
        {"4k3/8/8/8/7q/8/8/K3R3 b - - 0 1", "Qh4xe1", packMove(H4, E1, 0)},
    };
    for (const auto& c : cases) expectRead(c.fen, c.text, c.move);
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
