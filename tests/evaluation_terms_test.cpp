// Piece, passed-pawn and king-safety terms: positions worked out by hand from
// the rules, the shelter formula and its cache, and the extremes of every
// table index (the most mobile pieces, every square).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/king_safety.h"
#include "evaluation/passed_pawns.h"
#include "evaluation/pawn_structure.h"
#include "evaluation/piece_evaluation.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

// Pawn part and attack part filled, accumulator at 0.
EvaluationBase preparedBase(const Position& position) {
    EvaluationBase base;
    base.value = 0;
    analysePawnStructure(&position, &base);
    setupAttackPart(&position, &base);
    base.value = 0;
    return base;
}

struct PieceCase {
    const char* fen;
    PackedValue value;  // evaluatePieces, White's view
};

TEST(EvaluationTerms, PieceValuesWorkedOutByHand) {
    ensureEngineReady();
    const PieceCase cases[] = {
        // Rook h1 shut in by its king on g1 and pawn h2: mobility 0 V(-16, -32),
        // trapped with its own king inside V(-48, -48), defends the king
        // V(3, 1), no enemy rook while a white pawn is passed V(25, 50).
        {"4k3/8/8/8/8/8/7P/6KR w - - 0 1", V(-36, -29)},
        // A knight on g1 instead and the king on e1: trapped only V(-12, -12);
        // the knight: three forward squares V(18, 24), defends the king V(4, 2).
        {"4k3/8/8/8/8/8/7P/4K1NR w - - 0 1", V(-3, 6) + V(22, 26)},
        // King e1, f1 and g1 empty: the rook sees the e-file and is not trapped:
        // mobility 2 V(-12, -24), defence V(3, 1), no enemy rook V(25, 50).
        {"4k3/8/8/8/8/8/7P/4K2R w - - 0 1", V(16, 27)},
        // Open d-file next to the black king, whose safety counts (White has a
        // queen and two more men): V(20, 20) + V(10, 0); mobility 11 V(6, 12);
        // defence V(3, 1). Queen a1: mobility 16 V(16, 32), taxi distance 11
        // to e8 V(3, 3).
        {"4k3/8/8/8/8/8/8/Q2R2K1 w - - 0 1", V(39, 33) + V(19, 35)},
        // Knight e5 on an outpost defended by d4 that reaches the undefended
        // rook on d7: V(11, 13) + V(3, 3), forward mobility 4 V(24, 32), the
        // rook as a target V(8, 10). Black's rook: mobility 11 V(6, 12), the
        // undefended d4 V(2, 3), half-open file V(10, 10), defence V(3, 1).
        {"7k/3r4/8/4N3/3P4/8/8/4K3 w - - 0 1", V(46, 58) - V(21, 26)},
        // Bishop a7 behind the b6 pawn: V(-100, -100); its own terms are
        // mobility 1 V(5, 5), pawn colour V(1, 1), the soft b6 V(0, 2) and
        // the undefended b6 as a target V(3, 4).
        {"4k3/B7/1p6/8/8/8/8/4K3 w - - 0 1", V(9, 12) - V(100, 100)},
        // Two bishops trapped on a7 and h7 pay the pattern once.
        {"4k3/B6B/1p4p1/8/8/8/8/4K3 w - - 0 1", V(18, 24) - V(100, 100)},
        // Rook a8 in front of its passed a7 pawn with the black rook behind on
        // a1 and no pawn on the b-file: V(0, -90); mobility 7 V(-2, -4). The
        // black rook: mobility 12 V(8, 16), the undefended a7 V(2, 3),
        // half-open file V(10, 10); its pin scan finds only empty squares.
        {"R7/P7/7k/8/8/8/8/r5K1 w - - 0 1", V(-2, -94) - V(20, 29)},
        // A knight against the black passer d4 pays its file weight (3) plus
        // the king's distance: the full king distance (4) when the white king
        // stands on a higher rank than the pawn, else the file distance (0).
        // This follows the rule's formula, rank(king) > rank(pawn) for a white
        // knight, where its wording speaks of ranks the pawn still has to cross.
        {"3K3N/8/8/8/3p4/8/8/k7 w - - 0 1", V(0, -7)},
        {"7N/8/8/8/3p4/8/8/k2K4 w - - 0 1", V(0, -3)},
        // Bishop b8 behind the c7 pawn, and g8 behind f7: V(-100, -100); the
        // bishop: no forward squares, pawn colour 2 / 2 = V(1, 1), the soft
        // pawn V(0, 2) and the undefended pawn as a target V(3, 4).
        {"1B2k3/2p5/8/8/8/8/8/6K1 w - - 0 1", V(4, 7) - V(100, 100)},
        {"4k1B1/5p2/8/8/8/8/8/6K1 w - - 0 1", V(4, 7) - V(100, 100)},
        // Bishop c3 hits the undefended knight e5 with the black king behind
        // it on g7: skewer V(4, 2), target V(5, 5), pin V(2, 5), forward
        // mobility 4 V(20, 20). The knight: forward mobility 4 V(24, 32), an
        // outpost V(2, 3), king defence V(4, 2); no edge, the bishop shares
        // the knight's square colour.
        {"8/6k1/8/4n3/8/2B5/8/7K w - - 0 1", V(31, 32) - V(30, 37)},
        // Queen b2 with a black rook between it and the king on a diagonal:
        // that pin counts, V(2, 5); mobility 19 V(19, 38), taxi distance 8
        // V(6, 6), king defence V(5, 2), the rook as a target V(2, 2). The
        // black rook: mobility 14 V(12, 24), open file V(20, 20).
        {"8/8/5k2/8/3r4/8/1Q6/7K w - - 0 1", V(34, 53) - V(32, 44)},
        // A knight there makes no diagonal pin for a queen: mobility, distance
        // and defence as before, the knight as a target V(2, 2). The knight:
        // forward mobility 4 V(24, 32), an outpost V(2, 3), king defence V(4, 2).
        {"8/8/5k2/8/3n4/8/1Q6/7K w - - 0 1", V(32, 48) - V(30, 37)},
        // Rook d7 with the black king on its last rank and no black pawns:
        // seventh rank V(20, 40), mobility 14 V(12, 24), open file V(20, 20).
        {"6k1/3R4/8/8/8/8/8/6K1 w - - 0 1", V(52, 84)},
        // Rook h1 boxed in by h2, but g1 and f1 (an enemy bishop) are two
        // squares of its rank free of own men: not trapped. Mobility 2
        // V(-12, -24), the bishop as a target V(4, 5), no enemy rook while a
        // pawn is passed V(25, 50); the bishop on f1 has nothing.
        {"4k3/8/8/8/8/8/7P/K4b1R w - - 0 1", V(17, 31)},
        // Rook g1 between its knight on f1 and the empty h1: one free square,
        // trapped by a piece that is no pawn or king V(-12, -12); mobility 1
        // V(-14, -28), no enemy rook V(25, 50). The knight: forward mobility 4
        // V(24, 32).
        {"4k3/8/8/8/8/8/6P1/K4NR1 w - - 0 1", V(-1, 10) + V(24, 32)},
        // Knight d5 on the black weak square d5 (d5 and d6 lie before d7 on a
        // file no black pawn can attack): standing on it V(2, 2); forward
        // mobility 4 V(24, 32), outpost V(2, 3), the passer d7 with the king on
        // the next file V(0, -(1 + 3)).
        {"4k3/3p4/8/3N4/8/8/8/4K3 w - - 0 1", V(28, 33)},
    };
    for (const PieceCase& c : cases) {
        for (int32_t flipped = 0; flipped < 2; flipped++) {
            const std::string fen = flipped ? mirrorFen(c.fen) : std::string(c.fen);
            const Position position = positionFromFen(fen.c_str());
            EvaluationBase base = preparedBase(position);
            evaluatePieces(&position, &base);
            const PackedValue expected = flipped ? -c.value : c.value;
            EXPECT_EQ(getOpeningValue(base.value), getOpeningValue(expected)) << fen;
            EXPECT_EQ(getEndgameValue(base.value), getEndgameValue(expected)) << fen;
        }
    }
}

