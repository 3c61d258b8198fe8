// The material table, its chance rules, the recognisers and the lone-king
// drive: known endgame classes, every recogniser on both sides of each of its
// thresholds, and colour and file symmetry over many random endings.
#include <gtest/gtest.h>

#include <string>

#include "board/attacks.h"
#include "evaluation/evaluation.h"
#include "evaluation/evaluation_tables.h"
#include "evaluation/lone_king.h"
#include "evaluation/material.h"
#include "evaluation/recognizers.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

Position endgame(const std::string& fen) {
    ensureEngineReady();
    return positionFromFen(fen.c_str());
}

const MaterialInfo& entryOf(const Position& position) { return materialInfo[getMaterialInfoIndex(&position)]; }

int32_t chanceOf(const Position& position, int32_t color) {
    const MaterialInfo& entry = entryOf(position);
    return color == WHITE ? entry.chanceWhite : entry.chanceBlack;
}

int32_t recognizerOf(const Position& position, int32_t color) {
    const MaterialInfo& entry = entryOf(position);
    return color == WHITE ? entry.recognizerWhite : entry.recognizerBlack;
}

// Codes by letters: q r l (light bishop) d (dark bishop) n p; repeated letters count.
int32_t code(const char* letters) {
    ensureEngineReady();  // the table is built at start-up
    int32_t q = 0, r = 0, l = 0, d = 0, n = 0, p = 0;
    for (const char* c = letters; *c != '\0'; c++) {
        switch (*c) {
            case 'q': q++; break;
            case 'r': r++; break;
            case 'l': l++; break;
            case 'd': d++; break;
            case 'n': n++; break;
            case 'p': p++; break;
            default: ADD_FAILURE() << letters; break;
        }
    }
    return makeMaterialCode(q, r, l, d, n, p);
}

int32_t tableChance(const char* strong, const char* weak) {
    return materialInfo[code(strong) + MATERIAL_CODE_COUNT * code(weak)].chanceWhite;
}

