// The evaluation frame: packed values, side-to-move bonus, bishop pair read
// live, advanced men, phase and blend, symmetry and the pawn cache.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "util/option_values.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

// Start position material with Black's c8 bishop replaced by a knight: the
// phase stays 0 (the blend is the opening value itself) and only White has
// the bishop pair.
constexpr const char* WHITE_PAIR_ONLY = "rnnqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

Position positionOf(const std::string& fen) {
    ensureEngineReady();
    Position position;
    clearPosition(&position);
    EXPECT_EQ(readFen(fen.c_str(), &position), 0) << fen;
    completePosition(&position);
    return position;
}

// With the record's caches as they are.
int32_t evaluateWarm(const std::string& fen) {
    Variation* v = testVariation();
    Position position = positionOf(fen);
    return evaluatePosition(&position, v->pawnHashtable, v->kingSafetyHashtable);
}

int32_t evaluateFen(const std::string& fen) {
    Variation* v = testVariation();
    setupSearchRecord(v, fen.c_str(), 0);
    return staticValue(v);
}

TEST(Evaluation, PackedValuesReadBackBothHalves) {
    for (int32_t op = -4000; op <= 4000; op += 37) {
        for (int32_t eg = -4000; eg <= 4000; eg += 41) {
            const PackedValue v = V(op, eg);
            ASSERT_EQ(getOpeningValue(v), op);
            ASSERT_EQ(getEndgameValue(v), eg);
            const PackedValue sum = (PackedValue)((uint32_t)v + (uint32_t)V(-eg, op));
            ASSERT_EQ(getOpeningValue(sum), op - eg);
            ASSERT_EQ(getEndgameValue(sum), eg + op);
        }
    }
}

TEST(Evaluation, StartPositionIsTheSideToMoveBonus) {
    const char* white = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const char* black = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1";
    EXPECT_EQ(evaluateFen(white), 20);
    EXPECT_EQ(evaluateFen(black), 20);
    Position position = positionOf(white);
    EXPECT_EQ(getQuickEvaluation(&position), 20);
}

TEST(Evaluation, SideToMoveBonusHasItsOwnEndgameHalf) {
    // Kings and pawns only: phase 256, so only the endgame half counts, and
    // with symmetrical pawns that is the bonus V(20, 10) of the side to move.
    for (const char* fen : {"4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1",
                            "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 b - - 0 1"}) {
        const Position position = positionOf(fen);
        ASSERT_EQ(position.phase, 256) << fen;
        EXPECT_EQ(evaluateFen(fen), 10) << fen;
        EXPECT_EQ(getQuickEvaluation(&position), 10) << fen;
    }
}

TEST(Evaluation, BishopPairOptionIsReadAtEveryEvaluation) {
    const int32_t before = evaluateFen(WHITE_PAIR_ONLY);
    writeOption(valueBishopPairOpening, DEFAULT_VALUE_BISHOP_PAIR_OPENING + 5);
    const int32_t raised = evaluateFen(WHITE_PAIR_ONLY);
    writeOption(valueBishopPairEndgame, DEFAULT_VALUE_BISHOP_PAIR_ENDGAME + 7);
    const int32_t endgameRaised = evaluateFen(WHITE_PAIR_ONLY);
    const std::string mirrored = mirrorFen(WHITE_PAIR_ONLY);
    const int32_t mirroredRaised = evaluateFen(mirrored);
    resetOptionValues();
    EXPECT_EQ(raised - before, 5);
    EXPECT_EQ(endgameRaised, raised) << "at phase 0 the endgame half has no weight";
    EXPECT_EQ(mirroredRaised, raised) << "Black's pair counts the same for Black";
    EXPECT_EQ(evaluateFen(WHITE_PAIR_ONLY), before);
}

