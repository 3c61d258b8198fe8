// The staged move picker: stage order, hash move and killers, deferred
// losing moves, the quiescence, futility and check lists; and properties over
// random games and perft trees against a plain move enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "board/move_generation.h"
#include "board/move_picker.h"
#include "board/see.h"
#include "movegen_test_support.h"
#include "search/history.h"

using namespace movegen_test;

namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* AFTER_E4_D5 = "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2";

inline Move killer(const char* text, int32_t pieceCode) {
    return (Move)(((uint32_t)pieceCode << 16) | (uint32_t)moveFromText(text));
}

class Picker : public ::testing::Test {
protected:
    void SetUp() override {
        ensureEngineReady();
        clearKillers();
    }

    void clearKillers() {
        record.killerMoves[0] = record.killerMoves[1] = NO_MOVE;
        record.grandparentKillerMoves[0] = record.grandparentKillerMoves[1] = NO_MOVE;
    }

    std::vector<PickedMove> pickAll(const char* fen, Move hashMove = NO_MOVE) {
        position = positionFromFen(fen);
        initMoveList(&list, &position, &record, history.data(), hashMove, inCheck(position) ? 1 : 0);
        return drainWithStages(&list);
    }

    static std::vector<Move> movesOfStage(const std::vector<PickedMove>& picked, int32_t stage) {
        std::vector<Move> moves;
        for (const PickedMove& p : picked) {
            if (p.stage == stage) moves.push_back(p.move);
        }
        return moves;
    }

    static std::vector<Move> movesOnly(const std::vector<PickedMove>& picked) {
        std::vector<Move> moves;
        for (const PickedMove& p : picked) moves.push_back(p.move);
        return moves;
    }

    Position position;
    PlyRecord record;
    MoveList list;
    HistoryTable history;
};

TEST_F(Picker, StageTables) {
    const int32_t expected[MOVE_STAGE_LIST_SIZE] = {0, 2, 4, 5, 6, 1, 0, 7, 1, 0, 2, 9, 1, 0,
                                                    3, 1, 0, 2, 4, 8, 10, 6, 1, 0, 2, 8, 1};
    for (int32_t i = 0; i < MOVE_STAGE_LIST_SIZE; i++) EXPECT_EQ(moveStageList[i], expected[i]) << i;
    const int32_t starts[MOVE_STAGE_LIST_COUNT] = {0, 6, 9, 13, 16, 23};
    for (int32_t i = 0; i < MOVE_STAGE_LIST_COUNT; i++) EXPECT_EQ(stageListStart[i], starts[i]) << i;
    const int32_t ranks[16] = {0, 0, 0, 0, 6, 6, 4, 4, 2, 2, 3, 3, 1, 1, 5, 5};
    for (int32_t code = 0; code < 16; code++) EXPECT_EQ(captureRank[code], ranks[code]) << code;
    EXPECT_EQ(promotionBonus[WHITE_QUEEN], 4000);
    EXPECT_EQ(promotionBonus[BLACK_ROOK], -27996);
    EXPECT_EQ(promotionBonus[WHITE_BISHOP], -27997);
    EXPECT_EQ(promotionBonus[BLACK_KNIGHT], -27998);
    EXPECT_EQ(promotionBonus[WHITE_PAWN], 0);
    EXPECT_EQ(promotionBonus[BLACK_KING], 0);
}

