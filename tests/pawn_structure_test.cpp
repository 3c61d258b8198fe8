// Pawn structure: the pawn sets and scores of hand-analysed positions, the
// weak-pawn penalty table, candidates, blocked pawns and the pawn cache.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "evaluation/pawn_structure.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

struct PawnSets {
    Bitboard passed[2];
    Bitboard weak[2];
    Bitboard candidates[2];
    Bitboard doubled[2];
    Bitboard weakSquares[2];
    Bitboard unpassable[2];
    bool chances[2];
    int32_t colorWeight[4];
    PackedValue value;
};

EvaluationBase analysed(const char* fen) {
    ensureEngineReady();
    const Position position = positionFromFen(fen);
    EvaluationBase base;
    base.value = 0;
    analysePawnStructure(&position, &base);
    evaluatePawnStructure(&position, &base);
    return base;
}

void expectSets(const char* fen, const PawnSets& e) {
    const EvaluationBase b = analysed(fen);
    for (int32_t c = 0; c < 2; c++) {
        EXPECT_EQ(b.passedPawns[c], e.passed[c]) << fen << " passed " << c;
        EXPECT_EQ(b.weakPawns[c], e.weak[c]) << fen << " weak " << c;
        EXPECT_EQ(b.candidatePawns[c], e.candidates[c]) << fen << " candidates " << c;
        EXPECT_EQ(b.doubledPawns[c], e.doubled[c]) << fen << " doubled " << c;
        EXPECT_EQ(b.weakSquares[c], e.weakSquares[c]) << fen << " weak squares " << c;
        EXPECT_EQ(b.unpassableSquares[c], e.unpassable[c]) << fen << " unpassable " << c;
        EXPECT_EQ(b.hasPassedPawnChances[c] != 0, e.chances[c]) << fen << " chances " << c;
    }
    for (int32_t i = 0; i < 4; i++) EXPECT_EQ(b.pawnColorWeight[i], e.colorWeight[i]) << fen << " weight " << i;
    EXPECT_EQ(getOpeningValue(b.value), getOpeningValue(e.value)) << fen;
    EXPECT_EQ(getEndgameValue(b.value), getEndgameValue(e.value)) << fen;
}

// The four hand-built positions of the module test: White pawns h2 a3 c4 e4
// g4 b5 b6 against a4 b7; then c4 on c5; then the first with d6; then also g5.
// Every set and value below is worked out from the rules by hand.
TEST(PawnStructure, ModuleTestPositionOne) {
    // a3 backward behind a4 (not exposed, V(-8, -10)); e4 isolated on a
    // half-open file (V(-20, -20)); b5 doubled (V(-10, -20)); b7 backward
    // behind b6 (V(8, 10) for White). e4, g4 and h2 are passed.
    PawnSets e = {};
    e.passed[WHITE] = squareSetOf({"e4", "g4", "h2"});
    e.weak[WHITE] = squareSetOf({"a3", "e4"});
    e.weak[BLACK] = squareSetOf({"b7"});
    e.doubled[WHITE] = squareSetOf({"b5"});
    e.chances[WHITE] = true;
    // Light: b5 2, c4 3, e4 5, g4 2; dark: a3 and b6 doubled for the pawn in
    // front (2 and 4), h2 1; Black's a4 and b7, both blocked, 2 each, light.
    e.colorWeight[0] = 12;
    e.colorWeight[1] = 4;
    e.colorWeight[2] = 7;
    e.value = V(-30, -40);
    expectSets("4k3/1p6/1P6/1P6/p1P1P1P1/P7/7P/4K3 w - - 0 1", e);
}

TEST(PawnStructure, ModuleTestPositionTwo) {
    // c5 is a candidate (b5 supports it against b7, no pawn attacks c5):
    // V(20, 40) for its fifth rank; b6, blocked but defended by c5 on the
    // sixth rank, would give passed-pawn chances on its own.
    PawnSets e = {};
    e.passed[WHITE] = squareSetOf({"e4", "g4", "h2"});
    e.weak[WHITE] = squareSetOf({"a3", "e4"});
    e.weak[BLACK] = squareSetOf({"b7"});
    e.candidates[WHITE] = squareSetOf({"c5"});
    e.doubled[WHITE] = squareSetOf({"b5"});
    e.chances[WHITE] = true;
    e.colorWeight[0] = 9;
    e.colorWeight[1] = 4;
    e.colorWeight[2] = 10;
    e.value = V(-10, 0);
    expectSets("4k3/1p6/1P6/1PP5/p3P1P1/P7/7P/4K3 w - - 0 1", e);
}

