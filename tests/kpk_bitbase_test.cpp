// The king-and-pawn bitbase: its data against the solver, its normalisation
// (colour and file mirrors) against direct lookups, and its edge cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/kpk_bitbase.h"
#include "tbgen/kpk_bitbase_builder.h"
#include "tbgen/solver.h"
#include "tbgen_test_support.h"
#include "test_support.h"

namespace {

struct Man {
    char letter;  // FEN letter
    int32_t square;
};

std::string fenOfMen(const std::vector<Man>& men, int32_t side) {
    char board[64] = {};
    for (const Man& man : men) board[man.square] = man.letter;
    char fen[FEN_BUFFER_SIZE];
    boardFen(board, side, fen, sizeof(fen));
    return fen;
}

// The same position with colours exchanged and ranks mirrored.
std::vector<Man> colourFlipped(const std::vector<Man>& men) {
    std::vector<Man> result;
    for (const Man& man : men) {
        const char letter = man.letter >= 'a' ? (char)(man.letter - 'a' + 'A') : (char)(man.letter - 'A' + 'a');
        result.push_back({letter, man.square ^ 56});
    }
    return result;
}

std::vector<Man> fileFlipped(const std::vector<Man>& men) {
    std::vector<Man> result;
    for (const Man& man : men) result.push_back({man.letter, man.square ^ 7});
    return result;
}

int32_t signOf(int32_t value) { return (value > 0) - (value < 0); }

uint64_t digestOf(const uint64_t* words, size_t count) {
    uint64_t hash = 14695981039346656037ULL;
    for (size_t w = 0; w < count; w++) {
        for (int32_t b = 0; b < 8; b++) {
            hash ^= (words[w] >> (8 * b)) & 0xFF;
            hash *= 1099511628211ULL;
        }
    }
    return hash;
}

// Probes the position of `men` and its three mirror images: all four must
// read the same entry value, and that value must be the solver's result.
void expectProbesAgree(const std::vector<Man>& men, int32_t side, int32_t expectedSign) {
    const std::vector<Man> colours = colourFlipped(men);
    const struct {
        std::vector<Man> men;
        int32_t side;
    } images[] = {{men, side},
                  {fileFlipped(men), side},
                  {colours, opponentColor(side)},
                  {fileFlipped(colours), opponentColor(side)}};
    for (const auto& image : images) {
        const std::string fen = fenOfMen(image.men, image.side);
        Position position = positionFromFen(fen.c_str());
        ASSERT_TRUE(isKpkMaterial(&position)) << fen;
        ASSERT_EQ(signOf(probeKpkBitbase(&position)), expectedSign) << fen;
    }
}

TEST(KpkBitbase, DigestOfTheData) {
    // FNV-1a of the bytes, low byte of each word first; changes only when
    // the solver is rerun with different results (target kpk-bitbase).
    EXPECT_EQ(digestOf(kpkBitbase, KPK_BITBASE_WORDS), 0xde5dbfae4f6f1148ULL);
}

TEST(KpkBitbase, IndexLayout) {
    EXPECT_EQ(compactKpkKingSquare(A1), 0u);
    EXPECT_EQ(compactKpkKingSquare(D1), 3u);
    EXPECT_EQ(compactKpkKingSquare(A2), 4u);
    EXPECT_EQ(compactKpkKingSquare(D8), 31u);
    EXPECT_EQ(computeKpkIndex(A1, A1, A2, A2), 0u);
    EXPECT_EQ(computeKpkIndex(B1, C1, B2, KPK_NO_PAWN), 2u * 1 + 64u * 2 + 4096u * 1 + 200704u * 48);
    // The largest bit index is the last entry's.
    EXPECT_EQ(computeKpkIndex(D8, H8, KPK_NO_PAWN, KPK_NO_PAWN), 2u * (KPK_BITBASE_ENTRIES - 1));
    EXPECT_EQ(computeKpkIndex(D8, H8, KPK_NO_PAWN, KPK_NO_PAWN) / 64, (uint32_t)KPK_BITBASE_WORDS - 1);
}

// Every single-pawn position of either colour, with either side to move,
// probed as it stands and in its mirror images, against the solver's value
// of the position as it stands.
TEST(KpkBitbase, SinglePawnEntriesMatchTheSolverThroughEveryMirror) {
    ensureEngineReady();
    SolvedMaterial table;
    ASSERT_EQ(solveMaterial("kpk", &table), 0);
    int32_t squares[3];
    int32_t side;
    int32_t checked = 0;
    // Every 5th entry (31st in sanitizer builds) keeps the run short; the
    // mirrors cover the rest.
    const uint64_t stride = SANITIZED_BUILD ? 31 : 5;
    for (uint64_t index = 0; index < 2 * table.sideSize; index += stride) {
        const uint8_t code = table.values[index];
        if (!solvedIsLegal(code)) continue;
        solvedSquaresOfIndex(&table, index, &side, squares);
        expectProbesAgree({{'K', squares[0]}, {'P', squares[1]}, {'k', squares[2]}}, side, solvedResult(code));
        if (HasFatalFailure()) return;
        checked++;
    }
    EXPECT_GT(checked, (int32_t)(300000 / stride));
}

TEST(KpkBitbase, KnownPositions) {
    ensureEngineReady();
    struct Case {
        const char* fen;
        int32_t sign;
    };
    const Case cases[] = {
        // A rook pawn with the defending king in front of it is not always a draw.
        {"8/1K6/8/Pk6/8/8/8/8 w - - 0 1", 1},
        {"k7/8/8/8/8/8/P7/1K6 w - - 0 1", 0},   // the king in the corner holds
        {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 1},  // king on the sixth in front of its pawn
        {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", -1},
        {"4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", 0},  // stalemate
        {"8/8/8/8/8/8/6pk/4K3 w - - 0 1", -1},  // White cannot stop the pawn
        {"8/8/8/8/8/8/k7/6K1 w - - 0 1", 0},    // bare kings
    };
    for (const Case& c : cases) {
        Position position = positionFromFen(c.fen);
        ASSERT_TRUE(isKpkMaterial(&position)) << c.fen;
        EXPECT_EQ(signOf(probeKpkBitbase(&position)), c.sign) << c.fen;
    }
}

TEST(KpkBitbase, NormalisationOfBlackToMoveAndKingOnTheRightHalf) {
    ensureEngineReady();
    // White king on h3 reads the entry of the file-mirrored position (a3).
    Position h3 = positionFromFen("8/8/3k4/8/8/7K/6P1/8 w - - 0 1");
    EXPECT_EQ(getKpkBitbaseIndex(&h3), computeKpkIndex(A3, E6, B2, KPK_NO_PAWN));
    // Black to move with a black pawn: the colour-mirrored entry with a white pawn.
    Position black = positionFromFen("8/8/8/8/2k5/8/3p4/6K1 b - - 0 1");
    EXPECT_EQ(getKpkBitbaseIndex(&black), computeKpkIndex(C5, G8, D7, KPK_NO_PAWN));
    // Black to move, both pawns: colours exchange, then the files mirror
    // because the new white king (from e7) stands on the right half.
    Position both = positionFromFen("8/4k3/8/1p6/8/6P1/8/2K5 b - - 0 1");
    EXPECT_EQ(getKpkBitbaseIndex(&both), computeKpkIndex(D2, F8, G4, B6));
    // Square 56 means "no pawn" only for pawns: a king on a8 mirrors like any
    // other square (to h8, or to a1), it does not stay put.
    Position cornerFiles = positionFromFen("k7/8/8/8/8/8/4P3/5K2 w - - 0 1");
    EXPECT_EQ(getKpkBitbaseIndex(&cornerFiles), computeKpkIndex(C1, H8, D2, KPK_NO_PAWN));
    Position cornerColours = positionFromFen("K7/8/8/8/8/8/5p2/2k5 b - - 0 1");
    EXPECT_EQ(getKpkBitbaseIndex(&cornerColours), computeKpkIndex(C8, A1, F7, KPK_NO_PAWN));
}

TEST(KpkBitbase, SLOW_EveryEntryIsTheSolversAndZeroExactlyForDraws) {
    std::vector<uint64_t> words(KPK_BITBASE_WORDS);
    ASSERT_EQ(buildKpkBitbase(words.data()), 0);
    EXPECT_EQ(digestOf(words.data(), words.size()), digestOf(kpkBitbase, KPK_BITBASE_WORDS));
    SolvedMaterial pawn, pawns;
    ASSERT_EQ(solveMaterial("kpk", &pawn), 0);
    ASSERT_EQ(solveMaterial("kpkp", &pawns), 0);
    int64_t checked = 0;
    for (int32_t wp = A2; wp <= KPK_NO_PAWN; wp++) {
        for (int32_t bp = A2; bp <= KPK_NO_PAWN; bp++) {
            if (wp == KPK_NO_PAWN && bp == KPK_NO_PAWN) continue;
            for (int32_t bk = 0; bk < 64; bk++) {
                for (int32_t wk = 0; wk < 64; wk++) {
                    if (fileOf(wk) >= 4) continue;
                    uint8_t code;
                    if (bp == KPK_NO_PAWN) {
                        const int32_t squares[3] = {wk, wp, bk};
                        code = solvedCode(&pawn, WHITE, squares);
                    } else if (wp == KPK_NO_PAWN) {
                        const int32_t squares[3] = {bk ^ 56, bp ^ 56, wk ^ 56};
                        code = solvedCode(&pawn, BLACK, squares);
                    } else {
                        const int32_t squares[4] = {wk, wp, bk, bp};
                        code = solvedCode(&pawns, WHITE, squares);
                    }
                    if (!solvedIsLegal(code)) continue;
                    const int32_t entry = kpkCodeAt(computeKpkIndex(wk, bk, wp, bp));
                    ASSERT_EQ(entry == KPK_CODE_DRAW, solvedResult(code) == 0) << wk << " " << bk << " " << wp << " " << bp;
                    checked++;
                }
            }
        }
    }
    EXPECT_GT(checked, 3000000);
}

TEST(KpkBitbase, SLOW_TwoPawnEntriesAgreeThroughEveryMirror) {
    ensureEngineReady();
    SolvedMaterial table;
    ASSERT_EQ(solveMaterial("kpkp", &table), 0);
    int32_t squares[4];
    int32_t side;
    for (uint64_t index = 0; index < 2 * table.sideSize; index += 101) {
        const uint8_t code = table.values[index];
        if (!solvedIsLegal(code)) continue;
        solvedSquaresOfIndex(&table, index, &side, squares);
        expectProbesAgree({{'K', squares[0]}, {'P', squares[1]}, {'k', squares[2]}, {'p', squares[3]}}, side,
                          solvedResult(code));
        if (HasFatalFailure()) return;
    }
}

#ifndef NDEBUG
// Positions outside the domain must never index the data.
TEST(KpkBitbaseDeathTest, OutsideTheDomainAsserts) {
    ensureEngineReady();
    Position position = positionFromFen("8/8/8/8/8/8/1P6/K1k5 w - - 0 1");
    position.enPassantSquare = B3;
    EXPECT_DEATH(getKpkBitbaseIndex(&position), "");
    Position extra = positionFromFen("8/8/8/8/8/8/1PP5/K1k5 w - - 0 1");
    EXPECT_DEATH(getKpkBitbaseIndex(&extra), "");
}
#endif

}  // namespace