TEST_F(Picker, SetUpFunctionsChooseTheirStageLists) {
    Position start = positionFromFen(START_FEN);
    Position checked = positionFromFen("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
    const Move hash = moveFromText("e2e4");

    initMoveList(&list, &start, &record, history.data(), hash, 0);
    EXPECT_EQ(list.stageIndex, STAGES_NORMAL);
    EXPECT_EQ(list.moveCount, 1);
    EXPECT_EQ(list.moves[0], hash);
    initMoveList(&list, &start, &record, history.data(), NO_MOVE, 0);
    EXPECT_EQ(list.moveCount, 0);
    initMoveList(&list, &checked, &record, history.data(), hash, 1);
    EXPECT_EQ(list.stageIndex, STAGES_EVASION);
    EXPECT_EQ(list.moveCount, 0);
    EXPECT_EQ(list.hashMove, hash);
    initFutilityMoveList(&list, &start, &record, history.data(), hash, 0);
    EXPECT_EQ(list.stageIndex, STAGES_FUTILITY);
    EXPECT_EQ(list.moveCount, 1);
    initFutilityMoveList(&list, &checked, &record, history.data(), hash, 1);
    EXPECT_EQ(list.stageIndex, STAGES_EVASION);
    initQuiescenceMoveList(&list, &start, &record, history.data(), 0, 0);
    EXPECT_EQ(list.stageIndex, STAGES_QUIESCENCE_CHECKS);
    EXPECT_EQ(list.hashMove, NO_MOVE);
    initQuiescenceMoveList(&list, &start, &record, history.data(), -1, 0);
    EXPECT_EQ(list.stageIndex, STAGES_QUIESCENCE);
    initQuiescenceMoveList(&list, &checked, &record, history.data(), -1, 1);
    EXPECT_EQ(list.stageIndex, STAGES_EVASION);
    initCheckMoveList(&list, &start, history.data());
    EXPECT_EQ(list.stageIndex, STAGES_CHECKS);
    EXPECT_EQ(list.plyRecord, nullptr);
    initRootMoveList(&list, &start);
    EXPECT_EQ(list.stageIndex, STAGES_CHECKS);
    EXPECT_EQ(list.historyTable, nullptr);
    EXPECT_EQ(list.moveCount, 0);
    EXPECT_EQ(list.targetSetCount, 0);
    EXPECT_EQ(list.deferredCount, 0);
    EXPECT_EQ(list.killerListed[0] | list.killerListed[1] | list.killerListed[2] | list.killerListed[3], 0);
}

TEST_F(Picker, StartPositionNormalListIsTheGenerationOrder) {
    const std::vector<PickedMove> picked = pickAll(START_FEN);
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))),
              "g1h3 g1f3 b1c3 b1a3 h2h4 h2h3 g2g4 g2g3 f2f4 f2f3 e2e4 e2e3 d2d4 d2d3 c2c4 c2c3 b2b4 b2b3 a2a4 a2a3");
    for (const PickedMove& p : picked) EXPECT_EQ(p.stage, STAGE_QUIET_MOVES);
}

TEST_F(Picker, QuietHashMoveComesFirstAndNeverAgainEvenAsKiller) {
    record.killerMoves[0] = killer("g1f3", WHITE_KNIGHT);
    record.killerMoves[1] = killer("b1c3", WHITE_KNIGHT);
    const std::vector<PickedMove> picked = pickAll(AFTER_E4_D5, moveFromText("g1f3"));
    ASSERT_GE(picked.size(), 4u);
    EXPECT_EQ(moveText(picked[0].move), "g1f3");
    EXPECT_EQ(picked[0].stage, STAGE_HASH_MOVE);
    EXPECT_EQ(moveText(picked[1].move), "e4d5");
    EXPECT_EQ(picked[1].stage, STAGE_CAPTURES);
    // The first killer equals the hash move: only the second is listed.
    EXPECT_EQ(movesText(lowHalves(movesOfStage(picked, STAGE_KILLERS))), "b1c3");
    EXPECT_EQ(moveSignedValue(movesOfStage(picked, STAGE_KILLERS)[0]), 3);
    const std::vector<Move> all = sortedLowHalves(movesOnly(picked));
    EXPECT_EQ(all, sortedLowHalves(plainPseudoLegalMoves(position)));
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST_F(Picker, KillersFollowTheCapturesWithValuesFourAndThree) {
    record.killerMoves[0] = killer("g1f3", WHITE_KNIGHT);
    record.killerMoves[1] = killer("f1c4", WHITE_BISHOP);
    record.grandparentKillerMoves[0] = killer("a2a3", WHITE_PAWN);
    const std::vector<PickedMove> picked = pickAll(AFTER_E4_D5);
    ASSERT_GE(picked.size(), 3u);
    EXPECT_EQ(moveText(picked[0].move), "e4d5");
    EXPECT_EQ(moveText(picked[1].move), "g1f3");
    EXPECT_EQ(moveText(picked[2].move), "f1c4");
    EXPECT_EQ(moveSignedValue(picked[1].move), 4);
    EXPECT_EQ(moveSignedValue(picked[2].move), 3);
    EXPECT_EQ(movesOfStage(picked, STAGE_KILLERS).size(), 2u);
    // The quiet stage leaves both out; the grandparent killer comes as a quiet move.
    const std::vector<Move> quiet = lowHalves(movesOfStage(picked, STAGE_QUIET_MOVES));
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), moveFromText("g1f3")), 0);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), moveFromText("f1c4")), 0);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), moveFromText("a2a3")), 1);
}

