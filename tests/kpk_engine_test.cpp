// King-and-pawn endings through the evaluation and through the real engine
// on a pipe: drawn positions score exactly 0, won ones for the winner, rook
// pawns included, and the pawn recogniser never gives up a won position.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine_process.h"
#include "evaluation/kpk_bitbase.h"
#include "evaluation/material.h"
#include "evaluation/recognizers.h"
#include "search_fixture.h"

using namespace enginetest;
using namespace searchtest;

namespace {

enum Outcome { DRAW, WIN, LOSS };  // for the side to move

struct KpkCase {
    const char* fen;
    Outcome outcome;
    const char* note;
};

// Known endgame facts, not results of our own solver.
const KpkCase KPK_CASES[] = {
    {"8/1K6/8/Pk6/8/8/8/8 w - - 0 1", WIN, "rook pawn, defending king in front, yet a win: Kb7 Pa5 / Kb5"},
    {"8/1K6/8/Pk6/8/8/8/8 b - - 0 1", DRAW, "the same with Black to move: Kxa5"},
    {"k7/8/8/8/8/8/P7/K7 w - - 0 1", DRAW, "rook pawn, defending king in the corner"},
    {"7k/8/8/8/8/8/6KP/8 w - - 0 1", DRAW, "h-pawn, defending king in the corner"},
    {"4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", DRAW, "pawn on the seventh, Black to move is stalemated"},
    {"4k3/4P3/4K3/8/8/8/8/8 w - - 0 1", WIN, "the same with White to move: Kf6, Kf7, e8=Q"},
    {"8/8/8/8/8/4k3/4P3/4K3 w - - 0 1", DRAW, "king in front of its pawn: the defender has the opposition"},
    {"8/8/4k3/8/4K3/8/4P3/8 w - - 0 1", WIN, "king two squares in front of its pawn"},
    {"8/8/4k3/8/4K3/8/4P3/8 b - - 0 1", LOSS, "king two squares in front of its pawn, defender to move"},
    {"8/8/8/8/8/4K3/4P3/4k3 b - - 0 1", LOSS, "the defending king is cut off behind the pawn"},
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", DRAW, "bare kings"},
};

Position positionOfFen(const std::string& fen) {
    ensureEngineReady();
    return positionFromFen(fen.c_str());
}

int32_t evaluateText(const std::string& fen) {
    Variation* v = testVariation();
    setupSearchRecord(v, fen.c_str(), 0);
    return staticValue(v);
}

TEST(KingAndPawn, DrawsEvaluateToZeroAndWinsForTheWinner) {
    for (const KpkCase& c : KPK_CASES) {
        for (int32_t flip = 0; flip < 2; flip++) {
            const std::string fen = flip == 0 ? std::string(c.fen) : mirrorFen(c.fen);
            const Position position = positionOfFen(fen);
            ASSERT_TRUE(isKpkMaterial(&position)) << fen;
            const int32_t value = evaluateText(fen);
            switch (c.outcome) {
                case DRAW:
                    EXPECT_EQ(probeKpkBitbase(&position), 0) << fen << ": " << c.note;
                    EXPECT_EQ(value, 0) << fen << ": " << c.note;
                    break;
                case WIN:
                    EXPECT_GT(probeKpkBitbase(&position), 0) << fen << ": " << c.note;
                    EXPECT_GT(value, 0) << fen << ": " << c.note;
                    break;
                case LOSS:
                    EXPECT_LT(probeKpkBitbase(&position), 0) << fen << ": " << c.note;
                    EXPECT_LT(value, 0) << fen << ": " << c.note;
                    break;
            }
        }
    }
}

// The pawn recogniser says 0 for a rook pawn with the defending king in
// front of it; in a king-and-pawn position it stands back when the bitbase
// knows the position to be won. (A deliberate exception to the plain rule:
// Kb7, Pa5 against Kb5 with White to move is a win.)
TEST(KingAndPawn, RecognizerStandsBackWhenTheBitbaseSaysWin) {
    for (int32_t flip = 0; flip < 2; flip++) {
        const std::string won = flip == 0 ? std::string("8/1K6/8/Pk6/8/8/8/8 w - - 0 1")
                                          : mirrorFen("8/1K6/8/Pk6/8/8/8/8 w - - 0 1");
        const int32_t strong = flip == 0 ? WHITE : BLACK;
        const Position position = positionOfFen(won);
        const MaterialInfo& entry = materialInfo[getMaterialInfoIndex(&position)];
        ASSERT_EQ(strong == WHITE ? entry.recognizerWhite : entry.recognizerBlack, RECOGNIZER_KING_AND_PAWNS);
        EXPECT_EQ(getRecognizerChance(&position, RECOGNIZER_KING_AND_PAWNS, strong), 16) << won;
        // With the defender to move the pawn falls: the bitbase says draw,
        // and the recogniser gives its plain answer.
        Position drawn = position;
        drawn.activeColor = opponentColor(drawn.activeColor);
        completePosition(&drawn);
        EXPECT_EQ(probeKpkBitbase(&drawn), 0);
        EXPECT_EQ(getRecognizerChance(&drawn, RECOGNIZER_KING_AND_PAWNS, strong), 0) << won;
    }
    // A drawn rook pawn keeps the plain rule.
    const Position drawn = positionOfFen("k7/8/8/8/8/8/P7/K7 w - - 0 1");
    EXPECT_EQ(getRecognizerChance(&drawn, RECOGNIZER_KING_AND_PAWNS, WHITE), 0);
}

// Over every king placement beside a rook pawn (alone, or against a black
// pawn), either side to move: the side the bitbase calls the winner keeps
// its full chance.
TEST(KingAndPawn, WinnerKeepsItsFullChanceWithRookPawns) {
    ensureEngineReady();
    int32_t won = 0;
    for (const int32_t pawn : {A2, A4, A6, A7, H3, H5}) {
        for (const int32_t enemyPawn : {-1, (int32_t)C7, (int32_t)G4}) {
            for (int32_t wk = 0; wk < 64; wk++) {
                for (int32_t bk = 0; bk < 64; bk++) {
                    for (int32_t side = 0; side < 2; side++) {
                        Position p;
                        clearPosition(&p);
                        if (wk == bk || wk == pawn || bk == pawn || wk == enemyPawn || bk == enemyPawn) continue;
                        p.board[wk] = WHITE_KING;
                        p.board[bk] = BLACK_KING;
                        p.board[pawn] = WHITE_PAWN;
                        if (enemyPawn >= 0) p.board[enemyPawn] = BLACK_PAWN;
                        p.activeColor = side;
                        completePosition(&p);
                        if (!positionIsSupported(&p)) continue;
                        const int32_t result = probeKpkBitbase(&p);
                        if (result == 0) continue;
                        const int32_t winner = result > 0 ? side : opponentColor(side);
                        ASSERT_EQ(getMaterialTableChance(&p, winner), 16) << fenOf(p);
                        won++;
                    }
                }
            }
        }
    }
    EXPECT_GT(won, 10000);
}

// Searches a node four plies from the horizon, two from the root; true
// when the king-and-pawn shortcut answered it (0, no move searched).
bool shortcutAnswers(const std::string& fen) {
    Variation* v = testVariation();
    setupSearchRecord(v, fen.c_str(), 2);
    PrincipalVariation pv;
    const int32_t value = searchNode(v, -VALUE_MATE_BOUND, VALUE_MATE_BOUND, 2,
                                     KPK_SHORTCUT_MIN_PLIES * DEPTH_RESOLUTION, 0, 0, &pv);
    const bool answered = v->nodeCount.load() == 1;
    EXPECT_TRUE(!answered || value == 0) << fen;
    return answered;
}

// The shortcut returns 0 for drawn positions and only for them. It asks
// the bitbase, not whether the evaluation is 0: a position the evaluation
// scores 0 can be won (a deliberate change: White Ka1, Pb2 against Kc1,
// Pa2 wins, yet Black is ahead on the board and has no chance with its
// rook pawn, so the evaluation says 0).
TEST(KingAndPawn, SearchShortcutAnswersDrawsOnly) {
    for (const KpkCase& c : KPK_CASES) {
        EXPECT_EQ(shortcutAnswers(c.fen), c.outcome == DRAW) << c.fen << ": " << c.note;
    }
    const std::string wonAtZero = "8/8/8/8/8/8/pP6/K1k5 w - - 0 1";
    const Position position = positionOfFen(wonAtZero);
    EXPECT_GT(probeKpkBitbase(&position), 0);
    EXPECT_FALSE(shortcutAnswers(wonAtZero));
    // Every placement of the kings beside a pair of pawns: the shortcut
    // answers exactly the positions the bitbase calls drawn, whatever the
    // evaluation says of the others.
    int32_t drawn = 0;
    for (int32_t wk = 0; wk < 64; wk += 3) {
        for (int32_t bk = 0; bk < 64; bk += 5) {
            Position p;
            clearPosition(&p);
            if (wk == bk || wk == A2 || wk == B2 || bk == A2 || bk == B2) continue;
            p.board[wk] = WHITE_KING;
            p.board[bk] = BLACK_KING;
            p.board[B2] = WHITE_PAWN;
            p.board[A2] = BLACK_PAWN;
            completePosition(&p);
            if (!positionIsSupported(&p)) continue;
            const std::string fen = fenOf(p);
            const bool isDraw = probeKpkBitbase(&p) == 0;
            drawn += isDraw ? 1 : 0;
            ASSERT_EQ(shortcutAnswers(fen), isDraw) << fen;
        }
    }
    EXPECT_GT(drawn, 0);
}

// The score of the last "info" line before "bestmove" of "go depth 3".
std::string depthThreeScore(EngineProcess* engine, const std::string& fen) {
    engine->send("position fen " + fen);
    engine->send("go depth 3");
    std::vector<std::string> infos;
    std::string best;
    EXPECT_TRUE(engine->waitFor("bestmove", 20000, &best, &infos)) << fen;
    for (size_t i = infos.size(); i-- > 0;) {
        const std::vector<std::string> words = splitWords(infos[i]);
        for (size_t w = 0; w + 2 < words.size(); w++) {
            if (words[w] == "score") return words[w + 1] + " " + words[w + 2];
        }
    }
    return "";
}

TEST(KingAndPawnEngine, DepthThreeScoresDrawsAsZeroAndWinsForTheWinner) {
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    engine.send("uci");
    ASSERT_TRUE(engine.waitFor("uciok", 5000));
    for (const KpkCase& c : KPK_CASES) {
        for (int32_t flip = 0; flip < 2; flip++) {
            const std::string fen = flip == 0 ? std::string(c.fen) : mirrorFen(c.fen);
            const std::string score = depthThreeScore(&engine, fen);
            ASSERT_EQ(score.compare(0, 3, "cp "), 0) << fen << ": " << score;
            const int32_t cp = std::atoi(score.c_str() + 3);
            switch (c.outcome) {
                case DRAW: EXPECT_EQ(score, "cp 0") << fen << ": " << c.note; break;
                case WIN: EXPECT_GT(cp, 0) << fen << ": " << c.note; break;
                case LOSS: EXPECT_LT(cp, 0) << fen << ": " << c.note; break;
            }
        }
    }
    engine.send("quit");
    EXPECT_EQ(engine.waitExit(3000), 0);
    EXPECT_EQ(engine.errorOutput(), "");
}

}  // namespace