TEST(EvaluationTerms, PieceCountersForThreatsAndKingAttack) {
    ensureEngineReady();
    {
        // The knight attacks the rook: a major threat.
        const Position position = positionFromFen("7k/3r4/8/4N3/3P4/8/8/4K3 w - - 0 1");
        EvaluationBase base = preparedBase(position);
        evaluatePieces(&position, &base);
        EXPECT_EQ(base.threatCount[WHITE], 1);
        EXPECT_EQ(base.threatCount[BLACK], 0);
    }
    {
        // The rook's view reaches d7 and d8 of the black king's zone.
        const Position position = positionFromFen("4k3/8/8/8/8/8/8/Q2R2K1 w - - 0 1");
        EvaluationBase base = preparedBase(position);
        ASSERT_EQ(base.kingSafetyActive[BLACK], 1);
        ASSERT_EQ(base.kingSafetyActive[WHITE], 0);
        evaluatePieces(&position, &base);
        EXPECT_EQ(base.kingAttackerCount[WHITE], 1);
        EXPECT_EQ(base.kingAttackWeight[WHITE], 40);
    }
    {
        // A white bishop and knight both attacked by black pawns: two threats
        // for Black, each costing V(5, 7).
        const Position position = positionFromFen("4k3/8/8/2p1p3/1B1N4/8/8/4K3 w - - 0 1");
        EvaluationBase base = preparedBase(position);
        evaluatePieces(&position, &base);
        EXPECT_EQ(base.threatCount[BLACK], 2);
    }
    {
        // The rook on a8 counts as advanced.
        const Position position = positionFromFen("R7/P7/7k/8/8/8/8/r5K1 w - - 0 1");
        EvaluationBase base = preparedBase(position);
        evaluatePieces(&position, &base);
        EXPECT_EQ(base.advancedPieceWeight[WHITE], 1);
        EXPECT_EQ(base.advancedPieceWeight[BLACK], 1);
    }
}