TEST(PawnStructure, ModuleTestPositionThree) {
    // d6 stops e4 from being passed and makes c4 backward on a half-open
    // file (c5 is attacked): V(-16, -10). d6 is isolated and exposed
    // (V(20, 20) for White); d5 becomes a black weak square.
    PawnSets e = {};
    e.passed[WHITE] = squareSetOf({"g4", "h2"});
    e.weak[WHITE] = squareSetOf({"a3", "c4", "e4"});
    e.weak[BLACK] = squareSetOf({"b7", "d6"});
    e.doubled[WHITE] = squareSetOf({"b5"});
    e.weakSquares[BLACK] = squareSetOf({"d5"});
    e.chances[WHITE] = true;
    e.colorWeight[0] = 12;
    e.colorWeight[1] = 4;
    e.colorWeight[2] = 7;
    e.colorWeight[3] = 3;
    e.value = V(-26, -30);
    expectSets("4k3/1p6/1P1p4/1P6/p1P1P1P1/P7/7P/4K3 w - - 0 1", e);
}

TEST(PawnStructure, ModuleTestPositionFour) {
    // g5 blocks g4 and guards h4, so h2 is no longer passed and, unable to
    // step up beside g4, backward on a half-open file (V(-16, -10)); g5 is
    // isolated behind g4 (V(10, 20) for White). No side has passed-pawn
    // chances left.
    PawnSets e = {};
    e.weak[WHITE] = squareSetOf({"a3", "c4", "e4", "h2"});
    e.weak[BLACK] = squareSetOf({"b7", "d6", "g5"});
    e.doubled[WHITE] = squareSetOf({"b5"});
    e.weakSquares[BLACK] = squareSetOf({"d5"});
    e.colorWeight[0] = 14;
    e.colorWeight[1] = 4;
    e.colorWeight[2] = 7;
    e.colorWeight[3] = 7;
    e.value = V(-32, -20);
    expectSets("4k3/1p6/1P1p4/1P4p1/p1P1P1P1/P7/7P/4K3 w - - 0 1", e);
}

TEST(PawnStructure, ModuleTestGamePositions) {
    {
        // Only d3 is passed: every other pawn has an enemy pawn ahead on its
        // own or a neighbouring file; no file holds two pawns of one colour.
        const EvaluationBase b = analysed("8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - - 0 1");
        EXPECT_EQ(b.passedPawns[WHITE], 0u);
        EXPECT_EQ(b.passedPawns[BLACK], squareSetOf({"d3"}));
        EXPECT_EQ(b.doubledPawns[WHITE] | b.doubledPawns[BLACK], 0u);
    }
    {
        // Locked chains: nobody is passed; h2 is weak (isolated, g2 is
        // attacked by h3) but not exposed (V(-10, -20)).
        const EvaluationBase b = analysed("4k3/2p5/p2p4/P2P4/1PP3p1/7p/7P/4K3 w - - 0 1");
        EXPECT_EQ(b.passedPawns[WHITE] | b.passedPawns[BLACK], 0u);
        EXPECT_EQ(b.doubledPawns[WHITE] | b.doubledPawns[BLACK], 0u);
        EXPECT_EQ(b.weakPawns[WHITE], squareSetOf({"h2"}));
        EXPECT_EQ(b.unpassableSquares[WHITE], 0u);
    }
}