TEST(Evaluation, BishopPairNeedsBothSquareColours) {
    struct Case {
        const char* fen;
        bool white;
        bool black;
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true, true},
        {"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", true, false},      // c1 dark, f1 light
        {"4k3/8/8/8/8/8/8/B1B1K3 w - - 0 1", false, false},     // a1 and c1 both dark
        {"2b1kb2/8/8/8/8/8/8/4K3 w - - 0 1", false, true},
        {"4k3/8/8/8/8/8/8/2BBK3 w - - 0 1", true, false},       // c1 dark, d1 light
    };
    for (const Case& c : cases) {
        const Position position = positionOf(c.fen);
        EXPECT_EQ(hasBishopPair(&position, WHITE), c.white) << c.fen;
        EXPECT_EQ(hasBishopPair(&position, BLACK), c.black) << c.fen;
    }
}

TEST(Evaluation, AdvancedMenCurve) {
    struct Case {
        int32_t men;
        int32_t pieceWeight;
        int32_t value;
    };
    const Case cases[] = {
        {0, 0, 0}, {1, 0, 2}, {2, 0, 10}, {3, 0, 24}, {3, 4, 56}, {7, 0, 140}, {8, 3, 220}, {15, 0, 300},
        // Sixteen men beyond the middle (promoted pieces only) read the
        // curve's last entry rather than past its end.
        {16, 0, 320}, {16, 7, 460},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getAdvancedMenValue(c.men, c.pieceWeight), c.value) << c.men << " " << c.pieceWeight;
    }
}