PackedValue passedPawnTerm(const char* fen) {
    const Position position = positionFromFen(fen);
    EvaluationBase base = preparedBase(position);
    evaluatePieces(&position, &base);
    base.value = 0;
    evaluatePassedPawns(&position, &base);
    return base.value;
}

TEST(EvaluationTerms, PassedPawnsWorkedOutByHand) {
    ensureEngineReady();
    const PieceCase cases[] = {
        // a7 against a lone king on h1: outside the square whoever moves
        // (a6's square for Black to move), so V(0, 800) and no king-distance
        // or path terms; rank factor 20: V(150, 260 / 2).
        {"8/P7/8/8/8/8/8/4K2k w - - 0 1", V(150, 930)},
        {"8/P7/8/8/8/8/8/4K2k b - - 0 1", V(150, 930)},
        // Ranks 2 and 3 carry no rank factor: 10 and 20 halved.
        {"4k3/8/8/8/8/8/4P3/n3K3 w - - 0 1", V(0, 5)},
        {"4k3/8/8/8/8/4P3/8/n3K3 w - - 0 1", V(0, 10)},
        // h5 against a lone knight: 100, enemy king 3 from h6 +108, own king 5
        // from it -120, free path not all defended +96, no own man on it +6,
        // a quarter more for the rook file (+47): V(45, 237 / 2).
        {"4k3/8/8/7P/8/8/8/n3K3 w - - 0 1", V(45, 118)},
        // Against a rook a quarter less: 190 - 47.
        {"4k3/8/8/7P/8/8/8/r3K3 w - - 0 1", V(45, 71)},
        // a6 with its king on a7 next to it and beside a8, but on the rook
        // file: not unstoppable (nor escorted, the king is on the pawn's file).
        // 170, enemy king 2 from a7 +144, own king on it; the stop square is
        // taken, so no path terms: V(90, 314 / 2).
        {"8/K1k5/P7/8/8/8/8/8 w - - 0 1", V(90, 157)},
        // e5 attacked by the rook e1 behind it: the whole path counts as
        // attacked and nothing defends it: 100, enemy king 4 from e6 +144, own
        // king 3 from it -72, attacked path +48, no own man on it +6.
        {"k7/8/8/4P3/8/7K/8/4r3 w - - 0 1", V(45, 113)},
        // The same with the white king on f7, which defends every square of
        // the path: +72 instead of +48, own king 1 from e6 -24.
        {"k7/5K2/8/4P3/8/8/8/4r3 w - - 0 1", V(45, 149)},
        // The rook away on a1: a free path, all of it defended: +120.
        {"k7/5K2/8/4P3/8/8/8/r7 w - - 0 1", V(45, 173)},
    };
    for (const PieceCase& c : cases) {
        for (int32_t flipped = 0; flipped < 2; flipped++) {
            const std::string fen = flipped ? mirrorFen(c.fen) : std::string(c.fen);
            const PackedValue value = passedPawnTerm(fen.c_str());
            const PackedValue expected = flipped ? -c.value : c.value;
            EXPECT_EQ(getOpeningValue(value), getOpeningValue(expected)) << fen;
            EXPECT_EQ(getEndgameValue(value), getEndgameValue(expected)) << fen;
        }
    }
}