TEST_F(Picker, GrandparentKillersOnlyWhenNeitherOwnKillerIsUsable) {
    record.killerMoves[0] = killer("b1c3", WHITE_BISHOP);  // another piece stands on b1
    record.killerMoves[1] = killer("b1d2", WHITE_KNIGHT);  // d2 is occupied
    record.grandparentKillerMoves[0] = killer("a2a3", WHITE_PAWN);
    record.grandparentKillerMoves[1] = killer("h2h3", WHITE_PAWN);
    std::vector<PickedMove> picked = pickAll(AFTER_E4_D5);
    std::vector<Move> killers = movesOfStage(picked, STAGE_KILLERS);
    EXPECT_EQ(movesText(lowHalves(killers)), "a2a3 h2h3");
    EXPECT_EQ(valuesOf(killers), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(list.killerListed[2], 1);
    EXPECT_EQ(list.killerListed[3], 1);
    std::vector<Move> quiet = lowHalves(movesOfStage(picked, STAGE_QUIET_MOVES));
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), moveFromText("a2a3")), 0);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), moveFromText("h2h3")), 0);

    // With one own killer usable the grandparents stay quiet moves.
    record.killerMoves[1] = killer("b1a3", WHITE_KNIGHT);
    picked = pickAll(AFTER_E4_D5);
    killers = movesOfStage(picked, STAGE_KILLERS);
    EXPECT_EQ(movesText(lowHalves(killers)), "b1a3");
    EXPECT_EQ(valuesOf(killers), (std::vector<int32_t>{3}));
    quiet = lowHalves(movesOfStage(picked, STAGE_QUIET_MOVES));
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), moveFromText("a2a3")), 1);
}

TEST_F(Picker, UnusableKillersAreNotListed) {
    struct Case {
        const char* fen;
        Move killerMove;
        const char* hashMove;
        const char* why;
    };
    const char* afterE5 = "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3";
    const Case cases[] = {
        {AFTER_E4_D5, killer("g1f3", WHITE_BISHOP), nullptr, "another piece on the from-square"},
        {AFTER_E4_D5, killer("g1e2", WHITE_KNIGHT), nullptr, "pseudo-legal, listed (control)"},
        {AFTER_E4_D5, killer("d1d2", WHITE_QUEEN), nullptr, "target occupied"},
        {AFTER_E4_D5, killer("e4d5", WHITE_PAWN), nullptr, "a capture"},
        {AFTER_E4_D5, killer("g1f3", WHITE_KNIGHT), "g1f3", "equals the hash move"},
        {AFTER_E4_D5, killer("c1f4", WHITE_BISHOP), nullptr, "path blocked"},
        {AFTER_E4_D5, killer("e1g1", WHITE_KING), nullptr, "castling through pieces"},
        {afterE5, killer("e5d6", WHITE_PAWN), nullptr, "pawn onto the en-passant square"},
        {AFTER_E4_D5, (Move)NO_MOVE, nullptr, "empty slot"},
    };
    for (const Case& c : cases) {
        clearKillers();
        record.killerMoves[0] = c.killerMove;
        const Move hash = c.hashMove != nullptr ? moveFromText(c.hashMove) : (Move)NO_MOVE;
        const std::vector<PickedMove> picked = pickAll(c.fen, hash);
        const size_t listed = movesOfStage(picked, STAGE_KILLERS).size();
        EXPECT_EQ(listed, std::string(c.why).find("control") != std::string::npos ? 1u : 0u) << c.why;
        const std::vector<Move> all = sortedLowHalves(movesOnly(picked));
        EXPECT_EQ(all, sortedLowHalves(plainPseudoLegalMoves(position))) << c.why;
    }
}