TEST(PawnStructure, EdgeCases) {
    ensureEngineReady();
    {
        // No pawns: nothing at all, and the key that never hits.
        const EvaluationBase b = analysed("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
        EXPECT_EQ(b.value, 0);
        EXPECT_EQ(b.pawnAttacks[WHITE] | b.pawnAttacks[BLACK] | b.reachableAttacks[WHITE] |
                      b.reachableAttacks[BLACK] | b.weakSquares[WHITE] | b.weakSquares[BLACK],
                  0u);
        EXPECT_EQ(positionFromFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1").pawnHashValue, 0u);
    }
    struct ValueCase {
        const char* fen;
        PackedValue value;
    };
    const ValueCase values[] = {
        // An isolated pawn on a half-open file, then with an enemy pawn in
        // front (that pawn is isolated too but has the white pawn in front).
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", V(-20, -20)},
        {"4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1", V(-10, -20) + V(10, 20)},
        // a2 and a3: a2 doubled; both isolated, a3 exposed, a2 not (doubled).
        {"4k3/8/8/8/8/P7/P7/4K3 w - - 0 1", V(-10, -20) - V(20, 20) - V(10, 20)},
        // d2 behind the double guard of c5 and e5 (each defended) is isolated,
        // exposed and barred: V(-26, -26); c5 and e5 are black candidates with
        // b6 and f6 behind them: V(10, 20) each for Black.
        {"4k3/8/1p3p2/2p1p3/8/8/3P4/4K3 w - - 0 1", V(-26, -26) - 2 * V(10, 20)},
        // A pawn on rank 2 that can double-step beside its neighbour on rank 4
        // is not weak; the neighbour is not weak either (d2 is behind it).
        {"4k3/8/8/8/4P3/8/3P4/4K3 w - - 0 1", 0},
        // d2 is backward (c4 is its neighbour, but d4 is guarded twice), exposed
        // and barred below d4: V(-20, -14). b6 is backward and exposed behind c5
        // (b5 is guarded by c4): V(16, 10) for White. e5 is a black candidate,
        // f6 behind and beside it against d2, defended by f6 and attacked by
        // nobody: V(10, 20) for Black. f6 is passed.
        {"4k3/8/1p3p2/2p1p3/2P5/8/3P4/4K3 w - - 0 1", V(-20, -14) + V(16, 10) - V(10, 20)},
        // A barrier square on the fifth rank still bars a pawn on the second:
        // d2 isolated, exposed and barred V(-26, -26); c6 and e6 are black
        // candidates on their third rank, each defended by b7 or f7 and
        // supported against d2: V(5, 10) each for Black.
        {"4k3/1p3p2/2p1p3/8/8/8/3P4/4K3 w - - 0 1", V(-26, -26) - 2 * V(5, 10)},
        // c4 has b4 and d4 beside it against b5 and d5, but two black pawns
        // attack it and none of its own defends it: no candidate bonus. b5 and
        // d5 are isolated, with a white pawn in front: V(10, 20) each for White.
        {"4k3/8/8/1p1p4/1PPP4/8/8/4K3 w - - 0 1", 2 * V(10, 20)},
    };
    for (const ValueCase& c : values) {
        const EvaluationBase b = analysed(c.fen);
        EXPECT_EQ(getOpeningValue(b.value), getOpeningValue(c.value)) << c.fen;
        EXPECT_EQ(getEndgameValue(b.value), getEndgameValue(c.value)) << c.fen;
    }
    {
        const EvaluationBase b = analysed("4k3/8/8/8/8/P7/P7/4K3 w - - 0 1");
        EXPECT_EQ(b.doubledPawns[WHITE], squareSetOf({"a2"}));
        EXPECT_EQ(b.passedPawns[WHITE], squareSetOf({"a3"}));
        const EvaluationBase barred = analysed("4k3/8/1p3p2/2p1p3/8/8/3P4/4K3 w - - 0 1");
        EXPECT_EQ(barred.unpassableSquares[WHITE], squareSetOf({"d1", "d2", "d3", "d4"}));
        // The highest barrier square, on the fifth rank, reaches down to the first.
        const EvaluationBase deep = analysed("4k3/1p3p2/2p1p3/8/8/8/3P4/4K3 w - - 0 1");
        EXPECT_EQ(deep.unpassableSquares[WHITE], squareSetOf({"d1", "d2", "d3", "d4", "d5"}));
        EXPECT_EQ(deep.unpassableSquares[BLACK], 0u);
    }
    {
        // e5 blocked by e6 and defended by d4, no black pawn on d or f:
        // chances without a passed pawn.
        const EvaluationBase b = analysed("4k3/8/4p3/4P3/3P4/8/8/4K3 w - - 0 1");
        EXPECT_EQ(b.passedPawns[WHITE], 0u);
        EXPECT_NE(b.hasPassedPawnChances[WHITE], 0);
        EXPECT_EQ(b.hasPassedPawnChances[BLACK], 0);
    }
    {
        // Squares in front of a pawn that no white pawn can ever attack.
        const EvaluationBase b = analysed("4k3/8/8/8/1P1P4/8/2P1P3/4K3 w - - 0 1");
        EXPECT_EQ(b.weakSquares[WHITE], squareSetOf({"c3", "c4", "e3", "e4"}));
        const EvaluationBase hole = analysed("4k3/8/8/8/2P1P3/8/3P4/4K3 w - - 0 1");
        EXPECT_EQ(hole.weakSquares[WHITE], squareSetOf({"d3", "d4"}));
        const EvaluationBase wing = analysed("4k3/8/8/8/P1P5/8/1P6/4K3 w - - 0 1");
        EXPECT_EQ(wing.weakSquares[WHITE], 0u) << "b3 lies outside c3-f4";
    }
}

TEST(PawnStructure, BlockedPawns) {
    ensureEngineReady();
    struct Case {
        const char* fen;
        PackedValue value;
    };
    const Case cases[] = {
        {"4k3/8/8/4n3/4P3/8/8/4K3 w - - 0 1", V(-3, -10)},
        {"4k3/8/8/3p4/3B4/8/8/4K3 w - - 0 1", V(3, 10)},
        {"4k3/8/8/4p3/4P3/8/8/4K3 w - - 0 1", 0},  // each blocks the other
        {"4k3/8/8/8/8/8/PPP5/NBR1K3 w - - 0 1", 0},  // men behind do not count
    };
    for (const Case& c : cases) {
        const Position position = positionFromFen(c.fen);
        EvaluationBase base;
        base.value = 0;
        evaluateBlockedPawns(&position, &base);
        EXPECT_EQ(base.value, c.value) << c.fen;
    }
}

}  // namespace