TEST(EvaluationTerms, InterpolationByRank) {
    const int32_t expected[8] = {0, 0, 0, 81, 241, 481, 800, 0};
    for (int32_t rank = 0; rank < 8; rank++) EXPECT_EQ(interpolateByRank(0, 800, rank), expected[rank]) << rank;
    EXPECT_EQ(interpolateByRank(100, 100, 5), 100);
}

TEST(EvaluationTerms, KingEscortAndTheSearchTest) {
    ensureEngineReady();
    struct Case {
        const char* fen;
        const char* pawn;
        int32_t color;
        bool escorted;
    };
    const Case cases[] = {
        {"8/3K4/4P3/8/8/8/8/k7 w - - 0 1", "e6", WHITE, true},   // king on its seventh, beside the file
        {"8/8/3KP3/8/8/8/8/k7 w - - 0 1", "e6", WHITE, false},   // king not beyond the pawn
        {"8/1K6/P7/8/8/8/8/k7 w - - 0 1", "a6", WHITE, true},    // rook pawn, king on the next file
        {"8/K7/P7/8/8/8/8/k7 w - - 0 1", "a6", WHITE, false},    // ...but not on its own file
        {"8/3K4/4Pk2/8/8/8/8/8 b - - 0 1", "e6", WHITE, true},   // distance 1 always escorts
        {"8/2K5/4P3/5k2/8/8/8/8 b - - 0 1", "e6", WHITE, false}, // two away, Black to move, f5 touches e6
    };
    for (const Case& c : cases) {
        const Position position = positionFromFen(c.fen);
        EXPECT_EQ(isKingEscortedPasser(&position, squareFromText(c.pawn), c.color), c.escorted) << c.fen;
    }
}