TEST_F(Picker, LosingCaptureWaitsForTheDeferredStage) {
    // Qxd5 loses the queen for a pawn (the c6 pawn recaptures).
    const char* fen = "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1";
    std::vector<PickedMove> picked = pickAll(fen);
    ASSERT_FALSE(picked.empty());
    EXPECT_EQ(moveText(picked.back().move), "d1d5");
    EXPECT_EQ(picked.back().stage, STAGE_DEFERRED);
    EXPECT_TRUE(movesOfStage(picked, STAGE_CAPTURES).empty());
    EXPECT_EQ(sortedLowHalves(movesOnly(picked)), sortedLowHalves(plainPseudoLegalMoves(position)));

    // Never in a quiescence list, nor in a futility list.
    position = positionFromFen(fen);
    for (int32_t depth : {-1, 0}) {
        initQuiescenceMoveList(&list, &position, &record, history.data(), depth, 0);
        const std::vector<Move> moves = lowHalves(drain(&list));
        EXPECT_EQ(std::count(moves.begin(), moves.end(), moveFromText("d1d5")), 0) << depth;
    }
    initFutilityMoveList(&list, &position, &record, history.data(), NO_MOVE, 0);
    const std::vector<Move> futile = lowHalves(drain(&list));
    EXPECT_EQ(std::count(futile.begin(), futile.end(), moveFromText("d1d5")), 0);
}

TEST_F(Picker, UnderPromotionsAndLosingPromotionsComeLast) {
    // g7-g8=Q loses the queen to the rook: it is deferred behind the
    // under-promotions, which were deferred when the captures were generated.
    const std::vector<PickedMove> picked = pickAll("k6r/6P1/8/8/8/8/8/4K3 w - - 0 1");
    const std::vector<Move> moves = lowHalves(movesOnly(picked));
    ASSERT_GE(moves.size(), 8u);
    EXPECT_EQ(moveText(moves[0]), "g7h8q");
    EXPECT_EQ(picked[0].stage, STAGE_CAPTURES);
    EXPECT_EQ(picked[1].stage, STAGE_QUIET_MOVES);
    const std::vector<Move> tail(moves.end() - 7, moves.end());
    EXPECT_EQ(movesText(tail), "g7h8r g7h8b g7h8n g7g8r g7g8b g7g8n g7g8q");
    for (size_t i = picked.size() - 7; i < picked.size(); i++) EXPECT_EQ(picked[i].stage, STAGE_DEFERRED);
    EXPECT_EQ(sortedLowHalves(movesOnly(picked)), sortedLowHalves(plainPseudoLegalMoves(position)));
}

TEST_F(Picker, QuiescenceWithChecksDropsChecksThatLoseMaterial) {
    // From d1 the queen checks on e2, d7, d8 and h5; only h5 is safe.
    position = positionFromFen("4k3/8/8/8/8/1pn5/8/3QK3 w - - 0 1");
    initQuiescenceMoveList(&list, &position, &record, history.data(), 0, 0);
    std::vector<PickedMove> picked = drainWithStages(&list);
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "d1b3 d1h5");
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].stage, STAGE_CAPTURES);
    EXPECT_EQ(picked[1].stage, STAGE_QUIET_CHECKS);
    initQuiescenceMoveList(&list, &position, &record, history.data(), -2, 0);
    picked = drainWithStages(&list);
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "d1b3");
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].stage, STAGE_QUIESCENCE_CAPTURES);
}