TEST(Evaluation, BlendTruncatesTowardZero) {
    // Two rooks and two knights a side: phase 128, and more than four men for
    // the side that leads, so the chance is full whatever the material table says.
    const Position position = positionOf("rnnrk3/8/8/8/8/8/8/RNNRK3 w - - 0 1");
    ASSERT_EQ(position.phase, 128);
    struct Case {
        int32_t opening;
        int32_t endgame;
        int32_t expected;  // (op + eg) * 2048 / 4096, truncated toward zero
    };
    const Case cases[] = {{0, -1, 0}, {-1, 0, 0}, {-2, -1, -1}, {3, 0, 1}, {-7, 2, -2},
                          {100, -50, 25}, {-101, 0, -50}, {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(interpolateByPhase(V(c.opening, c.endgame), &position), c.expected)
            << c.opening << "/" << c.endgame;
    }
    // At the two ends of the phase scale only one half counts.
    const Position full = positionOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(interpolateByPhase(V(-37, 500), &full), -37);
    const Position pawns = positionOf("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1");
    ASSERT_EQ(pawns.phase, 256);
    EXPECT_EQ(interpolateByPhase(V(-37, 500), &pawns), 500);
}

TEST(Evaluation, PhaseAndWeightsAgreeWithThePosition) {
    for (const std::string& fen : samplePositions(2, 60)) {
        const Position position = positionOf(fen);
        ASSERT_EQ(calculatePhase(&position), position.phase) << fen;
        const int32_t weight = getPhaseWeightOfColor(&position, WHITE) + getPhaseWeightOfColor(&position, BLACK);
        ASSERT_EQ(weight, position.phaseWeight) << fen;
    }
}

TEST(Evaluation, MirroredPositionsEvaluateAlike) {
    int32_t checked = 0;
    setupSearchRecord(testVariation(), "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0);
    for (const std::string& fen : samplePositions(3, 50)) {
        const std::string mirrored = mirrorFen(fen);
        ASSERT_EQ(evaluateWarm(fen), evaluateWarm(mirrored)) << fen;
        const Position a = positionOf(fen);
        const Position b = positionOf(mirrored);
        ASSERT_EQ(getQuickEvaluation(&a), getQuickEvaluation(&b)) << fen;
        checked++;
    }
    EXPECT_GT(checked, 500);
}

TEST(Evaluation, WarmPawnCacheGivesTheSameValues) {
    const std::vector<std::string> positions = samplePositions(2, 40);
    std::vector<int32_t> cold;
    Variation* record = testVariation();
    setupSearchRecord(record, positions[0].c_str(), 0);
    for (const std::string& fen : positions) {
        resetPawnHashtable(record->pawnHashtable);
        cold.push_back(evaluateWarm(fen));
    }
    // Now one cache for all, each position twice, in another order.
    Variation* v = testVariation();
    setupSearchRecord(v, positions[0].c_str(), 0);
    for (int32_t round = 0; round < 2; round++) {
        for (size_t i = positions.size(); i-- > 0;) {
            Position position = positionOf(positions[i]);
            ASSERT_EQ(evaluatePosition(&position, v->pawnHashtable, v->kingSafetyHashtable), cold[i])
                << positions[i];
        }
    }
}

// Each thread keeps the positional values of the positions it evaluated; a
// thread that never saw a position must give the same value, and a position
// whose key only shares the entry's index must not take the entry's value.
TEST(Evaluation, RepeatedEvaluationsGiveTheValuesOfAFreshThread) {
    const std::vector<std::string> positions = samplePositions(2, 40);
    ASSERT_GT(positions.size(), 100u);
    std::vector<int32_t> fresh(positions.size());
    std::thread coldThread([&] {
        static PawnHashInfo pawnTable[PAWN_HASHTABLE_SIZE];
        static KingSafetyHashInfo kingTable[KING_SAFETY_HASHTABLE_SIZE];
        for (size_t i = 0; i < positions.size(); i++) {
            resetPawnHashtable(pawnTable);
            resetKingSafetyHashtable(kingTable);
            Position position = positionOf(positions[i]);
            fresh[i] = evaluatePosition(&position, pawnTable, kingTable);
        }
    });
    coldThread.join();
    // This thread evaluates through a cache of its own, as a search slot does.
    static EvaluationCacheBucket cache[EVALUATION_CACHE_BUCKETS];
    resetEvaluationCache(cache);
    useEvaluationCache(cache);
    Variation* v = testVariation();
    setupSearchRecord(v, positions[0].c_str(), 0);
    for (int32_t round = 0; round < 3; round++) {
        for (size_t i = 0; i < positions.size(); i++) {
            Position position = positionOf(positions[i]);
            ASSERT_EQ(evaluatePosition(&position, v->pawnHashtable, v->kingSafetyHashtable), fresh[i])
                << positions[i] << " round " << round;
        }
    }
    // Forged keys: the same low bits as the position evaluated just before,
    // different high bits for each position (the sample repeats positions).
    for (size_t i = 1; i < positions.size(); i++) {
        Position previous = positionOf(positions[i - 1]);
        (void)evaluatePosition(&previous, v->pawnHashtable, v->kingSafetyHashtable);
        Position position = positionOf(positions[i]);
        position.hashValue = previous.hashValue ^ (((uint64_t)i * 0x9E3779B9ULL) << 32);
        EXPECT_EQ(evaluatePosition(&position, v->pawnHashtable, v->kingSafetyHashtable), fresh[i]) << positions[i];
    }
    useEvaluationCache(nullptr);
}

TEST(Evaluation, KingAndPawnMaterialClass) {
    struct Case {
        const char* fen;
        bool kpk;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", true},
        {"4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1", true},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", false},  // en passant square set
        {"4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", true},
        {"4k3/8/8/8/8/8/3PP3/4K3 w - - 0 1", false},   // two pawns
        {"4k3/8/8/8/8/8/8/3NK3 w - - 0 1", false},     // a piece
    };
    for (const Case& c : cases) {
        const Position position = positionOf(c.fen);
        EXPECT_EQ(isKpkMaterial(&position), c.kpk) << c.fen;
    }
}

TEST(Evaluation, KingAndPawnWinIsTheFullPositionalValue) {
    // Not a fixed win score: material, placement and the bonus, blended.
    // The king two squares in front of its pawn wins whoever is to move.
    const char* fen = "8/8/4k3/8/4K3/8/4P3/8 w - - 0 1";
    const int32_t value = evaluateFen(fen);
    const Position position = positionOf(fen);
    EXPECT_GT(value, 50);
    EXPECT_LT(value, 300);
    // Phase 256: the endgame halves. The e2 pawn is passed (rank 2: no rank
    // factor, 10 halved to V(0, 5); the black king on e6 stands inside its
    // square) and isolated on an open file (V(-20, -20)).
    EXPECT_EQ(value - getQuickEvaluation(&position), 5 - 20);
}

}  // namespace