TEST(EvaluationTerms, ShelterFormula) {
    ensureEngineReady();
    struct Case {
        const char* fen;
        int32_t color;
        int32_t kingSquareValue;  // getPawnShelterValue on the king's square
        int32_t cached;           // getKingShelterValue
    };
    const Case cases[] = {
        // Pawns f2 g2 h2 close every file and diagonal: 0, returned as 11.
        {"4k3/8/8/8/8/8/5PPP/6K1 w - - 0 1", WHITE, 11, 11},
        // No pawns: 72 + 36 + 36 with the diagonals wide open.
        {"4k3/8/8/8/8/8/8/6K1 w - - 0 1", WHITE, 144, 144},
        // Corner kings have no file beyond the edge.
        {"4k3/8/8/8/8/8/8/K7 w - - 0 1", WHITE, 108, 108},
        {"7k/8/8/8/8/8/8/K7 w - - 0 1", BLACK, 108, 108},
        // King e1 behind f2 g2 h2: 72 - (6 - 4)^2 + 36 + 0 = 104. With the
        // short right the g1 shelter (11) counts: (104 + 11) / 2; with the
        // long one only, b1 (144) is worse than staying: 104.
        {"4k3/8/8/8/8/8/5PPP/4K2R w KQ - 0 1", WHITE, 104, 57},
        {"4k3/8/8/8/8/8/5PPP/4K2R w K - 0 1", WHITE, 104, 57},
        {"4k3/8/8/8/8/8/5PPP/R3K3 w Q - 0 1", WHITE, 104, 104},
        {"4k3/8/8/8/8/8/5PPP/4K3 w - - 0 1", WHITE, 104, 104},
    };
    static KingSafetyHashInfo table[KING_SAFETY_HASHTABLE_SIZE];
    for (const Case& c : cases) {
        for (int32_t flipped = 0; flipped < 2; flipped++) {
            const std::string fen = flipped ? mirrorFen(c.fen) : std::string(c.fen);
            const int32_t color = flipped ? 1 - c.color : c.color;
            const Position position = positionFromFen(fen.c_str());
            resetKingSafetyHashtable(table);
            EXPECT_EQ(getPawnShelterValue(&position, position.kingSquare[color], color), c.kingSquareValue) << fen;
            EXPECT_EQ(getKingShelterValue(&position, color, table), c.cached) << fen;
            EXPECT_EQ(getKingShelterValue(&position, color, table), c.cached) << fen << " (warm)";
        }
    }
}

TEST(EvaluationTerms, KingSafetyCurveAndQueenDistance) {
    ensureEngineReady();
    static KingSafetyHashInfo table[KING_SAFETY_HASHTABLE_SIZE];
    resetKingSafetyHashtable(table);
    struct Case {
        const char* fen;
        int32_t attackers;  // kingAttackerCount of Black before the term
        int32_t weight;
        int32_t danger;
        int32_t units;
    };
    const Case cases[] = {
        // 3 units: 100 * 200 / 256 = 78; no queen, distance 15: 15 * 228 * 8 / 256 = 106; shelter 11.
        {"r3k3/8/8/8/8/8/5PPP/6K1 w - - 0 1", 3, 100, 78 + 106 + 11, 3},
        // Beyond 16 units the curve stays at 256.
        {"r3k3/8/8/8/8/8/5PPP/6K1 w - - 0 1", 20, 100, 100 + 120 + 11, 20},
        // The own queen on c2, taxi distance 5: 5 * 228 * 8 / 256 = 35.
        {"r3k3/8/8/8/8/8/2Q2PPP/6K1 w - - 0 1", 3, 100, 78 + 35 + 11, 3},
        // Black pawn h5 attacks the zone of the king on g3; g4 stands in front
        // of it and does not count: 1 unit, 15 * 144 * 8 / 256 = 67, no shelter 144.
        {"6k1/8/8/7p/6p1/6K1/8/8 w - - 0 1", 0, 0, 67 + 144, 1},
    };
    for (const Case& c : cases) {
        const Position position = positionFromFen(c.fen);
        EvaluationBase base = preparedBase(position);
        base.kingSafetyTable = table;
        base.kingAttackerCount[BLACK] = c.attackers;
        base.kingAttackWeight[BLACK] = c.weight;
        EXPECT_EQ(evaluateKingSafety(&position, &base, WHITE), c.danger) << c.fen;
        EXPECT_EQ(base.kingAttackerCount[BLACK], c.units) << c.fen;
    }
    const Position none = positionFromFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(getNearestPieceDistance(&none, E1, WHITE_QUEEN), 15);
    const Position far = positionFromFen("7Q/8/8/8/8/K7/8/2k5 w - - 0 1");
    EXPECT_EQ(getNearestPieceDistance(&far, A1, WHITE_QUEEN), 14);
}