TEST_F(Picker, FutilityListRunsCapturesKillersChecksAndSeventhRankPushes) {
    position = positionFromFen("4k3/7p/1P6/8/8/8/8/R3K2R w - - 0 1");
    record.killerMoves[0] = killer("a1a4", WHITE_ROOK);
    initFutilityMoveList(&list, &position, &record, history.data(), NO_MOVE, 0);
    std::vector<PickedMove> picked = drainWithStages(&list);
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "h1h7 a1a4 a1a8 b6b7");
    const std::vector<int32_t> stages = {STAGE_CAPTURES, STAGE_KILLERS, STAGE_CHECKS, STAGE_SEVENTH_RANK_PUSHES};
    ASSERT_EQ(picked.size(), stages.size());
    for (size_t i = 0; i < stages.size(); i++) EXPECT_EQ(picked[i].stage, stages[i]) << i;

    // The push stage does not leave out a killer that was listed already.
    record.killerMoves[0] = killer("b6b7", WHITE_PAWN);
    initFutilityMoveList(&list, &position, &record, history.data(), NO_MOVE, 0);
    picked = drainWithStages(&list);
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "h1h7 b6b7 a1a8 b6b7");
}

TEST_F(Picker, CheckListRepeatsCheckingCaptures) {
    // Rxd8+ wins a bishop (the d1 rook stands behind); the check stage,
    // which allows captures, lists it again.
    position = positionFromFen("3bk3/8/8/8/4N3/8/3R4/3RK3 w - - 0 1");
    initCheckMoveList(&list, &position, history.data());
    const std::vector<PickedMove> picked = drainWithStages(&list);
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "d2d8 e4f6 e4d6 d2d8");
    ASSERT_EQ(picked.size(), 4u);
    EXPECT_EQ(picked[0].stage, STAGE_CAPTURES);
    EXPECT_EQ(picked[3].stage, STAGE_CHECKS);
}

TEST_F(Picker, InCheckOnlyEvasionsAreListedWithTheHashMoveFirst) {
    const char* fen = "3q4/8/8/1n2k3/3Pp3/8/8/4K3 b - d3 0 1";
    std::vector<PickedMove> picked = pickAll(fen, moveFromText("e5f4"));
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "e5f4 e4d3 b5d4 d8d4 e5d4 e5f6 e5e6 e5d6 e5f5 e5d5");
    for (const PickedMove& p : picked) EXPECT_EQ(p.stage, STAGE_EVASIONS);
    // A hash move that is no evasion is simply not listed.
    picked = pickAll(fen, moveFromText("d8d7"));
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "e4d3 b5d4 d8d4 e5d4 e5f6 e5e6 e5d6 e5f5 e5d5 e5f4");
    // The quiescence list in check is the same evasion list.
    position = positionFromFen(fen);
    initQuiescenceMoveList(&list, &position, &record, history.data(), -4, 1);
    EXPECT_EQ(movesText(lowHalves(drain(&list))), "e4d3 b5d4 d8d4 e5d4 e5f6 e5e6 e5d6 e5f5 e5d5 e5f4");
}