TEST(MaterialTable, CodesOfPositions) {
    // Bishops by square colour: c1 is dark, f1 light.
    const Position position = endgame("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const int32_t full = code("qrrldnnppp");
    EXPECT_EQ(getMaterialCode(&position, WHITE), full);
    EXPECT_EQ(getMaterialCode(&position, BLACK), full);
    EXPECT_EQ(getMaterialInfoIndex(&position), full + MATERIAL_CODE_COUNT * full);
    // Counts beyond three are capped; two bishops on light squares are one flag.
    const Position many = endgame("4k3/8/8/8/8/1B1B4/NNNNPPPP/RRRRK3 w - - 0 1");
    EXPECT_EQ(getMaterialCode(&many, WHITE), code("rrrlnnnppp"));
    EXPECT_EQ(getMaterialCode(&many, BLACK), 0);
}

TEST(MaterialTable, ChancesOfKnownEndings) {
    struct Case {
        const char* strong;
        const char* weak;
        int32_t chance;
    };
    const Case cases[] = {
        {"", "", 0},          // bare kings
        {"l", "", 0},         // a lone bishop cannot mate
        {"n", "", 0},
        {"nn", "", 0},        // nor can two knights
        {"ll", "", 0},        // bishops of one colour
        {"ld", "", 16},       // bishop pair
        {"ln", "", 16},       // bishop and knight
        {"nnn", "", 16},
        {"r", "l", 2},        // rook against bishop
        {"r", "n", 2},
        {"r", "nn", 1},
        {"r", "r", 1},        // nothing left after the exchange
        {"q", "rl", 1},
        {"q", "r", 16},
        {"q", "nn", 1},
        {"ld", "r", 2},
        {"ld", "n", 1},       // a bishop cancels the knight first, leaving one bishop
        {"rn", "r", 1},
        {"p", "", 16},
        {"p", "n", 4},
        {"p", "l", 0},        // the bishop takes the pawn
        {"pp", "l", 8},
        {"pp", "ld", 2},
        {"ppp", "ld", 16},
        {"rp", "r", 16},
        {"rp", "l", 16},
        {"lp", "n", 4},       // the knight gives itself up for the pawn
        {"np", "l", 2},
        {"lp", "r", 1},
        {"qp", "rr", 1},
        {"qp", "rl", 12},
        {"rrp", "q", 2},
        {"lp", "d", 0},       // opposite bishops
        {"lpp", "d", 8},
        {"rlpp", "rd", 12},   // opposite bishops with a rook each
        {"rlpp", "rl", 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tableChance(c.strong, c.weak), c.chance) << "K" << c.strong << " against K" << c.weak;
    }
}

TEST(MaterialTable, RecognizerNumbersOfClasses) {
    struct Case {
        const char* strong;
        const char* weak;
        int32_t recognizer;
    };
    const Case cases[] = {
        {"p", "", 1},   {"ppp", "rn", 1}, {"nn", "p", 2},  {"nn", "pp", 2}, {"nn", "", 0},
        {"nn", "np", 0}, {"lp", "", 3},   {"dpp", "r", 3}, {"rp", "l", 4},  {"rp", "d", 4},
        {"rp", "r", 5},  {"rpp", "r", 6}, {"rpp", "", 0},  {"rppp", "r", 0}, {"qp", "q", 7},
        {"qpp", "q", 8}, {"qp", "r", 0},  {"r", "r", 0},   {"ld", "", 0},
    };
    for (const Case& c : cases) {
        const int32_t index = code(c.strong) + MATERIAL_CODE_COUNT * code(c.weak);
        EXPECT_EQ(materialInfo[index].recognizerWhite, c.recognizer) << "K" << c.strong << " against K" << c.weak;
        // The same material for Black reads Black's fields of the exchanged index.
        const int32_t exchanged = code(c.weak) + MATERIAL_CODE_COUNT * code(c.strong);
        EXPECT_EQ(materialInfo[exchanged].recognizerBlack, c.recognizer);
        EXPECT_EQ(materialInfo[exchanged].chanceBlack, materialInfo[index].chanceWhite);
    }
}

TEST(MaterialTable, CancellingEqualMaterial) {
    struct Case {
        const char* a;
        const char* o;
        const char* restA;
        const char* restO;
    };
    const Case cases[] = {
        {"qrp", "qrp", "p", "p"},      // pawns stay
        {"rr", "r", "r", ""},
        {"l", "d", "", ""},            // bishops of unlike colours cancel too
        {"ld", "l", "d", ""},
        {"l", "n", "", ""},            // a bishop against a knight
        {"n", "d", "", ""},
        {"nn", "l", "n", ""},
        {"q", "r", "q", "r"},          // unlike pieces do not
    };
    for (const Case& c : cases) {
        int32_t a = code(c.a);
        int32_t o = code(c.o);
        cancelEqualMaterial(&a, &o);
        EXPECT_EQ(a, code(c.restA)) << c.a << " / " << c.o;
        EXPECT_EQ(o, code(c.restO)) << c.a << " / " << c.o;
    }
}

// Two queens on one side: the table is not consulted, even for a side
// that could never win with its own material.
TEST(MaterialTable, TwoQueensTakeTheTableOutOfPlay) {
    const Position position = endgame("qq3k2/8/8/8/8/8/8/2B1K3 w - - 0 1");
    EXPECT_EQ(chanceOf(position, WHITE), 0);
    EXPECT_EQ(getChanceFactor(&position, 100), 16);
    const Position single = endgame("q4k2/8/8/8/8/8/8/2B1K3 w - - 0 1");
    EXPECT_EQ(getChanceFactor(&single, 100), 0);
    EXPECT_EQ(getChanceFactor(&single, -100), 16);
}

TEST(MaterialTable, KingAndBishopKeepOnlyTheOpeningShare) {
    const Position position = endgame("4k3/8/8/8/8/8/8/2B1K3 w - - 0 1");
    ASSERT_EQ(position.phase, 245);
    for (const int32_t opening : {-300, -7, 0, 40, 333}) {
        for (const int32_t endgameValue : {0, 250, 900}) {
            EXPECT_EQ(interpolateByPhase(V(opening, endgameValue), &position), opening * (256 - 245) * 16 / 4096);
        }
    }
    const Position pair = endgame("4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1");
    EXPECT_EQ(getChanceFactor(&pair, 100), 16);
}

struct RecognizerCase {
    const char* fen;  // the strong side is White
    int32_t recognizer;
    int32_t chance;
};

// Each case is checked as given and colour-flipped, and its material must
// name the recogniser, so a case cannot test a recogniser the table never calls.
void checkRecognizer(const RecognizerCase& c) {
    for (int32_t flip = 0; flip < 2; flip++) {
        const std::string fen = flip == 0 ? std::string(c.fen) : mirrorFen(c.fen);
        const int32_t strong = flip == 0 ? WHITE : BLACK;
        const Position position = endgame(fen);
        EXPECT_EQ(recognizerOf(position, strong), c.recognizer) << fen;
        EXPECT_EQ(getRecognizerChance(&position, c.recognizer, strong), c.chance) << fen;
        const int32_t table = chanceOf(position, strong);
        EXPECT_EQ(getMaterialTableChance(&position, strong), c.chance < table ? c.chance : table) << fen;
    }
}

TEST(Recognizers, KingAndPawns) {
    const RecognizerCase cases[] = {
        {"k7/8/8/8/8/P7/P7/4K3 w - - 0 1", 1, 0},     // in front of both rook pawns
        {"2k5/8/8/8/8/P7/P7/4K3 w - - 0 1", 1, 16},   // c8 is beside their path
        {"1k6/8/8/8/8/P7/P7/4K3 w - - 0 1", 1, 0},    // b8 still covers the a-file
        {"k7/8/8/8/8/P7/PP6/4K3 w - - 0 1", 1, 16},   // a b-pawn
        {"k7/8/8/8/8/8/P6P/4K3 w - - 0 1", 1, 16},    // not in front of the h-pawn
        {"8/8/1k6/P7/P7/8/8/4K3 b - - 0 1", 1, 0},
        {"8/8/8/Pk6/P7/8/8/4K3 b - - 0 1", 1, 0},     // b5 is level with the a5 pawn
        {"8/8/8/P7/Pk6/8/8/4K3 w - - 0 1", 1, 16},    // b4 is behind it
        {"6k1/8/8/8/8/7P/7P/4K3 w - - 0 1", 1, 0},
        {"7k/8/8/8/8/7P/7P/1n2K3 w - - 0 1", 1, 0},  // whatever the defender has
    };
    for (const RecognizerCase& c : cases) checkRecognizer(c);
}

TEST(Recognizers, TwoKnightsAgainstPawns) {
    const RecognizerCase cases[] = {
        {"4k3/8/8/8/p7/8/8/NN2K3 w - - 0 1", 2, 8},   // a4: still far enough back
        {"4k3/8/8/8/8/p7/8/NN2K3 w - - 0 1", 2, 0},   // a3: too far on
        {"4k3/8/1p6/8/8/8/8/NN2K3 w - - 0 1", 2, 8},  // b6
        {"4k3/8/8/1p6/8/8/8/NN2K3 w - - 0 1", 2, 0},  // b5
        {"4k3/8/8/8/3p4/8/8/NN2K3 w - - 0 1", 2, 8},  // d4
        {"4k3/8/8/8/8/3p4/8/NN2K3 w - - 0 1", 2, 0},  // d3
        {"4k3/8/6p1/8/8/8/8/NN2K3 w - - 0 1", 2, 8},  // g6
        {"4k3/8/8/6p1/8/8/8/NN2K3 w - - 0 1", 2, 0},  // g5
        {"4k3/8/8/6p1/p7/8/8/NN2K3 w - - 0 1", 2, 8}, // one pawn far enough back is enough
    };
    for (const RecognizerCase& c : cases) checkRecognizer(c);
}

TEST(Recognizers, BishopAndPawns) {
    const RecognizerCase cases[] = {
        // Light bishop f1: h8 is the corner it does not cover.
        {"6k1/8/8/8/8/8/7P/4KB2 w - - 0 1", 3, 0},
        {"7k/8/8/8/8/8/7P/4KB2 w - - 0 1", 3, 0},
        {"6k1/8/8/8/8/8/6PP/4KB2 w - - 0 1", 3, 16},    // a g-pawn helps
        {"5k2/8/8/8/8/8/7P/4KB2 w - - 0 1", 3, 16},     // two steps from the corner
        {"6k1/8/8/8/8/8/P6P/4KB2 w - - 0 1", 3, 16},    // the a-pawn still counts
        {"k7/8/8/8/8/8/P7/4KB2 w - - 0 1", 3, 16},      // a8 is the bishop's corner
        // Dark bishop e1: a8 is the wrong corner.
        {"1k6/8/8/8/8/8/P7/4B1K1 w - - 0 1", 3, 0},
        {"6k1/8/8/8/8/8/7P/4B1K1 w - - 0 1", 3, 16},
        // Opposite bishops: more counting pawns than the defender has bishops.
        {"4k3/2b5/8/8/8/8/3PP3/4KB2 w - - 0 1", 3, 8},
        {"4k3/2b5/8/8/8/8/4P3/4KB2 w - - 0 1", 3, 0},
        {"6k1/2b5/8/8/8/8/4P2P/4KB2 w - - 0 1", 3, 0},  // the h-pawn does not count
        {"5k2/2b5/8/8/8/8/4P2P/4KB2 w - - 0 1", 3, 8},
        // Bishops of one colour are not opposite.
        {"4k3/3b4/8/8/8/8/4P3/4KB2 w - - 0 1", 3, 16},
    };
    for (const RecognizerCase& c : cases) checkRecognizer(c);
}

TEST(Recognizers, RookAndPawnAgainstBishopKeepsItsChance) {
    const Position position = endgame("4kb2/8/8/4P3/8/8/8/4K2R w - - 0 1");
    EXPECT_EQ(recognizerOf(position, WHITE), 4);
    EXPECT_EQ(getRecognizerChance(&position, 4, WHITE), 16);
    EXPECT_EQ(getMaterialTableChance(&position, WHITE), 16);
}

TEST(Recognizers, RookAndPawnAgainstRook) {
    const RecognizerCase cases[] = {
        {"k7/r7/8/4P3/3K4/8/8/7R w - - 0 1", 5, 16},   // the king is not in front
        {"1k6/r7/8/1P6/3K4/8/8/7R w - - 0 1", 5, 2},   // in front of a b-pawn
        {"6k1/r7/8/6P1/3K4/8/8/7R w - - 0 1", 5, 2},   // of a g-pawn
        {"4k3/r7/3KP3/8/8/8/8/7R w - - 0 1", 5, 16},   // pawn and king on the sixth rank
        {"4k3/r7/4P3/3K4/8/8/8/7R w - - 0 1", 5, 2},   // the king below it
        {"4k3/r7/3K4/4P3/8/8/8/7R w - - 0 1", 5, 2},   // the pawn below it
        {"3k4/r7/2K1P3/8/8/8/8/7R w - - 0 1", 5, 16},  // in front from the next file
        {"2k5/r7/3KP3/8/8/8/8/7R w - - 0 1", 5, 16},   // two files away: not in front
    };
    for (const RecognizerCase& c : cases) checkRecognizer(c);
}

TEST(Recognizers, RookAndTwoPawnsAgainstRook) {
    const RecognizerCase cases[] = {
        {"8/r7/1k6/8/P1P5/8/8/4K2R w - - 0 1", 6, 4},    // a and c files, king in front
        {"k7/r7/8/8/P1P5/8/8/4K2R w - - 0 1", 6, 16},    // on the last rank
        {"8/r7/1k6/8/P2P4/8/8/4K2R w - - 0 1", 6, 16},   // a and d files
        {"8/r7/8/1k1P4/8/P7/8/4K2R w - - 0 1", 6, 16},   // two files off, the pawn not behind the king
        {"8/r7/5k2/8/5P1P/8/8/R3K3 w - - 0 1", 6, 4},    // two files off, the pawn behind the king
        {"8/r7/5k2/7P/5P2/8/8/R3K3 w - - 0 1", 6, 4},
        {"8/r7/5k1P/8/5P2/8/8/R3K3 w - - 0 1", 6, 16},  // the h-pawn level with the king
        {"8/r7/4k3/7P/5P2/8/8/R3K3 w - - 0 1", 6, 16},   // three files off the h-pawn
        {"8/r7/5k2/8/4P2P/8/8/R3K3 w - - 0 1", 6, 16},   // e and h files
        {"8/r3k3/8/4P3/4P3/8/8/R3K3 w - - 0 1", 6, 4},   // one file
        {"8/r3k3/8/4P3/3P4/8/8/R3K3 w - - 0 1", 6, 16},  // d and e files
        {"8/r6k/8/7P/6P1/8/8/R3K3 w - - 0 1", 6, 16},    // g and h files
    };
    for (const RecognizerCase& c : cases) checkRecognizer(c);
}

TEST(Recognizers, QueenAndPawnAgainstQueen) {
    const RecognizerCase cases[] = {
        {"4k3/q7/8/8/4P3/8/8/4K2Q w - - 0 1", 7, 4},   // centre pawn, king in front
        {"k7/q7/8/8/4P3/8/8/4K2Q w - - 0 1", 7, 16},   // not in front, farther than the own king
        {"k6K/q7/8/8/4P3/8/8/7Q w - - 0 1", 7, 8},     // as close as the own king
        {"2k5/q7/8/8/2P5/8/8/4K2Q w - - 0 1", 7, 4},   // the c-file counts as centre
        {"1k6/q7/8/8/1P6/8/8/4K2Q w - - 0 1", 7, 1},   // the b-file does not
        {"7k/q7/8/8/1P6/8/8/4K1Q1 w - - 0 1", 7, 4},
        {"6k1/q7/8/8/1P6/8/8/Q6K w - - 0 1", 7, 2},
        {"1k6/q7/P7/8/8/8/8/4K2Q w - - 0 1", 7, 1},    // a6 is not yet far on
        {"k7/P7/8/8/8/8/q7/3QK3 w - - 0 1", 7, 4},     // a7 is
        {"7k/P7/8/8/8/8/q7/3QK3 w - - 0 1", 7, 16},
        {"7k/P7/8/8/8/8/q7/3Q3K w - - 0 1", 7, 8},
    };
    for (const RecognizerCase& c : cases) checkRecognizer(c);
}

TEST(Recognizers, QueenAndTwoPawnsAgainstQueen) {
    const RecognizerCase cases[] = {
        {"1k6/q7/8/8/PP6/8/8/4K2Q w - - 0 1", 8, 4},   // a and b files
        {"1k6/q7/8/8/P1P5/8/8/4K2Q w - - 0 1", 8, 16}, // a and c files
        {"k7/q7/8/8/P3P3/8/8/4K2Q w - - 0 1", 8, 16},  // not in front of the e-pawn
        {"7k/q7/8/7P/6P1/8/8/4K2Q w - - 0 1", 8, 4},   // g and h files
        {"4k3/q7/8/4P3/4P3/8/8/4K2Q w - - 0 1", 8, 4}, // one file
        {"4k3/q7/8/4P3/3P4/8/8/4K2Q w - - 0 1", 8, 16},
    };
    for (const RecognizerCase& c : cases) checkRecognizer(c);
}

TEST(Recognizers, OppositeBishops) {
    const struct {
        const char* fen;
        bool opposite;
    } cases[] = {
        {"4k3/2b5/8/8/8/8/8/4KB2 w - - 0 1", true},
        {"4k3/3b4/8/8/8/8/8/4KB2 w - - 0 1", false},  // both on light squares
        {"4k3/2b5/8/8/8/8/8/3BKB2 w - - 0 1", false}, // two bishops on one side
        {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", false},
    };
    for (const auto& c : cases) {
        const Position position = endgame(c.fen);
        EXPECT_EQ(hasOppositeBishops(&position), c.opposite) << c.fen;
    }
}

TEST(LoneKing, WhichSideIsAlone) {
    struct Case {
        const char* fen;
        bool white;
        bool black;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/3NK3 w - - 0 1", false, true},   // weight 0 against 1
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", false, false},   // equal weight
        {"3nk3/8/8/8/8/8/8/3RK3 w - - 0 1", false, true},  // one piece against more weight
        {"3nk3/8/8/8/8/8/8/3BK3 w - - 0 1", false, false},
        {"2nnk3/8/8/8/8/8/8/3QK3 w - - 0 1", false, false},  // two pieces are not alone
        {"3qk3/8/8/8/8/8/8/2RRK3 w - - 0 1", false, false},  // equal weight
        {"3qk3/8/8/8/8/8/8/3RK3 w - - 0 1", true, false},
        {"4k3/p7/8/8/8/8/8/3RK3 w - - 0 1", false, false},   // any pawn ends it
    };
    for (const Case& c : cases) {
        const Position position = endgame(c.fen);
        EXPECT_EQ(isLoneKingSide(&position, WHITE), c.white) << c.fen;
        EXPECT_EQ(isLoneKingSide(&position, BLACK), c.black) << c.fen;
    }
}

TEST(LoneKing, DriveValues) {
    // Rook: the lone king on a1 with the other king on c2.
    const Position rook = endgame("7R/8/8/8/8/8/2K5/k7 w - - 0 1");
    EXPECT_EQ(evaluateKingProximity(&rook, BLACK), 15 * 9 - 5 * 2 + 35);
    EXPECT_EQ(evaluateKingProximity(&rook, BLACK), 160);
    // Bishop and knight with a dark bishop (c1): a1 and h8 are its corners.
    const Position dark = endgame("8/8/8/8/8/8/2K5/k1BN4 w - - 0 1");
    EXPECT_EQ(evaluateKingProximity(&dark, BLACK), 15 * darkCornerDrive[A1] - 5 * 2 + 35);
    EXPECT_EQ(darkCornerDrive[A1], 24);
    const Position darkWrongCorner = endgame("k7/8/8/8/8/8/2K5/2BN4 w - - 0 1");
    EXPECT_EQ(evaluateKingProximity(&darkWrongCorner, BLACK), 15 * 3 - 5 * 6 + 35);
    // A light bishop (d1) turns it round.
    const Position light = endgame("k7/8/8/8/8/8/2K5/3BN3 w - - 0 1");
    EXPECT_EQ(evaluateKingProximity(&light, BLACK), 15 * lightCornerDrive[A8] - 5 * 6 + 35);
    EXPECT_EQ(lightCornerDrive[A8], 24);
    // Bishops of both colours, a rook or a queen beside a bishop: the plain table.
    for (const char* fen : {"k7/8/8/8/8/8/2K5/2BB4 w - - 0 1", "k7/8/8/8/8/8/2K5/3BR3 w - - 0 1",
                            "k7/8/8/8/8/8/2K5/3BQ3 w - - 0 1"}) {
        const Position position = endgame(fen);
        EXPECT_EQ(evaluateKingProximity(&position, BLACK), 15 * cornerDrive[A8] - 5 * 6 + 35) << fen;
    }
}

// Knights only: the plain corner table, chosen because it treats all four
// corners alike; the light-corner table would break colour symmetry.
TEST(LoneKing, KnightsDriveToEveryCornerAlike) {
    for (const char* fen : {"k7/8/8/8/8/8/2K5/3NN3 w - - 0 1", "7k/8/8/8/8/8/2K5/3NN3 w - - 0 1",
                            "8/8/8/8/8/8/2K5/k2NN3 w - - 0 1", "8/8/8/8/8/8/2K5/3NN2k w - - 0 1"}) {
        const Position position = endgame(fen);
        const int32_t king = position.kingSquare[BLACK];
        EXPECT_EQ(evaluateKingProximity(&position, BLACK),
                  15 * cornerDrive[king] - 5 * kingDistance[king][C2] + 35)
            << fen;
    }
}

TEST(LoneKing, EvaluationCountsTheDriveAgainstTheLoneSide) {
    // King and rook against king, the lone king on a4 or on e5: the rook's
    // lines and everything else stay the same, so the two evaluations differ
    // from their quick values by the two drives. The phase is 235 and the
    // chance full, so V(d, d) blends to d; the lone king on a4 also counts as
    // an advanced man, which moves the opening share by less than one.
    const char* near = "8/8/8/8/k7/8/2K5/7R w - - 0 1";
    const char* far = "8/8/8/4k3/8/8/2K5/7R w - - 0 1";
    for (int32_t flip = 0; flip < 2; flip++) {
        int32_t excess[2];
        int32_t drive[2];
        const char* fens[2] = {near, far};
        for (int32_t i = 0; i < 2; i++) {
            const std::string text = flip == 0 ? std::string(fens[i]) : mirrorFen(fens[i]);
            Variation* v = testVariation();
            setupSearchRecord(v, text.c_str(), 0);
            ASSERT_TRUE(isLoneKingSide(&v->currentPosition, flip == 0 ? BLACK : WHITE)) << text;
            drive[i] = evaluateKingProximity(&v->currentPosition, flip == 0 ? BLACK : WHITE);
            excess[i] = staticValue(v) - getQuickEvaluation(&v->currentPosition);
        }
        EXPECT_EQ(drive[0], 15 * 6 - 5 * 2 + 35);
        EXPECT_EQ(drive[1], 15 * 0 - 5 * 3 + 35);
        EXPECT_NEAR(excess[0] - excess[1], drive[0] - drive[1], 1);
    }
}

// Random endings: a position and its colour-flipped and file-mirrored twins
// get the same chance for the same side and the same drive.
Position transformed(const Position& position, bool colours, bool files) {
    Position result;
    clearPosition(&result);
    for (int32_t s = 0; s < 64; s++) {
        int32_t code = position.board[s];
        if (code == NO_PIECE) continue;
        int32_t t = s;
        if (colours) {
            t ^= 56;
            code ^= 1;
        }
        if (files) t ^= 7;
        result.board[t] = code;
    }
    result.activeColor = colours ? opponentColor(position.activeColor) : position.activeColor;
    completePosition(&result);
    return result;
}

TEST(MaterialTable, RandomEndingsAreSymmetric) {
    ensureEngineReady();
    const int32_t pieceCodes[] = {QUEEN, ROOK, BISHOP, BISHOP, KNIGHT, PAWN, PAWN, PAWN};
    uint64_t state = 0x243F6A8885A308D3ULL;
    const auto next = [&state](uint32_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (uint32_t)((state >> 33) % bound);
    };
    int32_t checked = 0;
    int32_t lowered = 0;
    for (int32_t round = 0; round < 20000; round++) {
        Position position;
        clearPosition(&position);
        position.board[next(64)] = WHITE_KING;
        int32_t square = (int32_t)next(64);
        if (position.board[square] != NO_PIECE) continue;
        position.board[square] = BLACK_KING;
        const int32_t men = 1 + (int32_t)next(4);
        for (int32_t i = 0; i < men; i++) {
            square = (int32_t)next(64);
            const int32_t code = pieceCodes[next(8)] | (int32_t)next(2);
            if (position.board[square] != NO_PIECE) continue;
            if (pieceIsPawn(code) && (rankOf(square) == 0 || rankOf(square) == 7)) continue;
            position.board[square] = code;
        }
        position.activeColor = (int32_t)next(2);
        completePosition(&position);
        if (!positionIsSupported(&position)) continue;
        const Position flipped = transformed(position, true, false);
        const Position mirrored = transformed(position, false, true);
        for (int32_t side = 0; side < 2; side++) {
            const int32_t chance = getMaterialTableChance(&position, side);
            ASSERT_EQ(getMaterialTableChance(&flipped, opponentColor(side)), chance) << fenOf(position);
            ASSERT_EQ(getMaterialTableChance(&mirrored, side), chance) << fenOf(position);
            if (chance < 16) lowered++;
            ASSERT_EQ(isLoneKingSide(&flipped, opponentColor(side)), isLoneKingSide(&position, side));
            if (isLoneKingSide(&position, side)) {
                const int32_t drive = evaluateKingProximity(&position, side);
                ASSERT_EQ(evaluateKingProximity(&flipped, opponentColor(side)), drive) << fenOf(position);
                ASSERT_EQ(evaluateKingProximity(&mirrored, side), drive) << fenOf(position);
            }
        }
        checked++;
    }
    EXPECT_GT(checked, 10000);
    EXPECT_GT(lowered, 1000);
}

}  // namespace
