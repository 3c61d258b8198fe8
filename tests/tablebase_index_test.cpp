// The entry numbering of table files: start-up tables, the worked numbers
// of known positions, symmetry invariants and the largest index of every
// table side against the entry counts of the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "board/attacks.h"
#include "tablebase_support.h"

using namespace tbtest;

TEST(TablebaseIndexTables, KingPairsAndAllowedSquares) {
    ensureIndexTables();
    int32_t pawnPairs = 0, pawnlessPairs = 0;
    for (int32_t a = 0; a < 64; a++) {
        for (int32_t b = 0; b < 64; b++) {
            pawnPairs += pawnKingPairs[a][b] != KING_PAIR_NONE;
            pawnlessPairs += pawnlessKingPairs[a][b] != KING_PAIR_NONE;
        }
    }
    EXPECT_EQ(pawnPairs, PAWN_KING_PAIRS);
    EXPECT_EQ(pawnlessPairs, PAWNLESS_KING_PAIRS);
    EXPECT_EQ(pawnlessKingPairs[A1][C3], 12);
    EXPECT_EQ(pawnlessKingPairs[A1][A2], KING_PAIR_NONE);
    EXPECT_EQ(allowedCount[KIND_PAWN][A2], 47);
    EXPECT_EQ(allowedCount[KIND_PAWN][A1], 48);
    EXPECT_EQ(allowedCount[KIND_QUEEN][A1], 60);
}

TEST(TablebaseIndexTables, BlockStartTotals) {
    ensureIndexTables();
    struct Case {
        int32_t kind;
        uint8_t pawnPairs;
        uint64_t total;
    };
    const Case cases[] = {{KIND_PAWN, 1, 81664},     {KIND_FREE_PAWN, 1, 84012}, {KIND_KNIGHT, 0, 26282},
                          {KIND_BISHOP, 0, 27243},   {KIND_ROOK, 0, 27036},      {KIND_QUEEN, 0, 25635}};
    for (const Case& c : cases) {
        const BlockStartTable* table = findBlockStartTable(&c.kind, 1, c.pawnPairs);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->total, c.total) << c.kind;
    }
}

TEST(TablebaseIndexCalculators, WorkedNumbers) {
    ensureIndexTables();
    struct Case {
        const char* table;
        int32_t side;
        const char* white;
        const char* black;
        const char* enPassant;
        uint64_t index;
    };
    const Case cases[] = {
        {"kpk", 0, "Ke1 Pe2", "Ke8", nullptr, 10487},
        {"kpk", 1, "Ke1 Pe2", "Ke8", nullptr, 10854},
        {"krk", 0, "Ka1 Rh8", "Kc3", nullptr, 761},
        {"kbnk", 0, "Kg1 Bf1 Nb1", "Kg8", nullptr, 278794},
        {"kbnk", 1, "Kg1 Bf1 Nb1", "Kg8", nullptr, 321163},
        {"knpk", 0, "Ke1 Ng1 Pe2", "Ke8", nullptr, 594385},
        {"krkn", 1, "Ke1 Ra1", "Ke8 Ng8", nullptr, 698144},
        {"knnk", 1, "Ke1 Ng1 Nb1", "Ke8", nullptr, 383808},
        {"kppk", 1, "Ke1 Pe3 Pd2", "Ke8", nullptr, 250786},
        {"knkp", 0, "Ke1 Ng1", "Ke8 Pd7", nullptr, 622892},
        {"kpkp", 0, "Kd1 Pe5", "Kh8 Pd5", "d6", 3841473},
        {"kpkp", 1, "Kd1 Pe4", "Kh8 Pd4", "e3", 3860275},
        {"kbnkn", 1, "Ke1 Bf1 Nb1", "Ke8 Ng8", nullptr, 41888458},
        {"kppkn", 1, "Ke1 Pe3 Pd2", "Ke8 Ng8", nullptr, 112442483},
        {"krrkp", 0, "Ke1 Rh1 Ra1", "Ke8 Pd7", nullptr, 18469052},
        {"knpkp", 0, "Kd1 Ng1 Pe5", "Kh8 Pd5", "d6", 218668292},
        {"knpkp", 1, "Kd1 Ng1 Pe4", "Kh8 Pd4", "e3", 231572209},
        {"kppkp", 0, "Kd1 Pe5 Pa2", "Kh8 Pd5", "d6", 83250397},
        {"kppkp", 1, "Kd1 Pe4 Pa2", "Kh8 Pd4", "e3", 89249687},
        {"knnnk", 0, "Ka1 Nb1 Nc1 Nd1", "Kh8", nullptr, 911647},
        {"knnnk", 1, "Ka1 Nb1 Nc1 Nd1", "Kh8", nullptr, 1248059},
        {"kbnpk", 0, "Kb1 Bc3 Nd4 Pe5", "Kh8", nullptr, 17924810},
        {"kbnpk", 1, "Kb1 Bc3 Nd4 Pe5", "Kh8", nullptr, 10091846},
        {"kpppk", 0, "Ke1 Pa2 Pb3 Pc4", "Ke8", nullptr, 3432264},
        {"kpppk", 1, "Ke1 Pa2 Pb3 Pc4", "Ke8", nullptr, 3782070},
        {"kqqqk", 0, "Kh1 Qa8 Qb7 Qc6", "Ke5", nullptr, 534580},
        {"kbbnk", 1, "Ke1 Bc1 Bf1 Ng1", "Ke8", nullptr, 23024934},
        {"krbnk", 1, "Ke1 Ra1 Nb1 Bc1", "Ke3", nullptr, 86251804},
    };
    for (const Case& c : cases) {
        const int32_t ep = c.enPassant == nullptr ? TB_NO_EP : squareFromText(c.enPassant);
        EXPECT_EQ(indexOf(c.table, c.side, c.white, c.black, ep), c.index)
            << c.table << " side " << c.side << " " << c.white << " / " << c.black;
    }
}