TEST_F(Picker, SortAndContains) {
    position = positionFromFen(START_FEN);
    initRootMoveList(&list, &position);
    const Move moves[] = {packMoveWithValue(E2, E4, 0, 3), packMoveWithValue(D2, D4, 0, -5),
                          packMoveWithValue(G1, F3, 0, 3), packMoveWithValue(B1, C3, 0, 10),
                          packMoveWithValue(C2, C4, 0, -5), packMoveWithValue(A2, A3, 0, 3)};
    for (Move move : moves) list.moves[list.moveCount++] = move;
    sortMoveList(&list);
    EXPECT_EQ(movesText(lowHalves(std::vector<Move>(list.moves, list.moves + list.moveCount))),
              "b1c3 e2e4 g1f3 a2a3 d2d4 c2c4");
    EXPECT_EQ(listContainsMove(&list, moveFromText("g1f3")), 1);
    EXPECT_EQ(listContainsMove(&list, packMoveWithValue(G1, F3, 0, -777)), 1);
    EXPECT_EQ(listContainsMove(&list, moveFromText("g1h3")), 0);
    list.moveCount = 0;
    EXPECT_EQ(listContainsMove(&list, moveFromText("e2e4")), 0);
}

// --- Properties ---

// Where a piece stands on a line from the enemy king with its own slider
// behind it, the check stage lists only its moves off that line.
bool staysOnScreenedLine(const Position& position, Move move) {
    const int32_t color = position.activeColor;
    const int32_t enemyKing = position.kingSquare[1 - color];
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);
    const int32_t df = fileOf(from) - fileOf(enemyKing);
    const int32_t dr = rankOf(from) - rankOf(enemyKing);
    if (from == enemyKing || (df != 0 && dr != 0 && std::abs(df) != std::abs(dr))) return false;
    const int32_t stepFile = (df > 0) - (df < 0);
    const int32_t stepRank = (dr > 0) - (dr < 0);
    const bool diagonal = stepFile != 0 && stepRank != 0;
    const int32_t fromDistance = std::max(std::abs(df), std::abs(dr));
    for (int32_t n = 1; n < fromDistance; n++) {
        if (position.board[enemyKing + n * (stepFile + 8 * stepRank)] != NO_PIECE) return false;
    }
    int32_t blockerDistance = 0;
    for (int32_t n = fromDistance + 1;; n++) {
        const int32_t f = fileOf(enemyKing) + n * stepFile;
        const int32_t r = rankOf(enemyKing) + n * stepRank;
        if (f < 0 || f > 7 || r < 0 || r > 7) return false;
        const int32_t code = position.board[makeSquare(f, r)];
        if (code == NO_PIECE) continue;
        const bool ownSlider =
            (code & 1) == color && (diagonal ? pieceMovesLikeBishop(code) : pieceMovesLikeRook(code));
        if (!ownSlider) return false;
        blockerDistance = n;
        break;
    }
    const int32_t tf = fileOf(to) - fileOf(enemyKing);
    const int32_t tr = rankOf(to) - rankOf(enemyKing);
    const int32_t toDistance = std::max(std::abs(tf), std::abs(tr));
    return toDistance > 0 && tf == toDistance * stepFile && tr == toDistance * stepRank &&
           toDistance < blockerDistance;
}

bool passesExchangeTest(Position position, Move move) {
    if (pieceValue[position.board[moveTo(move)]] >= pieceValue[position.board[moveFrom(move)]]) return true;
    return staticExchangeValue(&position, move) >= 0;
}

struct PropertyRun {
    std::mt19937 random;
    HistoryTable zeroHistory;
    HistoryTable randomHistory;
    std::vector<Move> previousQuietMoves;
    int positions = 0;
    int checkedPositions = 0;

    explicit PropertyRun(uint32_t seed) : random(seed) {
        for (uint16_t& value : randomHistory.values) value = (uint16_t)(random() % 3000);
    }

    Move randomKiller(const Position& position, const std::vector<Move>& quiet) {
        const uint32_t choice = random() % 4;
        if (choice == 0 || quiet.empty()) return NO_MOVE;
        if (choice == 3 && !previousQuietMoves.empty()) return previousQuietMoves[random() % previousQuietMoves.size()];
        const Move move = quiet[random() % quiet.size()];
        return (Move)(((uint32_t)position.board[moveFrom(move)] << 16) | (uint32_t)move);
    }