// Every index computed from the position stays inside its table: each piece
// kind of each colour on every square, and the most crowded and most mobile
// positions; the sanitizer builds check the reads, every build the symmetry.
TEST(EvaluationTerms, TableIndexesAtTheExtremes) {
    ensureEngineReady();
    SearchTables* tables = searchTables();
    std::vector<std::string> fens = {
        "qqqqkqqq/8/8/8/8/8/8/QQQQKQQQ w - - 0 1",
        "1QQQQQQQ/QQQQQQQQ/8/8/8/8/8/K6k b - - 0 1",
        "1RRRRRRR/RRRRRRRR/8/8/8/8/8/K6k b - - 0 1",
        "1BBBBBBB/BBBBBBBB/8/8/8/8/8/K6k b - - 0 1",
        "1NNNNNNN/NNNNNNNN/8/8/8/8/8/K6k b - - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "8/PPPPPPPP/k7/8/8/7K/pppppppp/8 w - - 0 1",
        "4k3/8/8/8/1P1P4/2B5/8/4K3 w - - 0 1",  // both forward diagonals blocked
        "K1k5/8/8/8/8/8/8/8 w - - 0 1",
    };
    const size_t extremes = fens.size();
    const char pieces[] = {'Q', 'R', 'B', 'N', 'P', 'q', 'r', 'b', 'n', 'p'};
    for (char piece : pieces) {
        for (int32_t square = 0; square < 64; square++) {
            if (square == H1 || square == H8 || square == A8) continue;
            if ((piece == 'P' || piece == 'p') && (rankOf(square) == 0 || rankOf(square) == 7)) continue;
            std::string board[8];
            for (int32_t rank = 0; rank < 8; rank++) {
                int32_t empty = 0;
                for (int32_t file = 0; file < 8; file++) {
                    const int32_t s = makeSquare(file, rank);
                    char c = 0;
                    if (s == square) c = piece;
                    if (s == H1) c = 'K';
                    if (s == A8) c = 'k';
                    if (s == H8) c = 'q';  // a queen for the king-safety terms
                    if (c == 0) {
                        empty++;
                        continue;
                    }
                    if (empty > 0) board[rank] += (char)('0' + empty);
                    empty = 0;
                    board[rank] += c;
                }
                if (empty > 0) board[rank] += (char)('0' + empty);
            }
            std::string fen;
            for (int32_t rank = 7; rank >= 0; rank--) fen += board[rank] + (rank > 0 ? "/" : "");
            fens.push_back(fen + " w - - 0 1");
        }
    }
    static Variation scratch;
    int32_t checked = 0;
    for (size_t i = 0; i < fens.size(); i++) {
        const std::string& fen = fens[i];
        // A piece that gives check to the side not to move makes no position.
        if (setupFromFen(&scratch, fen.c_str()) != 0) {
            EXPECT_GE(i, extremes) << fen;
            continue;
        }
        checked++;
        Position position = scratch.currentPosition;
        const int32_t value = evaluatePosition(&position, tables->pawnTable, tables->kingSafetyTable);
        EXPECT_LT(value < 0 ? -value : value, 20000) << fen;
        Position flipped = positionFromFen(mirrorFen(fen).c_str());
        EXPECT_EQ(evaluatePosition(&flipped, tables->pawnTable, tables->kingSafetyTable), value) << fen;
    }
    EXPECT_GT(checked, 500);
}

}  // namespace