    void check(const Position& position, const std::string& where) {
        positions++;
        const std::vector<Move> pseudo = sortedLowHalves(plainPseudoLegalMoves(position));
        const bool checked = inCheck(position);
        if (checked) checkedPositions++;
        std::vector<Move> quiet;
        for (Move move : pseudo) {
            if (!isCapture(position, move) && movePromotion(move) == 0) quiet.push_back(move);
        }
        const std::vector<Move> legalPseudo = sortedLowHalves(legalOnly(position, pseudo));

        for (int variant = 0; variant < 3; variant++) {
            Position copy = position;
            PlyRecord record;
            record.killerMoves[0] = record.killerMoves[1] = NO_MOVE;
            record.grandparentKillerMoves[0] = record.grandparentKillerMoves[1] = NO_MOVE;
            Move hash = NO_MOVE;
            if (variant >= 1 && !pseudo.empty()) hash = pseudo[random() % pseudo.size()];
            if (variant == 2) {
                // Killer slots as the search fills them: through registerKillerMove.
                for (int32_t* slots : {record.killerMoves, record.grandparentKillerMoves}) {
                    const int registrations = (int)(random() % 4);
                    for (int i = 0; i < registrations; i++) registerKillerMove(slots, randomKiller(position, quiet));
                }
            }
            HistoryTable& history = variant == 2 ? randomHistory : zeroHistory;
            MoveList list;
            initMoveList(&list, &copy, &record, history.data(), hash, checked ? 1 : 0);
            const std::vector<PickedMove> picked = drainWithStages(&list);
            const std::string context = where + " " + fenOf(position) + " variant " + std::to_string(variant) +
                                        " hash " + moveText(hash);
            ASSERT_TRUE(positionsAreEqual(&copy, &position)) << context;

            std::vector<Move> yielded;
            for (const PickedMove& p : picked) yielded.push_back(moveLow16(p.move));
            std::vector<Move> sorted = yielded;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
                << "a move came twice: " << context << " " << movesText(yielded);
            const bool hashListed = std::binary_search(sorted.begin(), sorted.end(), moveLow16(hash));
            if (hash != NO_MOVE && (!checked || hashListed)) {
                ASSERT_EQ(yielded.front(), moveLow16(hash)) << context;
            }
            if (!checked) {
                ASSERT_EQ(movesText(sorted), movesText(pseudo)) << context;
            } else {
                ASSERT_TRUE(std::includes(pseudo.begin(), pseudo.end(), sorted.begin(), sorted.end())) << context;
                ASSERT_EQ(movesText(sortedLowHalves(legalOnly(position, sorted))), movesText(legalPseudo)) << context;
            }

            // Stage order and values within each stage.
            for (size_t i = 1; i < picked.size(); i++) {
                const PickedMove& a = picked[i - 1];
                const PickedMove& b = picked[i];
                if (a.stage == b.stage && (b.stage == STAGE_CAPTURES || b.stage == STAGE_QUIET_MOVES ||
                                           b.stage == STAGE_EVASIONS || b.stage == STAGE_KILLERS)) {
                    ASSERT_GE(moveSignedValue(a.move), moveSignedValue(b.move)) << context;
                }
            }
            for (const PickedMove& p : picked) {
                if (p.stage == STAGE_QUIET_MOVES) {
                    ASSERT_EQ(moveSignedValue(p.move),
                              history.values[getHistoryIndex(p.move, &position)] - HISTORY_VALUE_OFFSET)
                        << context;
                }
                if (p.stage == STAGE_CAPTURES) {
                    ASSERT_TRUE(passesExchangeTest(position, p.move)) << context << " " << moveText(p.move);
                }
            }
        }

        if (!checked) checkQuiescence(position, pseudo, where);
        for (Move move : quiet) {
            previousQuietMoves.push_back((Move)(((uint32_t)position.board[moveFrom(move)] << 16) | (uint32_t)move));
        }
        if (previousQuietMoves.size() > 200) previousQuietMoves.erase(previousQuietMoves.begin(), previousQuietMoves.begin() + 100);
    }

    void checkQuiescence(const Position& position, const std::vector<Move>& pseudo, const std::string& where) {
        std::vector<Move> captures;
        std::vector<Move> quietChecks;
        for (Move move : pseudo) {
            const bool capture = isCapture(position, move);
            const int32_t promotion = movePromotion(move);
            if (promotion == QUEEN || (capture && promotion == 0)) {
                if (passesExchangeTest(position, move)) captures.push_back(move);
            } else if (!capture && promotion == 0 && moveGivesCheck(move, &position) &&
                       !staysOnScreenedLine(position, move)) {
                Position scratch = position;
                if (staticExchangeValue(&scratch, move) >= 0) quietChecks.push_back(move);
            }
        }
        std::sort(captures.begin(), captures.end());
        std::vector<Move> withChecks = captures;
        withChecks.insert(withChecks.end(), quietChecks.begin(), quietChecks.end());
        std::sort(withChecks.begin(), withChecks.end());

        for (int32_t depth : {-1, 0}) {
            Position copy = position;
            PlyRecord record;
            MoveList list;
            initQuiescenceMoveList(&list, &copy, &record, zeroHistory.data(), depth, 0);
            const std::vector<Move> yielded = lowHalves(drain(&list));
            const std::string context = where + " " + fenOf(position) + " quiescence depth " + std::to_string(depth);
            ASSERT_TRUE(positionsAreEqual(&copy, &position)) << context;
            std::vector<Move> sorted = yielded;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << context;
            ASSERT_EQ(movesText(sorted), movesText(depth < 0 ? captures : withChecks)) << context;
        }
    }
};

void walkTree(PropertyRun* run, const Position& position, int depth, const std::string& where) {
    run->check(position, where);
    if (::testing::Test::HasFatalFailure() || depth == 0) return;
    for (Move move : legalOnly(position, plainPseudoLegalMoves(position))) {
        walkTree(run, positionAfter(position, move), depth - 1, where + " " + moveText(move));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

const char* const PROPERTY_FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1",
    "8/8/8/R2pP2k/8/8/8/4K3 w - d6 0 1",
    "2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1",
    "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1",
};

TEST(PickerProperties, PerftTreesYieldEveryPseudoLegalMoveOnce) {
    ensureEngineReady();
    PropertyRun run(2024);
    for (const char* fen : PROPERTY_FENS) {
        walkTree(&run, positionFromFen(fen), 2, fen);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(run.checkedPositions, 100);
}

TEST(PickerProperties, RandomGamesYieldEveryPseudoLegalMoveOnce) {
    ensureEngineReady();
    PropertyRun run(77);
    std::mt19937 random(4242);
    constexpr int GAMES_PER_START = 6;
    constexpr int MAX_PLIES = 160;
    for (const char* fen : PROPERTY_FENS) {
        for (int game = 0; game < GAMES_PER_START; game++) {
            Position position = positionFromFen(fen);
            std::string where = std::string("game from ") + fen + ":";
            for (int ply = 0; ply < MAX_PLIES; ply++) {
                run.check(position, where);
                if (HasFatalFailure()) return;
                const std::vector<Move> legal = legalOnly(position, plainPseudoLegalMoves(position));
                if (legal.empty() || position.halfMoveClock >= 100) break;
                // Prefer captures and promotions now and then, to reach sparse endings.
                std::vector<Move> forcing;
                for (Move move : legal) {
                    if (isCapture(position, move) || movePromotion(move) != 0) forcing.push_back(move);
                }
                const std::vector<Move>& pool = !forcing.empty() && random() % 3 == 0 ? forcing : legal;
                const Move move = pool[random() % pool.size()];
                where += ' ';
                where += moveText(move);
                position = positionAfter(position, move);
            }
        }
    }
    EXPECT_GT(run.positions, 3000);
    EXPECT_GT(run.checkedPositions, 200);
}

}  // namespace
